/*
 * Drives a simulated programmer through its report protocol and checks both the answers and what
 * ends up in the chip model. Apart from the last test, which builds chip models directly, commands
 * go out through SimHost, expected answers are built with rpt, and the simulator's state is
 * prepared with edit and read back from a snapshot. A download from the PC keeps one order: the
 * MAC and encryption blocks are handed over, the start brings the program table and options, then
 * come the program data, MAC, triads, encryption and the closing command. In the result bytes 0x55
 * means success and 0xAA failure.
 */
#include "sim_host.h"

using sim::ChipModel;
using sim::SimProgrammer;
using sim::SimState;

namespace {

// Lays out 40 bytes: option, 3-byte little-endian address, value length, 32 value bytes filled up
// with 0xFF, and three closing bytes. The 37 is 1 + 3 + 1 + 32, so a value longer than 32 bytes
// would be cut by the resize, and an empty one would turn the size() - 1 byte into 0xFF. In the
// tests below, option 0x01 leads the value into the info area and option 0x10 into flash.
Bytes macBlock(std::uint8_t option, std::uint32_t address, const Bytes &value)
{
    Bytes b{option};
    sim::appendLe(b, address, 3);
    b.push_back(static_cast<std::uint8_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    b.resize(37, 0xFF);
    b.insert(b.end(), {0, static_cast<std::uint8_t>(value.size() - 1), 1});
    return b;
}

// Builds 28 bytes: a 16-byte key, an 8-byte debug key, a 3-byte little-endian offset (00 10 00 is
// 0x1000) and the flags. The first key goes out from its highest byte down, so the chip's
// aes_key[0] becomes 0xA0, while the debug key keeps its order and ends in 0xD7. In the tests,
// flags 0x05 turn on secure and debug_protect, and 0x02 turns on anti_injection.
Bytes encryptionBlock(std::uint8_t flags)
{
    Bytes b;
    for (int i = 15; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(0xA0 + i));  // key byte 15 first
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<std::uint8_t>(0xD0 + i));
    b.insert(b.end(), {0x00, 0x10, 0x00, flags});
    return b;
}

// Presets the triad store with count records of 26 bytes. Record i uses the seed 0x40 + i, so a
// test can tell which record reached which slot.
void presetTriads(SimProgrammer &prog, int count)
{
    prog.edit([count](SimState &s) {
        std::vector<Bytes> records;
        for (int i = 0; i < count; ++i)
            records.push_back(pattern(26, static_cast<std::uint8_t>(0x40 + i)));
        s.triads.preset(records);
    });
}

// Returns a copy, so the result can be compared with a program's data directly. The caller must
// keep address + size within the flash.
Bytes flashAt(const SimState &s, std::uint32_t address, std::size_t size)
{
    return Bytes(s.chip.flash().begin() + address, s.chip.flash().begin() + address + size);
}

// Takes the same kind of copy from the info area, whose offsets start at 0 independently of the
// flash.
Bytes infoAt(const SimState &s, std::uint32_t address, std::size_t size)
{
    return Bytes(s.chip.info().begin() + address, s.chip.info().begin() + address + size);
}

// Runs a start from the PC as a function pack; returns the result report.
Bytes startFromPc(SimHost &host, const Bytes &payload)
{
    // A payload that fits into one packet goes out with the full mark. A longer one begins with a
    // head packet, continues with mid packets and ends with a tail packet. The first packet has an
    // extra byte after its mark, so it has a payload limit of its own.
    const bool one = payload.size() <= FUN_PACK_FIRST_PAYLOAD_MAX;
    std::size_t at = std::min(payload.size(), FUN_PACK_FIRST_PAYLOAD_MAX);
    Bytes first{one ? FULL_PACK_MARK : HEAD_PACK_MARK, 1};
    first.insert(first.end(), payload.begin(), payload.begin() + at);
    // The first packet is answered with its own mark. No answer is read for the packets after it,
    // so the next report received is the start result that this function returns.
    EXPECT_EQ(host.exchange(DLD_PJ_TO_CHIP_START_CMD, first), rpt(DLD_PJ_TO_CHIP_START_CMD, {first[0], 0x55}));
    while (at < payload.size()) {
        const std::size_t n = std::min(payload.size() - at, PLAIN_PACK_PAYLOAD_MAX);
        // The packet that uses up the payload gets the tail mark, even if it is exactly full, so
        // no empty packet ever follows.
        Bytes next{at + n == payload.size() ? TAIL_PACK_MARK : MID_PACK_MARK};
        next.insert(next.end(), payload.begin() + at, payload.begin() + at + n);
        host.send(DLD_PJ_TO_CHIP_START_CMD, next);
        at += n;
    }
    return host.recv();
}

} // namespace

