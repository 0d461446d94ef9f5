/*
 * Exercises the link check, data tunnels and self-test of the programmer facade against a scripted
 * peer. A send tunnel writes start, data and run packets and reads three reports. A read tunnel
 * writes a start and one fetch, then gathers pieces up to the announced length and compares the
 * checksum; the write-read tunnel joins both. Public calls differ mainly in the function byte and
 * parameter word of the start packet, which the tests compare exactly. Replies must be queued
 * beforehand in reading order, since an empty queue counts as a missing report; failure loops take
 * a fresh session per case.
 */
#include <gtest/gtest.h>

#include "kestrel_cmd/fake_peer.h"

namespace {

// Takes the sum from the production helper, cut to the 32 bits of the packet field. The tests
// therefore show which bytes are summed and where the sum is placed, not that the algorithm itself
// is right.
std::uint32_t tranCrc(const Bytes &d)
{
    return static_cast<std::uint32_t>(Kestrel2CommandPack::calcTranDatasCrc(d));
}

// Replies of a send tunnel that goes through.
void scriptSend(FakePeer &peer, std::uint8_t fun)
{
    // Data packets get no reply of their own: the reports answer the start, the run request and
    // the end of the work. Each repeats the function byte, which has to match the call.
    peer.reply(SEND_DATA_START_CMD, {fun, 0x55});
    peer.reply(SEND_DATA_RUN_CMD, {fun, 0x55});
    peer.reply(SEND_DATA_RET_CMD, {fun, 0x55});
}

// Replies of a read tunnel delivering data in pieces of up to 62 bytes.
void scriptRead(FakePeer &peer, std::uint8_t fun, const Bytes &data, std::uint8_t start_cmd = READ_DATA_START_CMD,
                std::uint8_t ret_cmd = READ_DATA_RET_CMD, std::uint8_t read_cmd = READ_DATA_READ_CMD)
{
    peer.reply(start_cmd, {fun, 0x55});
    // The total length and checksum are announced before the first piece, so the host knows when
    // to stop reading and what to compare.
    peer.reply(ret_cmd, concat({{fun, 0x55}, le(data.size(), 4), le(tranCrc(data), 4)}));
    // 100 bytes are queued as pieces of 62 and 38; the min() keeps the last one inside the data.
    // Empty data queues no piece at all.
    for (std::size_t pos = 0; pos < data.size(); pos += 62)
        peer.reply(read_cmd, Bytes(data.begin() + pos, data.begin() + std::min(data.size(), pos + 62)));
}

class NormalTest : public FakeSessionTest {
protected:
    Kestrel2Normal &normal = s.ctrl.normal;
};

// --- link check --------------------------------------------------------------

struct LinkCase {
    const char *name;
    Bytes data;
    bool ok;
    std::vector<int> chips;
    // Empty only in the rows where the whole check fails.
    std::optional<int> chip_state;
    // 1 is also the expected value when the report ends before this byte.
    int chip_check;
    // The raw value divided by 100, or -1.0 when the report has no complete two-byte value; a
    // measured zero stays 0.0.
    double current;
};

TEST_F(NormalTest, LinkCheckParsesEveryReportShape)
{
    // Behind three leading bytes and the chip count come two bytes per chip, then the state, the
    // check and the current. In "full", 14 0F is 3860, E2 0E is 3810, and 34 12 is 4660, so 46.60.
    // Seven bytes are the minimum, and a count of 3 with data for only two chips rejects the
    // report.
    const std::vector<LinkCase> cases{
        {"full", {2, 10, 0, 2, 0x14, 0x0F, 0xE2, 0x0E, 1, 0, 0x34, 0x12}, true, {3860, 3810}, 1, 0, 46.60, },
        {"zero current", {2, 10, 0, 1, 0x14, 0x0F, 0, 1, 0, 0}, true, {3860}, 0, 1, 0.0},
        {"seven bytes no chips", {2, 10, 0, 0, 1, 0, 7}, true, {}, 1, 0, -1.0},
        {"ends after chips", {2, 10, 0, 1, 0x14, 0x0F, 0}, true, {3860}, 0, 1, -1.0},
        {"too short", {2, 10, 0, 0, 1, 0}, false, {}, {}, 0, 0},
        {"chip count past data", {2, 10, 0, 3, 0x14, 0x0F, 0xE2, 0x0E}, false, {}, {}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peer.reply(CHECK_KESTREL_CMD, c.data);
        const auto r = normal.checkKestrel({0x15});
        ASSERT_EQ(r.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(r->hw, 2);
        EXPECT_EQ(r->fw, 10);
        EXPECT_EQ(r->chips, c.chips);
        EXPECT_EQ(r->chip_state, c.chip_state);
        EXPECT_EQ(r->chip_check, c.chip_check);
        EXPECT_DOUBLE_EQ(r->load_current, c.current);
    }
    // The caller's bytes go out unchanged as the data part of the request.
    EXPECT_EQ(peer.packets().front(), packet(CHECK_KESTREL_CMD, {0x15}));
    EXPECT_EQ(peer.readTimeouts().front(), KST_LINK_CHECK_WAIT_MS);
}

TEST_F(NormalTest, LinkCheckFailsOnForeignOrMissingReport)
{
    // The data equals the accepted "seven bytes no chips" row, so only the command byte can make
    // this report fail.
    peer.reply(SELF_TEST_CMD, {2, 10, 0, 0, 1, 0, 7});
    EXPECT_FALSE(normal.checkKestrel());
    EXPECT_FALSE(normal.checkKestrel());  // nothing queued
}

TEST(NormalClosed, LinkCheckOnClosedDeviceSendsNothing)
{
    auto peer = std::make_shared<FakePeer>();
    // Unlike in the fixture, findAndOpen() is not called, so the facade has a peer but no open
    // device.
    Kestrel2Control ctrl(peer);
    EXPECT_FALSE(ctrl.normal.checkKestrel());
    EXPECT_TRUE(peer->packets().empty());
}

// --- send tunnel ----------------------------------------------------------------

TEST_F(NormalTest, SendTunnelSendsStartDataRunAndAwaitsFinish)
{
    // 70 bytes need two data packets, 62 + 8, so both a full and a partly filled one are checked.
    const Bytes data = ramp(70);
    scriptSend(peer, EXT_FLASH_WRITE);
    EXPECT_TRUE(normal.writeExtFlash(0x123456, data));

    const auto p = peer.packets();
    ASSERT_EQ(p.size(), 4u);
    // Behind the function byte the start packet has three four-byte fields: data length, checksum
    // over all the data, and the parameter, here the flash address.
    EXPECT_EQ(p[0], packet(SEND_DATA_START_CMD, concat({{EXT_FLASH_WRITE}, le(70, 4), le(tranCrc(data), 4),
                                                        le(0x123456, 4)})));
    EXPECT_EQ(p[1], packet(SEND_DATA_CMD, Bytes(data.begin(), data.begin() + 62)));
    EXPECT_EQ(p[2], packet(SEND_DATA_CMD, Bytes(data.begin() + 62, data.end())));
    EXPECT_EQ(p[3], packet(SEND_DATA_RUN_CMD, {EXT_FLASH_WRITE}));
    // Three waits for four packets: the host sends the data packets back to back and reads only
    // after the start and the run request.
    EXPECT_EQ(peer.readTimeouts(), (std::vector<int>{2000, 2000, 2000}));
}

TEST_F(NormalTest, SendTunnelFailsAtFirstBadStep)
{
    struct Case {
        const char *name;
        std::vector<Bytes> replies;
        std::size_t packets_sent;
    };
    // Three bytes fit one data packet, so a complete attempt is start, data and run, three
    // packets. A bad start answer stops it after one, before any data is sent. The finish report
    // must be exactly function and 0x55; an extra byte makes it fail.
    const std::vector<Case> cases{
        {"start refused", {packet(SEND_DATA_START_CMD, {SPI_WRITE, 0xAA})}, 1},
        {"start for other function", {packet(SEND_DATA_START_CMD, {SPI_READ, 0x55})}, 1},
        {"no start answer", {}, 1},
        {"run refused", {packet(SEND_DATA_START_CMD, {SPI_WRITE, 0x55}), packet(SEND_DATA_RUN_CMD, {SPI_WRITE, 0xAA})}, 3},
        {"no finish", {packet(SEND_DATA_START_CMD, {SPI_WRITE, 0x55}), packet(SEND_DATA_RUN_CMD, {SPI_WRITE, 0x55})}, 3},
        {"finish refused",
         {packet(SEND_DATA_START_CMD, {SPI_WRITE, 0x55}), packet(SEND_DATA_RUN_CMD, {SPI_WRITE, 0x55}),
          packet(SEND_DATA_RET_CMD, {SPI_WRITE, 0xAA})},
         3},
        {"finish with extra byte",
         {packet(SEND_DATA_START_CMD, {SPI_WRITE, 0x55}), packet(SEND_DATA_RUN_CMD, {SPI_WRITE, 0x55}),
          packet(SEND_DATA_RET_CMD, {SPI_WRITE, 0x55, 0})},
         3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSession fresh;
        ASSERT_TRUE(fresh.opened);
        for (const auto &r : c.replies)
            fresh.peer->replyRaw(r);
        EXPECT_FALSE(fresh.ctrl.normal.spiWrite({1, 2, 3}));
        EXPECT_EQ(fresh.peer->packets().size(), c.packets_sent);
    }
}

TEST_F(NormalTest, EraseAllSendsEmptyStartAndWaitsLong)
{
    scriptSend(peer, EXT_FLASH_ERASE);
    EXPECT_TRUE(normal.eraseExtFlashAll());
    const auto p = peer.packets();
    ASSERT_EQ(p.size(), 2u);
    // The twelve zeros are the length, checksum and parameter fields. With no data there is no
    // data packet either, and the run request follows the start directly.
    EXPECT_EQ(p[0], packet(SEND_DATA_START_CMD, concat({{EXT_FLASH_ERASE}, le(0, 12)})));
    EXPECT_EQ(p[1], packet(SEND_DATA_RUN_CMD, {EXT_FLASH_ERASE}));
    // The long wait applies to all three steps, not just to the final report.
    EXPECT_EQ(peer.readTimeouts(), (std::vector<int>{100000, 100000, 100000}));
}

TEST_F(NormalTest, SendFormsBuildTheirParameterAndData)
{
    struct Case {
        const char *name;
        std::function<bool(Kestrel2Normal &)> call;
        std::uint8_t fun;
        std::uint32_t parameter;
        Bytes data;
    };
    // Small settings are packed into the parameter: SPI values 3 and 2 give 0x23, the second one
    // in the upper four bits, and UART values 2, 1, 0 give 0x020100. For IO_CTRL and SET_CHIP_FUN
    // the parameter names the operation and the data holds its value: a beep of 500 is sent as F4
    // 01. The range erase puts its size into the data as three bytes.
    const std::vector<Case> cases{
        {"erase range", [](auto &n) { return n.eraseExtFlash(0x1000, 0x2000); }, EXT_FLASH_ERASE, 0x1000, {0, 0x20, 0}},
        {"spi write", [](auto &n) { return n.spiWrite({9}, 3, 2); }, SPI_WRITE, 0x23, {9}},
        {"twi write", [](auto &n) { return n.twiWrite(0x50, {1, 2}); }, TWI_WRITE, 0x50, {1, 2}},
        {"twi speed", [](auto &n) { return n.twiSpeed(400); }, TWI_SPEED, 400, {}},
        {"uart write", [](auto &n) { return n.uartWrite({7}, 2, 1, 0); }, UART_WRITE, 0x020100, {7}},
        {"trigger", [](auto &n) { return n.setTrig(1, 0x012345); }, IO_CTRL, IO_CTRL_SET_TRIG, {1, 0x45, 0x23, 0x01}},
        {"power", [](auto &n) { return n.setPowOutput(true); }, IO_CTRL, IO_CTRL_SET_POW, {1}},
        {"vdd", [](auto &n) { return n.setPowVddOutput(false); }, IO_CTRL, IO_CTRL_SET_VDD, {0}},
        {"vdd level", [](auto &n) { return n.setPowVddOutputVol(2); }, IO_CTRL, IO_CTRL_SET_VDD_VOL, {2}},
        {"high power", [](auto &n) { return n.setHightPowOutput(true); }, IO_CTRL, IO_CTRL_SET_HPOW, {1}},
        {"beep", [](auto &n) { return n.setBeepOutputRun(3, 500, 0x1234); }, IO_CTRL, IO_CTRL_SET_BEEP,
         {3, 0xF4, 0x01, 0x34, 0x12}},
        {"lock", [](auto &n) { return n.setConnectChipCheck(0); }, SET_CHIP_FUN, CHIP_CONNECT_CHECK, {0}},
        {"unlock", [](auto &n) { return n.setConnectChipCheck(1); }, SET_CHIP_FUN, CHIP_CONNECT_CHECK, {1}},
        {"reset", [](auto &n) { return n.setResetChip(1); }, SET_CHIP_FUN, CHIP_RESET, {1}},
        {"erase chip", [](auto &n) { return n.setEraseChip(10000); }, SET_CHIP_FUN, CHIP_ERASE, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearLog();
        scriptSend(peer, c.fun);
        EXPECT_TRUE(c.call(normal));
        const auto p = peer.packets();
        ASSERT_FALSE(p.empty());
        EXPECT_EQ(p[0], packet(SEND_DATA_START_CMD, concat({{c.fun}, le(c.data.size(), 4), le(tranCrc(c.data), 4),
                                                            le(c.parameter, 4)})));
        // Without data the second packet is already the run request, so there is nothing to
        // compare here.
        if (!c.data.empty()) {
            EXPECT_EQ(p[1], packet(SEND_DATA_CMD, c.data));
        }
    }
}

TEST_F(NormalTest, OutOfRangeArgumentsSendNothing)
{
    // The limits follow from the packet fields: beep times have two bytes, and the trigger value
    // and erase size three. A beep count of 0 and a level of 4 are refused as well.
    EXPECT_FALSE(normal.setBeepOutputRun(0, 10, 10));
    EXPECT_FALSE(normal.setBeepOutputRun(1, 0x10000, 10));
    EXPECT_FALSE(normal.setPowVddOutputVol(4));
    EXPECT_FALSE(normal.setTrig(0, 0x1000000));
    EXPECT_FALSE(normal.eraseExtFlash(0, 0x1000000));
    // A 25th address bit would run into the mode, which occupies the top byte of the parameter.
    EXPECT_FALSE(normal.readExtFlash(0x1000000, 4));
    // Chip addresses have 20 bits, because the area number starts at bit 20 of the same word.
    EXPECT_FALSE(normal.readChipFlash(0x100000, 4, 0));
    EXPECT_TRUE(peer.packets().empty());
}

// --- read tunnel ------------------------------------------------------------------

TEST_F(NormalTest, ReadTunnelGathersPiecesAndChecksTheSum)
{
    const Bytes data = ramp(100);
    scriptRead(peer, EXT_FLASH_READ, data);
    EXPECT_EQ(normal.readExtFlash(0x10, 100, 3), data);
    const auto p = peer.packets();
    ASSERT_EQ(p.size(), 2u);
    // The start of a read has no checksum field, only length and parameter. Mode 3 goes into the
    // top byte above the 24-bit address: 0x03000010.
    EXPECT_EQ(p[0], packet(READ_DATA_START_CMD, concat({{EXT_FLASH_READ}, le(100, 4), le(0x03000010, 4)})));
    // One fetch request brings all the pieces; the host does not ask again for the second.
    EXPECT_EQ(p[1], packet(READ_DATA_READ_CMD, {EXT_FLASH_READ}));
}

TEST_F(NormalTest, ReadFormsBuildTheirStartPacket)
{
    struct Case {
        const char *name;
        std::function<std::optional<Bytes>(Kestrel2Normal &)> call;
        Bytes start;
    };
    // The chip reads share function byte 14 and differ in the top parameter byte: 5 for the chip
    // info, 3 for flash, 4 for efuse. In "info area", area 1 is added above address 0x12345,
    // giving 0x112345 and the bytes 45 23 11.
    const std::vector<Case> cases{
        {"chip info", [](auto &n) { return n.readChipInfo(); }, {14, 8, 0, 0, 0, 0, 0, 0, 5}},
        {"info area", [](auto &n) { return n.readChipFlash(0x12345, 8, 1); }, {14, 8, 0, 0, 0, 0x45, 0x23, 0x11, 3}},
        {"efuse", [](auto &n) { return n.readChipEfuse(0x20, 8); }, {14, 8, 0, 0, 0, 0x20, 0, 0, 4}},
        {"spi read", [](auto &n) { return n.spiRead(8, 7, 1); }, {SPI_READ, 8, 0, 0, 0, 0x17, 0, 0, 0}},
        {"twi read", [](auto &n) { return n.twiRead(0x50, 8); }, {TWI_READ, 8, 0, 0, 0, 0x50, 0, 0, 0}},
        {"ext flash no mode", [](auto &n) { return n.readExtFlash(0x123456, 8); },
         {EXT_FLASH_READ, 8, 0, 0, 0, 0x56, 0x34, 0x12, 0}},
    };
    const Bytes data = ramp(8);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearLog();
        // The replies have to carry the function byte of the case, which is the first byte of its
        // start data.
        scriptRead(peer, c.start[0], data);
        EXPECT_EQ(c.call(normal), data);
        EXPECT_EQ(peer.packets().at(0), packet(READ_DATA_START_CMD, c.start));
    }
}

TEST_F(NormalTest, ReadTunnelFailures)
{
    const Bytes data = ramp(100);
    // Correct building blocks for a 100-byte read; each case below replaces or leaves out one
    // step.
    const Bytes ret = concat({{EXT_FLASH_READ, 0x55}, le(100, 4), le(tranCrc(data), 4)});
    const Bytes start_ok = packet(READ_DATA_START_CMD, {EXT_FLASH_READ, 0x55});
    const Bytes piece1 = packet(READ_DATA_READ_CMD, Bytes(data.begin(), data.begin() + 62));
    const Bytes piece2 = packet(READ_DATA_READ_CMD, Bytes(data.begin() + 62, data.end()));
    struct Case {
        const char *name;
        std::vector<Bytes> replies;
        // Whether the result report was good enough for the host to ask for the data.
        bool fetch_sent;
    };
    // A wrong length, a refusal or a short result report ends the read before the fetch. Later
    // faults show only while gathering: an empty or foreign piece ends it at once, 62 + 40 bytes
    // exceed the announced 100, and a wrong checksum is noticed when all bytes are there.
    const std::vector<Case> cases{
        {"length differs", {start_ok, packet(READ_DATA_RET_CMD, concat({{EXT_FLASH_READ, 0x55}, le(99, 4), le(0, 4)}))},
         false},
        {"result refused", {start_ok, packet(READ_DATA_RET_CMD, concat({{EXT_FLASH_READ, 0xAA}, le(100, 4), le(0, 4)}))},
         false},
        {"result short", {start_ok, packet(READ_DATA_RET_CMD, {EXT_FLASH_READ, 0x55, 100, 0, 0, 0})}, false},
        {"fetch refused", {start_ok, packet(READ_DATA_RET_CMD, ret), packet(READ_DATA_READ_CMD, {EXT_FLASH_READ, 0xAA})},
         true},
        {"second piece missing", {start_ok, packet(READ_DATA_RET_CMD, ret), piece1}, true},
        {"second piece foreign", {start_ok, packet(READ_DATA_RET_CMD, ret), piece1, packet(READ_DATA_RET_CMD, {1, 2})},
         true},
        {"empty piece", {start_ok, packet(READ_DATA_RET_CMD, ret), piece1, packet(READ_DATA_READ_CMD, {}), piece2}, true},
        {"checksum differs",
         {start_ok, packet(READ_DATA_RET_CMD, concat({{EXT_FLASH_READ, 0x55}, le(100, 4), le(tranCrc(data) + 1, 4)})),
          piece1, piece2},
         true},
        {"too many bytes",
         {start_ok, packet(READ_DATA_RET_CMD, ret), piece1, packet(READ_DATA_READ_CMD, ramp(40))}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSession fresh;
        ASSERT_TRUE(fresh.opened);
        for (const auto &r : c.replies)
            fresh.peer->replyRaw(r);
        EXPECT_FALSE(fresh.ctrl.normal.readExtFlash(0, 100));
        EXPECT_EQ(fresh.peer->packets().size(), c.fetch_sent ? 2u : 1u);
    }
}

TEST_F(NormalTest, TwoByteReadThatLooksLikeFailureFails)
{
    // Length and checksum of this answer are correct, but its two bytes equal a refusal of the
    // fetch: function byte, then 0xAA. The tunnel cannot tell them apart and has to treat the data
    // as a failure.
    scriptRead(peer, IO_CTRL, {IO_CTRL, 0xAA});
    EXPECT_FALSE(normal.getExtInterrupt());
}

TEST_F(NormalTest, UartReadAsksTheProgrammerToCollectForTheTimeout)
{
    const Bytes data = ramp(5);
    scriptRead(peer, UART_READ, data);
    EXPECT_EQ(normal.uartRead(5, 300), data);
    // The parameter word carries the collecting time, 300.
    EXPECT_EQ(peer.packets().at(0), packet(READ_DATA_START_CMD, concat({{UART_READ}, le(5, 4), le(300, 4)})));
    // The host waits 100 ms longer than the programmer collects, so an answer sent at the end of
    // that time is not missed.
    for (int t : peer.readTimeouts())
        EXPECT_EQ(t, 400);
}

TEST_F(NormalTest, MeasurementsScaleRawValues)
{
    // 4096 raw steps stand for 3.288. 2048 is half of that, 1.644, and the factor 2 brings the
    // output voltage back to 3.288; the load current uses a factor of 50 instead.
    scriptRead(peer, IO_CTRL, le(2048, 2));
    EXPECT_DOUBLE_EQ(*normal.getOutputVoltage(), 2048 * 3.288 / 4096 * 2);
    scriptRead(peer, IO_CTRL, le(100, 2));
    EXPECT_DOUBLE_EQ(*normal.getLoadElectricity(), 100 * 3.288 / 4096 * 50);
    // Both channels arrive in one four-byte read, the first value in the lower two bytes, and are
    // scaled without a further factor: 3.288 and 0.822.
    scriptRead(peer, IO_CTRL, concat({le(4096, 2), le(1024, 2)}));
    const auto adc = normal.getAdcVoltage();
    ASSERT_TRUE(adc);
    EXPECT_DOUBLE_EQ(adc->a1, 3.288);
    EXPECT_DOUBLE_EQ(adc->a2, 1024 * 3.288 / 4096);
    scriptRead(peer, IO_CTRL, {4, 9});
    const auto edges = normal.getExtInterrupt();
    ASSERT_TRUE(edges);
    EXPECT_EQ(edges->rising, 4);
    EXPECT_EQ(edges->falling, 9);

    // Each measurement writes a start and a fetch, so the start packets have the even indexes.
    const auto p = peer.packets();
    ASSERT_EQ(p.size(), 8u);
    EXPECT_EQ(p[0], packet(READ_DATA_START_CMD, concat({{IO_CTRL}, le(2, 4), le(IO_CTRL_GET_OUT_VOL, 4)})));
    EXPECT_EQ(p[2], packet(READ_DATA_START_CMD, concat({{IO_CTRL}, le(2, 4), le(IO_CTRL_GET_LOAD_I, 4)})));
    EXPECT_EQ(p[4], packet(READ_DATA_START_CMD, concat({{IO_CTRL}, le(4, 4), le(IO_CTRL_GET_ADC_VOL, 4)})));
    EXPECT_EQ(p[6], packet(READ_DATA_START_CMD, concat({{IO_CTRL}, le(2, 4), le(IO_CTRL_GET_INT, 4)})));
}

// --- write-read tunnel --------------------------------------------------------------

TEST_F(NormalTest, WriteReadSendsRateByteThenDataAndReads)
{
    const Bytes out = ramp(3);
    const Bytes in = ramp(4, 9);
    // The two rate values 5 and 1 are packed into 0x15, the second in the upper four bits. This
    // byte goes in front of the caller's data and counts in both length and checksum: 1 + 3 = 4.
    const Bytes sent = concat({{0x15}, out});
    peer.reply(WR_DATA_START_CMD, {SPI_WRITE_READ, 0x55});
    peer.reply(WR_DATA_RUN_CMD, {SPI_WRITE_READ, 0x55});
    peer.reply(WR_DATA_RET_CMD, concat({{SPI_WRITE_READ, 0x55}, le(4, 4), le(tranCrc(in), 4)}));
    peer.reply(WR_DATA_READ_CMD, in);
    EXPECT_EQ(normal.spiWriteRead(out, 4, 5, 1), in);
    const auto p = peer.packets();
    ASSERT_EQ(p.size(), 4u);
    // The first le(4, 4) is the number of bytes to send, the second the number to read back; they
    // are equal here only by the choice of sizes.
    EXPECT_EQ(p[0], packet(WR_DATA_START_CMD, concat({{SPI_WRITE_READ}, le(4, 4), le(tranCrc(sent), 4), le(4, 4)})));
    EXPECT_EQ(p[1], packet(WR_DATA_SEND_CMD, sent));
    EXPECT_EQ(p[2], packet(WR_DATA_RUN_CMD, {SPI_WRITE_READ}));
    EXPECT_EQ(p[3], packet(WR_DATA_READ_CMD, {SPI_WRITE_READ}));
}

TEST_F(NormalTest, WriteReadWithoutCallerDataSendsOnlyTheRateByte)
{
    const Bytes in = ramp(2);
    peer.reply(WR_DATA_START_CMD, {SPI_WRITE_READ, 0x55});
    peer.reply(WR_DATA_RUN_CMD, {SPI_WRITE_READ, 0x55});
    peer.reply(WR_DATA_RET_CMD, concat({{SPI_WRITE_READ, 0x55}, le(2, 4), le(tranCrc(in), 4)}));
    peer.reply(WR_DATA_READ_CMD, in);
    EXPECT_EQ(normal.spiWriteRead({}, 2, 3, 2), in);
    const auto p = peer.packets();
    ASSERT_EQ(p.size(), 4u);
    // With no caller data the send length is 1, for the rate byte alone, and differs from the read
    // length 2, so swapped fields would be noticed here.
    EXPECT_EQ(p[0], packet(WR_DATA_START_CMD, concat({{SPI_WRITE_READ}, le(1, 4), le(tranCrc({0x23}), 4), le(2, 4)})));
    EXPECT_EQ(p[1], packet(WR_DATA_SEND_CMD, {0x23}));
}

TEST_F(NormalTest, WriteReadWhoseDataStopsFailsAfterOneTimeout)
{
    const Bytes in = ramp(100);
    peer.reply(WR_DATA_START_CMD, {SPI_WRITE_READ, 0x55});
    peer.reply(WR_DATA_RUN_CMD, {SPI_WRITE_READ, 0x55});
    peer.reply(WR_DATA_RET_CMD, concat({{SPI_WRITE_READ, 0x55}, le(100, 4), le(tranCrc(in), 4)}));
    // Only 62 of the announced 100 bytes are queued, so the read for the rest finds nothing.
    peer.reply(WR_DATA_READ_CMD, Bytes(in.begin(), in.begin() + 62));
    EXPECT_FALSE(normal.spiWriteRead({1}, 100));
    // start, run, result, first piece, then a single wait for the missing piece
    EXPECT_EQ(peer.readTimeouts().size(), 5u);
}

// --- self-test ---------------------------------------------------------------------

TEST_F(NormalTest, SelfTestReadsOneReportPerSelectedTest)
{
    // The first report only accepts the request and is not passed to the callback.
    peer.reply(SELF_TEST_CMD, {0x55});
    peer.reply(SELF_TEST_CMD, {0, 0x55});
    peer.reply(SELF_TEST_CMD, {2, 0x55});
    std::vector<Bytes> seen;
    EXPECT_TRUE(normal.doKestrelSelfTest(0x85, [&](const Bytes &d) {
        seen.push_back(d);
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<Bytes>{{0, 0x55}, {2, 0x55}}));
    // 0x85 has bits 0, 2 and 7 set and is sent unchanged, yet only two test reports are read. Bit
    // 7 therefore adds no wait for a report.
    EXPECT_EQ(peer.packets(), (std::vector<Bytes>{packet(SELF_TEST_CMD, {0x85})}));
    // Accepting may take 2000 ms; each test report after it is awaited for 100 ms.
    EXPECT_EQ(peer.readTimeouts(), (std::vector<int>{2000, 100, 100}));
}

TEST_F(NormalTest, SelfTestResult)
{
    struct Case {
        const char *name;
        std::vector<Bytes> replies;
        bool ok;
    };
    // Decides for each report whether its test passed; a single false makes the whole self-test
    // fail.
    const auto verdict = [](Bytes d) { return d.size() == 2 && d[1] == 0x55; };
    // A missing or foreign report uses up one of the expected reads but does not count as a
    // failure. The foreign one carries 0xAA, which the callback would have rejected had it been
    // handed over.
    const std::vector<Case> cases{
        {"not accepted", {packet(SELF_TEST_CMD, {0xAA})}, false},
        {"one test fails", {packet(SELF_TEST_CMD, {0x55}), packet(SELF_TEST_CMD, {0, 0x55}), packet(SELF_TEST_CMD, {1, 0xAA})},
         false},
        {"missing report skipped", {packet(SELF_TEST_CMD, {0x55}), packet(SELF_TEST_CMD, {0, 0x55})}, true},
        {"foreign report skipped",
         {packet(SELF_TEST_CMD, {0x55}), packet(CHECK_KESTREL_CMD, {0, 0xAA}), packet(SELF_TEST_CMD, {1, 0x55})}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeSession fresh;
        ASSERT_TRUE(fresh.opened);
        for (const auto &r : c.replies)
            fresh.peer->replyRaw(r);
        // Mask 0x03 selects two tests, so two reports are awaited after the accepting one.
        EXPECT_EQ(fresh.ctrl.normal.doKestrelSelfTest(0x03, verdict), c.ok);
    }
}

TEST_F(NormalTest, DeviceGoneMidTunnelFails)
{
    peer.reply(SEND_DATA_START_CMD, {EXT_FLASH_WRITE, 0x55});
    peer.vanishAfterWrites(2);  // start and one data packet go out
    // 200 bytes would need four data packets. The third write overall is refused, and the tunnel
    // must give up there without sending the rest or a run request.
    EXPECT_FALSE(normal.writeExtFlash(0, ramp(200)));
    EXPECT_EQ(peer.packets().size(), 2u);
}

}  // namespace