TEST(SimChip, DownloadFromThePcWritesProgramsMacTriadsAndEncryption)
{
    SimProgrammer prog;
    presetTriads(prog, 3);
    // Zeros already lie where the third program will go. The flash comparison at the end therefore
    // also shows that old content does not show through the new data.
    prog.edit([](SimState &s) { s.chip.writeFlash(0x3000, Bytes(16, 0x00)); });
    SimHost host(prog);
    const Bytes mac = macBlock(0x01, 0x100, {0xC0, 0xFF, 0xEE, 0x01, 0x02, 0x03});
    // The MAC and encryption commands have two uses. With a block as payload they hand over the
    // data before the start, and without a payload, further down, they run that phase of the
    // download.
    EXPECT_EQ(host.exchange(DLD_MAC_TO_CHIP_CMD, mac), rpt(DLD_MAC_TO_CHIP_CMD, {0x55}));
    EXPECT_EQ(host.exchange(DLD_ENCODE_TO_CHIP_CMD, encryptionBlock(0x05)), rpt(DLD_ENCODE_TO_CHIP_CMD, {0x55}));

    // Four programs: the payload takes two packets. Triad slots 0 and 8; option:
    // MAC, triad, encryption, reset, sector erase.
    const std::vector<TestProgram> programs{
        {0x0000, pattern(1500, 1)}, {0x2000, pattern(4096, 2)}, {0x3000, pattern(512, 3)}, {0x9000, pattern(62, 4)}};
    Bytes payload = programTable(programs);
    // The option byte 0x1E leaves bit 0 clear, which gives the sector erase; the store test sets
    // that bit for a full erase. The last two bytes are a little-endian slot mask: 01 01 sets bits
    // 0 and 8.
    payload.insert(payload.end(), {0x1E, 0, 0x01, 0x01});
    // The start result holds the overall outcome, the number of programs and then one result for
    // each step. The next test shows that this list ends at the first failed step.
    EXPECT_EQ(startFromPc(host, payload), rpt(DLD_PJ_TO_CHIP_START_CMD, {0x55, 4, 0x55, 0x55, 0x55}));
    // 1500 bytes: acknowledges after 512, 1024 and the end; 4096 bytes: eight.
    Bytes acks(12, 0x55);
    // There are 3 + 8 + 1 + 1 = 13 acknowledges, as the 512-byte and the 62-byte program take one
    // each. The last one is 0x35 instead of 0x55 and marks the end of the last program.
    acks.push_back(0x35);
    EXPECT_EQ(streamPrograms(host, DLD_PJ_TO_CHIP_CMD, programs, CHIP_TEMP_BUFFER_SIZE), acks);
    EXPECT_EQ(host.exchange(DLD_MAC_TO_CHIP_CMD), rpt(DLD_MAC_TO_CHIP_CMD, {0x55}));
    // The answer repeats the slot mask and ends with the outcome, where 1 means written and 0xFF
    // means that triads were lacking. It is not the number left, although one record also happens
    // to remain here.
    EXPECT_EQ(host.exchange(DLD_TRIAD_TO_CHIP_CMD), rpt(DLD_TRIAD_TO_CHIP_CMD, {0x55, 0x01, 0x01, 1}));
    EXPECT_EQ(host.exchange(DLD_ENCODE_TO_CHIP_CMD), rpt(DLD_ENCODE_TO_CHIP_CMD, {0x55}));
    EXPECT_EQ(host.exchange(DLD_PJ_TO_CHIP_OVER), rpt(DLD_PJ_TO_CHIP_OVER, {0x55}));

    const SimState s = prog.snapshot();
    for (const TestProgram &p : programs)
        EXPECT_EQ(flashAt(s, p.address, p.data.size()), p.data) << p.address;
    // The 62-byte program does not fill its block, and the flash behind it must stay erased.
    EXPECT_EQ(flashAt(s, 0x9000 + 62, 4), Bytes(4, 0xFF));
    EXPECT_EQ(infoAt(s, 0x100, 6), (Bytes{0xC0, 0xFF, 0xEE, 0x01, 0x02, 0x03}));
    EXPECT_EQ(infoAt(s, 0x0C01, 26), pattern(26, 0x40));
    // Records are taken from the store in the order of the set mask bits, not by slot number: slot
    // 8 receives the second record, seed 0x41. Each slot is 26 bytes, so slot 8 starts 208 bytes
    // after slot 0.
    EXPECT_EQ(infoAt(s, 0x0C01 + 8 * 26, 26), pattern(26, 0x41));
    // Three records were preset and two slots filled, so one is left.
    EXPECT_EQ(s.triads.have(), 1u);
    EXPECT_TRUE(s.chip.encryption().secure);
    EXPECT_TRUE(s.chip.encryption().debug_protect);
    EXPECT_FALSE(s.chip.encryption().anti_injection);
    EXPECT_EQ(s.chip.encryption().aes_key[0], 0xA0);
    EXPECT_EQ(s.chip.encryption().debug_key[7], 0xD7);
    EXPECT_EQ(s.chip.encryption().offset, 0x1000u);
    EXPECT_EQ(s.chip.resetCount(), 1);
}

TEST(SimChip, DownloadFromThePcRefusesWhatTheChipCannotTake)
{
    SimProgrammer prog;
    SimHost host(prog);
    const std::vector<TestProgram> programs{{0x0000, pattern(600, 1)}};
    Bytes payload = programTable(programs);
    // Option 0x08 asks for the triad phase alone, and mask 0x07 asks for slots 0 to 2.
    payload.insert(payload.end(), {0x08, 0, 0x07, 0x00});
    EXPECT_EQ(startFromPc(host, payload), rpt(DLD_PJ_TO_CHIP_START_CMD, {0x55, 1, 0x55, 0x55, 0x55}));
    // A corrupted byte fails the program's check at its end.
    Bytes wrong = programs[0].data;
    wrong[599] ^= 0x10;
    // The changed byte has index 599, behind the first 512 bytes. The first block is therefore
    // still acknowledged with 0x55, and the failure shows at the end of the program.
    EXPECT_EQ(streamPrograms(host, DLD_PJ_TO_CHIP_CMD, {{0, wrong}}, 512), (Bytes{0x55, 0xAA}));
    // Three slots but no triads stored: a handled phase whose outcome tells the lack.
    EXPECT_EQ(host.exchange(DLD_TRIAD_TO_CHIP_CMD), rpt(DLD_TRIAD_TO_CHIP_CMD, {0x55, 0x07, 0x00, 0xFF}));
    // The closing command reports failure after a failed phase, although the triad phase itself
    // was answered with 0x55.
    EXPECT_EQ(host.exchange(DLD_PJ_TO_CHIP_OVER), rpt(DLD_PJ_TO_CHIP_OVER, {0xAA}));

    // Without a chip the download mode cannot be entered; with a program past the
    // chip's flash the project check fails first.
    prog.edit([](SimState &s) { s.chip_attached = false; });
    EXPECT_EQ(startFromPc(host, payload), rpt(DLD_PJ_TO_CHIP_START_CMD, {0xAA, 1, 0x55, 0xAA}));
    // 0x3F000 is the flash size of this chip, so the program's first byte already lies just past
    // the end.
    Bytes beyond = programTable({{0x3F000, pattern(16, 1)}});
    beyond.insert(beyond.end(), {0, 0, 0, 0});
    EXPECT_EQ(startFromPc(host, beyond), rpt(DLD_PJ_TO_CHIP_START_CMD, {0xAA, 1, 0xAA}));
    // A payload that begins with a program count of 0 is refused with a single byte, without any
    // step results.
    EXPECT_EQ(startFromPc(host, {0, 0, 0, 0}), rpt(DLD_PJ_TO_CHIP_START_CMD, {0xAA}));
}

TEST(SimChip, DownloadFromTheStoreReportsEveryPhaseByItself)
{
    SimProgrammer prog;
    presetTriads(prog, 1);
    SimHost host(prog);
    const std::vector<TestProgram> programs{{0x1000, pattern(5000, 5)}, {0x8000, pattern(100, 6)}};
    // Full erase, MAC, triad slot 2, encryption.
    ASSERT_TRUE(storeProject(host, "store", programs, {0x1D, 0, 0x04, 0x00}));
    const Bytes mac = macBlock(0x10, 0x20000, {0x01, 0x02, 0xFF});
    // The blocks are stored with the project here, so the single start command further down is
    // enough to run every phase without more input from the host.
    ASSERT_EQ(host.exchange(KST_PJ_MAC_CMD, with(1, mac)), rpt(KST_PJ_MAC_CMD, {0x55}));
    ASSERT_EQ(host.exchange(KESTREL_PJ_ENCODE_CMD, with(1, encryptionBlock(0x02))), rpt(KESTREL_PJ_ENCODE_CMD, {0x55}));
    prog.edit([](SimState &s) { s.chip.writeFlash(0x30000, {0x00}); });

    EXPECT_EQ(host.exchange(DLD_PJ_TO_CHIP_START_CMD, {3, 0}), rpt(DLD_PJ_TO_CHIP_START_CMD, {3, 0x55}));
    // Unlike the result of a start from the PC, this one has no program count between the overall
    // outcome and the step results.
    EXPECT_EQ(host.recv(), rpt(DLD_PJ_TO_CHIP_START_CMD, {0x55, 0x55, 0x55, 0x55}));
    // A progress report holds a status, the program index, the program's length and the bytes
    // done, both as 3-byte little-endian numbers: 88 13 00 is 5000 and 00 10 00 is 4096. The first
    // program is reported at 4096 and again at 5000, the second once at 100 with the closing 0x35.
    EXPECT_EQ(host.recv(), rpt(DLD_PJ_TO_CHIP_CMD, {0x55, 0, 0x88, 0x13, 0, 0x00, 0x10, 0}));
    EXPECT_EQ(host.recv(), rpt(DLD_PJ_TO_CHIP_CMD, {0x55, 0, 0x88, 0x13, 0, 0x88, 0x13, 0}));
    EXPECT_EQ(host.recv(), rpt(DLD_PJ_TO_CHIP_CMD, {0x35, 1, 100, 0, 0, 100, 0, 0}));
    // The MAC report includes the address, 00 00 02 for 0x20000, and the value that went into this
    // chip, not the one prepared for the next.
    EXPECT_EQ(host.recv(), rpt(DLD_MAC_TO_CHIP_CMD, {0x55, 0, 0x00, 0x00, 0x02, 0x01, 0x02, 0xFF}));
    EXPECT_EQ(host.recv(), rpt(DLD_TRIAD_TO_CHIP_CMD, {0x55, 0x04, 0x00, 1}));
    EXPECT_EQ(host.recv(), rpt(DLD_ENCODE_TO_CHIP_CMD, {0x55}));
    EXPECT_EQ(host.recv(), rpt(DLD_PJ_TO_CHIP_OVER, {0x55}));

    SimState s = prog.snapshot();
    EXPECT_EQ(flashAt(s, 0x1000, 5000), programs[0].data);
    EXPECT_EQ(flashAt(s, 0x20000, 3), (Bytes{0x01, 0x02, 0xFF}));
    // This address belongs to neither program, so only an erase of the whole chip can have cleared
    // the zero written above.
    EXPECT_EQ(s.chip.flash()[0x30000], 0xFF);  // full erase
    EXPECT_EQ(infoAt(s, 0x0C01 + 2 * 26, 26), pattern(26, 0x40));
    EXPECT_TRUE(s.chip.encryption().anti_injection);
    // The stored MAC moved on for the next chip.
    EXPECT_EQ((*s.store.find(0)->mac)[5 + 2], 0x00);
    // The five bytes before the value are the option, address and length. The value counts up from
    // its last byte with a carry: 01 02 FF becomes 01 03 00.
    EXPECT_EQ((*s.store.find(0)->mac)[5 + 1], 0x03);

    // The next chip finds the triad store empty: the programmer tells the lack, goes
    // on, and its end check fails.
    const int resets = s.chip.resetCount();
    EXPECT_EQ(host.exchange(DLD_PJ_TO_CHIP_START_CMD, {3, 0}), rpt(DLD_PJ_TO_CHIP_START_CMD, {3, 0x55}));
    for (int i = 0; i < 5; ++i)  // start, three progress reports, MAC
        host.recv();
    EXPECT_EQ(host.recv(), rpt(DLD_TRIAD_TO_CHIP_CMD, {0x55, 0x04, 0x00, 0xFF}));
    EXPECT_EQ(host.recv(), rpt(DLD_ENCODE_TO_CHIP_CMD, {0x55}));
    EXPECT_EQ(host.recv(), rpt(DLD_PJ_TO_CHIP_OVER, {0xAA}));
    // Nothing may follow the closing report; a stray one would be taken for the answer to the next
    // command.
    EXPECT_TRUE(host.recv(30).empty());
    EXPECT_EQ(prog.snapshot().chip.resetCount(), resets);
}

TEST(SimChip, EncryptedChipIsSkippedWhenTheProjectIgnoresEncryptedChips)
{
    SimProgrammer prog;
    // The chip is made secure before the host connects. The project's flags 0x09 differ from the
    // chip's 0x01 by bit 3, the request to skip encrypted chips.
    prog.edit([](SimState &s) { s.chip.applyEncryption(encryptionBlock(0x01)); });
    SimHost host(prog);
    // The block has to arrive before the start, because the start already decides by its flags
    // whether this chip is skipped.
    ASSERT_EQ(host.exchange(DLD_ENCODE_TO_CHIP_CMD, encryptionBlock(0x09)), rpt(DLD_ENCODE_TO_CHIP_CMD, {0x55}));
    Bytes payload = programTable({{0, pattern(64, 1)}});
    payload.insert(payload.end(), {0x10, 0, 0, 0});
    // The project check passes and the second step fails, which is the same answer as for a
    // missing chip.
    EXPECT_EQ(startFromPc(host, payload), rpt(DLD_PJ_TO_CHIP_START_CMD, {0xAA, 1, 0x55, 0xAA}));
}

TEST(SimChip, TunnelsReachExternalFlashLoopbacksAndMeasurements)
{
    SimProgrammer prog;
    SimHost host(prog);
    // Runs a whole write transfer: a start with function, length, sum and parameter, then the
    // data, then the run command. Success needs three good answers: the accepted start, the
    // accepted run and the separate return report with the outcome.
    const auto send = [&](std::uint8_t f, std::uint32_t param, const Bytes &data) {
        Bytes start{f};
        sim::appendLe(start, static_cast<std::uint32_t>(data.size()), 4);
        sim::appendLe(start, sim::transferSum(data), 4);
        sim::appendLe(start, param, 4);
        if (host.exchange(SEND_DATA_START_CMD, start) != rpt(SEND_DATA_START_CMD, {f, 0x55}))
            return false;
        host.stream(SEND_DATA_CMD, data);
        return host.exchange(SEND_DATA_RUN_CMD, {f}) == rpt(SEND_DATA_RUN_CMD, {f, 0x55}) &&
               host.recv() == rpt(SEND_DATA_RET_CMD, {f, 0x55});
    };
    // Runs a whole read transfer and gives nullopt if any step is refused or a report is missing,
    // so the tests can expect a refusal by comparing with nullopt. The start has length and
    // parameter but no sum, since the sum comes back from the programmer.
    const auto read = [&](std::uint8_t f, std::uint32_t param, std::uint32_t length) -> std::optional<Bytes> {
        Bytes start{f};
        sim::appendLe(start, length, 4);
        sim::appendLe(start, param, 4);
        if (host.exchange(READ_DATA_START_CMD, start) != rpt(READ_DATA_START_CMD, {f, 0x55}))
            return std::nullopt;
        const Bytes ret = host.recv();
        // The 12 bytes are the report code, its length, the function, the status and two 4-byte
        // numbers, the second of which is the sum of the data.
        if (ret.size() != 12 || ret[0] != READ_DATA_RET_CMD || ret[3] != 0x55)
            return std::nullopt;
        Bytes got;
        host.send(READ_DATA_READ_CMD, {f});
        while (got.size() < length) {
            const Bytes r = host.recv();
            // A timeout gives an empty report, which ends the read here instead of letting the
            // loop wait for the missing bytes forever.
            if (r.empty() || r[0] != READ_DATA_READ_CMD)
                return std::nullopt;
            got.insert(got.end(), r.begin() + 2, r.end());
        }
        EXPECT_EQ(sim::transferSum(got), sim::readLe(&ret[8], 4));
        return got;
    };

    // NOR semantics: a second write only clears bits; an erase brings back 0xFF.
    const Bytes data = pattern(300, 9);
    // The 300 bytes from 0xFFF00 cross 0x100000: 256 lie before it and 44 after it. The erase
    // below can so be seen to clear one side and spare the other.
    ASSERT_TRUE(send(EXT_FLASH_WRITE, 0xFFF00, data));
    EXPECT_EQ(read(EXT_FLASH_READ, 0xFFF00, 300), data);
    ASSERT_TRUE(send(EXT_FLASH_WRITE, 0xFFF00, {0x0F}));
    EXPECT_EQ(read(EXT_FLASH_READ, 0xFFF00, 1), Bytes{static_cast<std::uint8_t>(data[0] & 0x0F)});
    Bytes size3;
    sim::appendLe(size3, 1, 3);
    ASSERT_TRUE(send(EXT_FLASH_ERASE, 0x100000, size3));  // second sector only
    EXPECT_EQ(read(EXT_FLASH_READ, 0xFFF00, 300)->at(0), data[0] & 0x0F);
    EXPECT_EQ(read(EXT_FLASH_READ, 0x100000, 4), Bytes(4, 0xFF));
    // Without a size the erase is not limited to the sector at its address: 0xFFF00 is cleared as
    // well.
    ASSERT_TRUE(send(EXT_FLASH_ERASE, 0, {}));
    EXPECT_EQ(read(EXT_FLASH_READ, 0xFFF00, 2), Bytes(2, 0xFF));
    // The first byte would fit at the last address of the 16 MiB range, but the second lies
    // outside, so the whole transfer is refused.
    EXPECT_FALSE(send(EXT_FLASH_WRITE, 0xFFFFFF, {1, 2}));
    // A wrong transfer sum is refused at the run step.
    Bytes bad{EXT_FLASH_WRITE, 1, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0};
    // The start announces one byte with the sum 9. It is accepted because the sum can be compared
    // only once the data, here a single 5, has arrived.
    ASSERT_EQ(host.exchange(SEND_DATA_START_CMD, bad), rpt(SEND_DATA_START_CMD, {EXT_FLASH_WRITE, 0x55}));
    host.send(SEND_DATA_CMD, {5});
    EXPECT_EQ(host.exchange(SEND_DATA_RUN_CMD, {EXT_FLASH_WRITE}), rpt(SEND_DATA_RUN_CMD, {EXT_FLASH_WRITE, 0xAA}));

    // UART and TWI loop back what was written; an unknown TWI address does not answer.
    ASSERT_TRUE(send(UART_WRITE, 0x000001, {'h', 'i', '!'}));
    EXPECT_EQ(read(UART_READ, 100, 3), (Bytes{'h', 'i', '!'}));
    // The previous read used up the three looped bytes, so nothing is left to return.
    EXPECT_EQ(read(UART_READ, 100, 1), std::nullopt);
    ASSERT_TRUE(send(TWI_WRITE, 0x50, {7, 8}));
    // Only two bytes were written, and the third reads as 0xFF.
    EXPECT_EQ(read(TWI_READ, 0x50, 3), (Bytes{7, 8, 0xFF}));
    EXPECT_EQ(read(TWI_READ, 0x51, 1), std::nullopt);

    // Measurements: VDD at 3.3 V, the load current of the attached chip, one trigger pulse.
    ASSERT_TRUE(send(IO_CTRL, IO_CTRL_SET_VDD_VOL, {2}));
    const Bytes volts = *read(IO_CTRL, IO_CTRL_GET_OUT_VOL, 2);
    // The reading is a little-endian 12-bit value against a 3.288 V reference, behind a divider of
    // two. About 2055 counts give 3.299 V, and one count is worth 1.6 mV, well inside the
    // tolerance.
    EXPECT_NEAR((volts[0] | volts[1] << 8) * 3.288 / 4096 * 2, 3.3, 0.01);
    const Bytes amps = *read(IO_CTRL, IO_CTRL_GET_LOAD_I, 2);
    // Here one count is worth about 0.04, so 311 counts give 12.48, and the tolerance of 0.05
    // leaves room for the rounding to whole counts.
    EXPECT_NEAR((amps[0] | amps[1] << 8) * 3.288 / 4096 * 50, 12.5, 0.05);
    ASSERT_TRUE(send(IO_CTRL, IO_CTRL_SET_TRIG, {0, 0x10, 0, 0}));
    EXPECT_EQ(read(IO_CTRL, IO_CTRL_GET_INT, 2), (Bytes{1, 1}));
    EXPECT_FALSE(send(IO_CTRL, IO_CTRL_SET_VDD_VOL, {4}));
    EXPECT_EQ(read(IO_CTRL, IO_CTRL_GET_ADC_VOL, 2), std::nullopt);

    // SPI write-read: MISO is wired to MOSI.
    const Bytes mosi{0x05, 0x9F, 0x01, 0x02};
    Bytes start{SPI_WRITE_READ};
    sim::appendLe(start, 4, 4);
    sim::appendLe(start, sim::transferSum(mosi), 4);
    // The length of the answer is independent of the length sent: three bytes go out after the
    // configuration byte and five come back, the last two as 0xFF.
    sim::appendLe(start, 5, 4);
    ASSERT_EQ(host.exchange(WR_DATA_START_CMD, start), rpt(WR_DATA_START_CMD, {SPI_WRITE_READ, 0x55}));
    host.send(WR_DATA_SEND_CMD, mosi);
    EXPECT_EQ(host.exchange(WR_DATA_RUN_CMD, {SPI_WRITE_READ}), rpt(WR_DATA_RUN_CMD, {SPI_WRITE_READ, 0x55}));
    const Bytes wr_ret = host.recv();
    ASSERT_EQ(wr_ret.size(), 12u);
    EXPECT_EQ(wr_ret[0], WR_DATA_RET_CMD);
    EXPECT_EQ(host.exchange(WR_DATA_READ_CMD, {SPI_WRITE_READ}), rpt(WR_DATA_READ_CMD, {0x9F, 0x01, 0x02, 0xFF, 0xFF}));

    // Only the clock and mode byte: nothing goes out on MOSI, so MISO reads idle high.
    for (const std::uint32_t length : {2u, 0u}) {
        SCOPED_TRACE(length);
        const Bytes config{0x05};
        Bytes bare{SPI_WRITE_READ};
        sim::appendLe(bare, 1, 4);
        sim::appendLe(bare, sim::transferSum(config), 4);
        sim::appendLe(bare, length, 4);
        ASSERT_EQ(host.exchange(WR_DATA_START_CMD, bare), rpt(WR_DATA_START_CMD, {SPI_WRITE_READ, 0x55}));
        host.send(WR_DATA_SEND_CMD, config);
        EXPECT_EQ(host.exchange(WR_DATA_RUN_CMD, {SPI_WRITE_READ}), rpt(WR_DATA_RUN_CMD, {SPI_WRITE_READ, 0x55}));
        const Bytes ret = host.recv();
        ASSERT_EQ(ret.size(), 12u);
        EXPECT_EQ(ret[2], SPI_WRITE_READ);
        EXPECT_EQ(ret[3], 0x55);
        // A length of 0 still gets an answer, with an empty payload, so the host is never left
        // waiting.
        EXPECT_EQ(host.exchange(WR_DATA_READ_CMD, {SPI_WRITE_READ}), rpt(WR_DATA_READ_CMD, Bytes(length, 0xFF)));
    }
}

TEST(SimChip, ChipFunctionsWorkOnTheChipModel)
{
    SimProgrammer prog;
    SimHost host(prog);
    // Reads through the chip function. The top byte of param picks what to read, and the bits
    // below it say where. The return report is fetched only after an accepted start, because the
    // second half of the condition is skipped otherwise.
    const auto chipRead = [&](std::uint32_t param, std::uint32_t length) -> std::optional<Bytes> {
        Bytes start{GET_CHIP_FUN};
        sim::appendLe(start, length, 4);
        sim::appendLe(start, param, 4);
        if (host.exchange(READ_DATA_START_CMD, start) != rpt(READ_DATA_START_CMD, {GET_CHIP_FUN, 0x55}) ||
            host.recv().size() != 12)
            return std::nullopt;
        Bytes got;
        host.send(READ_DATA_READ_CMD, {GET_CHIP_FUN});
        while (got.size() < length) {
            // A report of two bytes has a header but no data. Accepting it would leave got
            // unchanged and could keep the loop running.
            const Bytes r = host.recv();
            if (r.size() <= 2 || r[0] != READ_DATA_READ_CMD)
                return std::nullopt;  // a missing or foreign piece ends the read
            got.insert(got.end(), r.begin() + 2, r.end());
        }
        return got;
    };
    // The factory test block: both checksums hold.
    const std::optional<Bytes> read = chipRead(READ_CHIP << 24 | 1 << 20 | 16, 240);
    ASSERT_TRUE(read);
    const Bytes &info = *read;
    unsigned cp = 0, ft = 0;
    // The read began at byte 16 of the block, hence the i - 16. Bytes 30 to 122 add up to byte 123
    // and bytes 128 to 254 to byte 255, each compared in the low eight bits only.
    for (int i = 30; i <= 122; ++i)
        cp += info[i - 16];
    for (int i = 128; i <= 254; ++i)
        ft += info[i - 16];
    EXPECT_EQ(cp & 0xFF, info[123 - 16]);
    EXPECT_EQ(ft & 0xFF, info[255 - 16]);
    EXPECT_EQ(chipRead(READ_CHIP_INFO << 24, 8)->at(0), 0);

    // The answers to start and run are read but not judged. The return report decides, and if it
    // is missing the comparison fails, so a refused function gives false.
    const auto chipSet = [&](std::uint8_t function, const Bytes &data) {
        Bytes start{SET_CHIP_FUN};
        sim::appendLe(start, static_cast<std::uint32_t>(data.size()), 4);
        sim::appendLe(start, sim::transferSum(data), 4);
        sim::appendLe(start, function, 4);
        host.exchange(SEND_DATA_START_CMD, start);
        host.stream(SEND_DATA_CMD, data);
        host.exchange(SEND_DATA_RUN_CMD, {SET_CHIP_FUN});
        return host.recv() == rpt(SEND_DATA_RET_CMD, {SET_CHIP_FUN, 0x55});
    };
    prog.edit([](SimState &s) { s.chip.writeFlash(0x100, {0x12}); });
    EXPECT_TRUE(chipSet(CHIP_ERASE, {}));
    EXPECT_EQ(prog.snapshot().chip.flash()[0x100], 0xFF);
    EXPECT_TRUE(chipSet(CHIP_CONNECT_CHECK, {0}));  // lock
    // Byte 11 of this answer follows the lock: 0 after the locking call and 1 after the next one.
    EXPECT_EQ(host.exchange(CHECK_KESTREL_CMD)[11], 0);
    EXPECT_TRUE(chipSet(CHIP_CONNECT_CHECK, {1}));
    EXPECT_EQ(host.exchange(CHECK_KESTREL_CMD)[11], 1);
    EXPECT_TRUE(chipSet(CHIP_RESET, {0}));
    EXPECT_EQ(prog.snapshot().chip.resetCount(), 1);
    EXPECT_EQ(chipRead(READ_CHIP_EFUSE << 24 | 120, 9), std::nullopt);  // past the eFuse

    prog.edit([](SimState &s) { s.chip_attached = false; });
    EXPECT_FALSE(chipSet(CHIP_RESET, {0}));
    EXPECT_EQ(chipRead(READ_CHIP_INFO << 24, 8), std::nullopt);
}

TEST(SimChip, EachCatalogueModelHasItsFlashSize)
{
    const std::pair<int, std::uint32_t> models[] = {{0, 0x3F000}, {1, 0x7F000}, {2, 0xFF000}, {7, 0x3F000}};
    for (const auto &[model, size] : models) {
        const ChipModel chip(model);
        EXPECT_EQ(chip.flashSize(), size) << model;
        // Model 7 has the flash size of model 0 and also reports 0 in its chip info, so the info
        // byte cannot tell the two apart.
        EXPECT_EQ(chip.chipInfo()[0], model == 7 ? 0 : model);
    }
}
