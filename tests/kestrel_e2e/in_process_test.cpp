/*
 * Runs the programmer's control classes against a simulated device in the same process, once with
 * a time scale of 0 and once with 1. Tests send commands through normal, dld and chip, then
 * compare the replies with the simulator's own state, which they read through snapshots and
 * prepare through prog.edit. Projects are either stored first and programmed from the store, or
 * sent straight from the PC. Both ways follow a fixed sequence of start, program data, MAC, triad,
 * encryption and finish, leaving out what the options do not select.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "kestrel_e2e/e2e_support.h"
#include "sim/sim_backend.h"
#include "sim/sim_programmer.h"

namespace {

using Clock = std::chrono::steady_clock;

// The two ranges, 0x0000 to 0x17FF and 0x10000 to 0x109FF, leave a gap between them, and the
// different sizes and seeds make swapped programs show up. Several tests rely on these sizes for
// their expected positions.
const std::vector<TestProgram> PROGRAMS{{0x000000, pattern(0x1800, 3)}, {0x010000, pattern(0x0A00, 9)}};

sim::SimOptions atTimeScale(double scale)
{
    sim::SimOptions options;
    options.time_scale = scale;
    return options;
}

// Every operation runs against answers at once and against device time.
class SimTest : public ::testing::TestWithParam<double> {
protected:
    // A fatal failure here keeps the test body from running, so the tests can assume an open link.
    void SetUp() override { ASSERT_EQ(ctrl.kestrel.findAndOpen(), OPEN_SUCCESS); }

    // Returns a snapshot by value, so it shows the moment of the call and has to be taken again
    // after further commands.
    sim::SimState state() const { return prog.snapshot(); }
    Bytes chipFlash(std::uint32_t address, std::size_t size) const
    {
        // Both iterators must come from one snapshot. Calling state() for each would pair
        // iterators of two different objects.
        const sim::SimState s = state();
        return Bytes(s.chip.flash().begin() + address, s.chip.flash().begin() + address + size);
    }
    Bytes chipInfo(std::uint32_t address, std::size_t size) const
    {
        const sim::SimState s = state();
        return Bytes(s.chip.info().begin() + address, s.chip.info().begin() + address + size);
    }

    // Declaration order matters: prog is built before ctrl, whose backend is made from it, and is
    // destroyed after it. The references below point into ctrl and so come last.
    sim::SimProgrammer prog{atTimeScale(GetParam())};
    Kestrel2Control ctrl{std::make_shared<sim::SimBackend>(prog)};
    Kestrel2Normal &normal = ctrl.normal;
    Kestrel2Download &dld = ctrl.dld;
    Kestrel2DownloadChip &chip = ctrl.dld_chip;
};

// --- general commands -------------------------------------------------------------

TEST_P(SimTest, LinkCheckReportsVersionsChipAndCurrent)
{
    const auto r = normal.checkKestrel({0x95});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->hw, 2);
    EXPECT_EQ(r->fw, 10);
    EXPECT_EQ(r->chips, (std::vector<int>{3860, 3810}));
    EXPECT_EQ(r->chip_state, 1);
    EXPECT_GT(r->load_current, 0.0);
    EXPECT_EQ(state().link_request, 0x95);

    // Detaching the chip behind the link's back shows that chip_state is taken anew by each check
    // and not remembered from the first one.
    prog.edit([](sim::SimState &s) { s.chip_attached = false; });
    EXPECT_EQ(normal.checkKestrel()->chip_state, 0);
}

TEST_P(SimTest, ExternalFlashWriteReadErase)
{
    const Bytes data = pattern(300, 5);
    ASSERT_TRUE(normal.writeExtFlash(0x2000, data));
    EXPECT_EQ(normal.readExtFlash(0x2000, 300), data);
    // Reading the simulator's memory directly as well catches a write and a read that are wrong in
    // the same way and would cancel out. The 300 bytes also cross a 256-byte boundary, at 0x2100.
    EXPECT_EQ(state().ext_flash.read(0x2000, 300), data);
    ASSERT_TRUE(normal.eraseExtFlash(0x2000, 1));
    EXPECT_EQ(normal.readExtFlash(0x2000, 300), Bytes(300, 0xFF));

    // This address lies 8 MiB up, far from the block used above, so the full erase has to reach
    // well beyond the start of the flash.
    ASSERT_TRUE(normal.writeExtFlash(0x800000, data));
    ASSERT_TRUE(normal.eraseExtFlashAll());
    EXPECT_EQ(normal.readExtFlash(0x800000, 300), Bytes(300, 0xFF));
}

TEST_P(SimTest, ChipFunctionsReachTheChipModel)
{
    const auto info = normal.readChipInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, state().chip.chipInfo());

    // The last argument picks the memory: 1 is compared with the info area here, and 0 reads the
    // main flash below.
    const auto page = normal.readChipFlash(0, 256, 1);
    ASSERT_TRUE(page);
    EXPECT_EQ(*page, chipInfo(0, 256));
    EXPECT_EQ(normal.readChipEfuse(0, 16), state().chip.readEfuse(0, 16));

    // The bytes are placed straight into the chip model, so the read is checked without relying on
    // a write command. They also give the erase something to clear.
    prog.edit([](sim::SimState &s) { s.chip.writeFlash(0x100, {1, 2, 3}); });
    EXPECT_EQ(normal.readChipFlash(0x100, 3, 0), (Bytes{1, 2, 3}));
    ASSERT_TRUE(normal.setEraseChip(10000));
    EXPECT_EQ(normal.readChipFlash(0x100, 3, 0), (Bytes{0xFF, 0xFF, 0xFF}));

    ASSERT_TRUE(normal.setResetChip(1));
    EXPECT_EQ(state().chip.resetCount(), 1);
    EXPECT_TRUE(normal.setConnectChipCheck(0));
    EXPECT_TRUE(normal.setConnectChipCheck(1));
}

TEST_P(SimTest, PassThroughAndIoControl)
{
    // The simulated buses hand back what was written: SPI returns the bytes sent, TWI returns
    // those written to the same address, and UART returns those sent before.
    EXPECT_EQ(normal.spiWriteRead({0xA5, 0x5A}, 2), (Bytes{0xA5, 0x5A}));
    ASSERT_TRUE(normal.twiWrite(0x50, {7, 8, 9}));
    EXPECT_EQ(normal.twiRead(0x50, 3), (Bytes{7, 8, 9}));
    ASSERT_TRUE(normal.twiSpeed(400));
    EXPECT_EQ(state().io.twi_speed_khz, 400u);
    ASSERT_TRUE(normal.uartWrite({0x31, 0x32}, 1));
    EXPECT_EQ(normal.uartRead(2, 50), (Bytes{0x31, 0x32}));

    ASSERT_TRUE(normal.setPowVddOutputVol(3));
    ASSERT_TRUE(normal.setPowVddOutput(true));
    ASSERT_TRUE(normal.setHightPowOutput(true));
    EXPECT_EQ(state().io.vdd_level, 3);
    EXPECT_TRUE(state().io.vdd_on);
    EXPECT_TRUE(state().io.high_power_on);

    // The counters are compared with an earlier reading, not with fixed numbers, because only the
    // change matters: one trigger must add exactly one rising and one falling edge.
    const auto before = normal.getExtInterrupt();
    ASSERT_TRUE(before);
    ASSERT_TRUE(normal.setTrig(0, 100));
    const auto after = normal.getExtInterrupt();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->rising, before->rising + 1);
    EXPECT_EQ(after->falling, before->falling + 1);

    const auto vout = normal.getOutputVoltage();
    ASSERT_TRUE(vout);
    EXPECT_GT(*vout, 1.0);
    EXPECT_LT(*vout, 6.6);
    EXPECT_TRUE(normal.getLoadElectricity());
    EXPECT_TRUE(normal.getAdcVoltage());
    EXPECT_TRUE(normal.setBeepOutputRun(2, 50, 50));
}

TEST_P(SimTest, SelfTestReportsEachSelectedTest)
{
    // Bit 2 makes test number 2 fail. The mask 0x87 selects bits 0, 1, 2 and 7, yet three reports
    // are expected, so bit 7 adds none. The last report is then {2, 0xAA}, which the verdict
    // rejects because it accepts only 0x55.
    prog.edit([](sim::SimState &s) { s.self_test_failures = 0x04; });
    std::vector<Bytes> seen;
    const auto verdict = [&](const Bytes &d) {
        seen.push_back(d);
        return d.size() >= 2 && d[1] == 0x55;
    };
    EXPECT_FALSE(normal.doKestrelSelfTest(0x87, verdict));
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2], (Bytes{2, 0xAA}));
    seen.clear();
    // Mask 0x03 leaves out the failing test, so the same device now passes with two reports.
    EXPECT_TRUE(normal.doKestrelSelfTest(0x03, verdict));
    EXPECT_EQ(seen.size(), 2u);
}

// --- storing projects ------------------------------------------------------------------

TEST_P(SimTest, StoresAProjectWithItsSettings)
{
    const Bytes cfg = optionConfig(OPT_MAC | OPT_ENCRYPT);
    const Bytes mac = macBlock(1, 0x100, {0x00, 0x11, 0x22, 0x33, 0x44, 0xFE}, true, 3, 5, 1);
    const Bytes enc = encryptBlock(pattern(16, 1), pattern(8, 2), 0x1000, 0x07);
    const Bytes psw{'s', 'e', 'c', 'r', 'e', 't', 0, 0};
    // Collects the position given by each progress call, to check how the data is split into
    // blocks.
    std::vector<std::size_t> acked;
    const auto check = dld.startDldProjectToKestrel(projectName("alpha"), programTable(PROGRAMS));
    ASSERT_TRUE(check.ok);
    EXPECT_FALSE(check.already_stored);
    ASSERT_TRUE(dld.eraseKestrelDldProjectArea());
    ASSERT_TRUE(dld.dldProjectToKestrel(programDatas(PROGRAMS),
                                        [&](int, std::size_t, std::size_t pos) { acked.push_back(pos); }));
    ASSERT_TRUE(dld.dldProjectToKestrelOver(cfg));
    ASSERT_TRUE(dld.setProjectOffline(0, 25, psw));
    ASSERT_TRUE(dld.dldProjectMacToKestrel(mac));
    ASSERT_TRUE(dld.dldProjectEncryptToKestrel(enc));
    // The first program has 6144 bytes and takes two blocks, 4154 and then the remaining 1990.
    // Positions start again at 0 for the second program, whose 2560 bytes fit in one block.
    EXPECT_EQ(acked, (std::vector<std::size_t>{0, 4154, 6144, 0, 2560}));

    // The snapshot needs a name because p points into its store. A temporary would be gone before
    // the checks that follow.
    const auto s = state();
    const sim::StoredProject *p = s.store.find(0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->image.name, projectName("alpha"));
    EXPECT_EQ(p->data, programDatas(PROGRAMS));
    EXPECT_EQ(p->option_config, cfg);
    EXPECT_EQ(p->offline_total, 25u);
    EXPECT_EQ(p->offline_password, psw);
    EXPECT_EQ(p->mac, mac);
    EXPECT_EQ(p->encryption, enc);

    // read back through the commands
    EXPECT_EQ(dld.getProjectMacFromKestrel(), mac);
    // Only the last byte moves, from 0xFE to 0xFF with step 1. The value stays just below the
    // point where a carry would be needed.
    ASSERT_TRUE(dld.setProjectMacIncrease());
    EXPECT_EQ(dld.getProjectMacFromKestrel(),
              macBlock(1, 0x100, {0x00, 0x11, 0x22, 0x33, 0x44, 0xFF}, true, 3, 5, 1));
    const auto offline = dld.getProjectOffline(0);
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->total, 25u);
    EXPECT_EQ(offline->used, 0u);
    EXPECT_TRUE(dld.getProjectEncryptFromKestrel());

    // the same image again is recognised
    const auto again = dld.startDldProjectToKestrel(projectName("alpha"), programTable(PROGRAMS));
    // The start call carries just the name and the program table, so the MAC increment made above
    // does not stop the match.
    ASSERT_TRUE(again.ok);
    EXPECT_TRUE(again.already_stored);
}

TEST_P(SimTest, SelectsAndDeletesStoredProjects)
{
    ASSERT_TRUE(storeProject(ctrl, "first", {PROGRAMS[0]}, optionConfig(0)));
    const int first = state().store.current();
    ASSERT_TRUE(storeProject(ctrl, "second", {PROGRAMS[1]}, optionConfig(0)));
    const int second = state().store.current();
    // The steps below can tell the projects apart only if their numbers differ, so equal numbers
    // end the test here.
    ASSERT_NE(first, second);

    ASSERT_TRUE(dld.setKestrelToNumberProject(first));
    EXPECT_EQ(state().store.current(), first);
    ASSERT_TRUE(dld.setKestrelToNameProject("second"));
    EXPECT_EQ(state().store.current(), second);
    EXPECT_FALSE(dld.setKestrelToNameProject("missing"));

    // The result tells whether something was deleted: 1 the first time, 0 once the project is
    // gone. Number 0 then removes the remaining project, which leaves the store empty.
    EXPECT_EQ(dld.deleteKestrelProject(first), 1);
    EXPECT_EQ(dld.deleteKestrelProject(first), 0);
    EXPECT_EQ(dld.deleteKestrelProject(0), 1);
    EXPECT_TRUE(state().store.projects().empty());
}

TEST_P(SimTest, TriadStoreRoundTrip)
{
    // Each record gets its own seed, so the checks below can tell which one is current.
    std::vector<Bytes> records;
    for (std::uint8_t i = 0; i < 5; ++i)
        records.push_back(triadRecord(i));
    ASSERT_TRUE(dld.initKestrelTriadConfigSave());
    ASSERT_TRUE(dld.saveTriadConfigDatasToKestrel(records));
    ASSERT_TRUE(dld.saveTriadConfigImageToKestrel());
    const auto counts = dld.readKestrelTriadNumImage();
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->stored, 5u);
    EXPECT_EQ(counts->max, state().triads.max());
    EXPECT_EQ(dld.getKestrelCurrentTriadConfig(), records[0]);

    // Using a record takes it off the front: record 1 becomes current and the stored count drops
    // from 5 to 4.
    ASSERT_TRUE(dld.setUsedOnceKestrelTriadConfig());
    EXPECT_EQ(dld.getKestrelCurrentTriadConfig(), records[1]);
    EXPECT_EQ(dld.readKestrelTriadNumImage()->stored, 4u);
    ASSERT_TRUE(dld.setDelKestrelAllTriadConfig());
    EXPECT_EQ(dld.readKestrelTriadNumImage()->stored, 0u);
    EXPECT_TRUE(dld.setEraseKestrelTriadConfigArea(100000));
}

// --- programming the chip ------------------------------------------------------------------

TEST_P(SimTest, ProgramsTheChipFromTheStore)
{
    const Bytes mac_value{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    prog.edit([](sim::SimState &s) { s.triads.preset({triadRecord(1), triadRecord(2)}); });
    // Selection 0x003 sets bits 0 and 1, so two records are needed, which matches the two preset
    // above. The MAC and encryption blocks follow afterwards because storeProject sends only the
    // programs and the option bytes.
    ASSERT_TRUE(storeProject(ctrl, "store", PROGRAMS, optionConfig(OPT_MAC | OPT_TRIAD | OPT_ENCRYPT, 0, 0x003)));
    ASSERT_TRUE(dld.dldProjectMacToKestrel(macBlock(1, 0x100, mac_value, true, 5, 5, 1)));
    ASSERT_TRUE(dld.dldProjectEncryptToKestrel(encryptBlock(pattern(16, 4), pattern(8, 5), 0, 0x01)));

    const auto start = chip.startProjectToChipFromKestrel();
    ASSERT_TRUE(start.ok);
    EXPECT_EQ(start.verdicts, (std::vector<bool>{true, true, true}));

    // Progress is polled, and each report names a program, its size and the position reached.
    // Completion is therefore kept for each program, and the deadline keeps a stalled transfer
    // from looping forever.
    std::vector<bool> done(PROGRAMS.size(), false);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (!(done[0] && done[1]) && Clock::now() < deadline) {
        const auto r = chip.dldProjectToChipFromKestrel(100);
        ASSERT_TRUE(r);
        // Guards the indexing of PROGRAMS and done just below.
        ASSERT_LT(r->index, 2);
        EXPECT_EQ(r->size, PROGRAMS[r->index].data.size());
        if (r->position == r->size)
            done[r->index] = true;
    }
    // The loop also ends at the deadline, so this check separates a finished transfer from a
    // timeout.
    ASSERT_TRUE(done[0] && done[1]);

    const auto mac = chip.dldMacToChipFromKestrel();
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->area, 1);
    EXPECT_EQ(mac->address, 0x100u);
    EXPECT_EQ(mac->data, mac_value);
    const auto triad = chip.dldTriadConfigToChipFromKestrel();
    EXPECT_TRUE(triad.ok);
    EXPECT_EQ(triad.selection, 0x003);
    EXPECT_EQ(triad.outcome, TRIAD_WRITE_DONE);
    EXPECT_TRUE(chip.dldEncryptToChipFromKestrel());
    EXPECT_TRUE(chip.dldToChipOverFromKestrel());

    EXPECT_EQ(chipFlash(0, PROGRAMS[0].data.size()), PROGRAMS[0].data);
    EXPECT_EQ(chipFlash(0x10000, PROGRAMS[1].data.size()), PROGRAMS[1].data);
    EXPECT_EQ(chipInfo(0x100, 6), mac_value);
    EXPECT_EQ(chipInfo(0x0C01, 26), triadRecord(1));
    // Records lie 26 bytes apart from 0x0C01, so selection bit 1 lands at 0x0C1B.
    EXPECT_EQ(chipInfo(0x0C01 + 26, 26), triadRecord(2));
    EXPECT_TRUE(state().chip.isEncrypted());
    // The block carries the AES key reversed, so a match with the plain pattern shows that its
    // order was restored on the way to the chip.
    EXPECT_EQ(state().chip.encryption().aes_key, pattern(16, 4));
    // the stored MAC moved on for the next chip
    EXPECT_EQ(dld.getProjectMacFromKestrel(), macBlock(1, 0x100, {0x00, 0x11, 0x22, 0x33, 0x44, 0x56}, true, 5, 5, 1));
}

TEST_P(SimTest, ProgramsTheChipFromThePc)
{
    const Bytes mac_value{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01};
    const Bytes cfg = optionConfig(OPT_FULL_ERASE | OPT_MAC | OPT_TRIAD | OPT_ENCRYPT | OPT_RESET, 0, 0x100);
    prog.edit([](sim::SimState &s) {
        s.triads.preset({triadRecord(7)});
        // This address is outside both programs, so only the full erase can turn these two bytes
        // back to 0xFF.
        s.chip.writeFlash(0x30000, {0x12, 0x34});
    });
    // The MAC and encryption blocks are handed over before the start. The later calls without a
    // block then carry out the writes, after the program data.
    ASSERT_TRUE(chip.dldMacToChipFromPc(macBlock(1, 0x200, mac_value)));
    ASSERT_TRUE(chip.dldEncryptToChipFromPc(encryptBlock(pattern(16, 6), pattern(8, 7), 0x800, 0x03)));
    const auto start = chip.startProjectToChip(programTable(PROGRAMS), cfg);
    ASSERT_TRUE(start.ok);
    EXPECT_EQ(start.verdicts, (std::vector<bool>{true, true, true}));
    std::size_t last_position = 0;
    ASSERT_TRUE(chip.dldProjectToChipFronPc(programDatas(PROGRAMS),
                                            [&](int, std::size_t, std::size_t pos) { last_position = pos; }));
    // The callback overwrites its value each time, so what remains is the end of the second
    // program, 2560.
    EXPECT_EQ(last_position, PROGRAMS[1].data.size());
    EXPECT_TRUE(chip.dldMacToChipFromPc());
    const auto triad = chip.dldTriadConfigToChipFromPc();
    EXPECT_TRUE(triad.ok);
    EXPECT_EQ(triad.selection, 0x100);
    EXPECT_EQ(triad.outcome, TRIAD_WRITE_DONE);
    EXPECT_TRUE(chip.dldEncryptToChipFromPc());
    EXPECT_TRUE(chip.dldToChipOverFromPc());

    EXPECT_EQ(chipFlash(0, PROGRAMS[0].data.size()), PROGRAMS[0].data);
    EXPECT_EQ(chipFlash(0x10000, PROGRAMS[1].data.size()), PROGRAMS[1].data);
    EXPECT_EQ(chipFlash(0x30000, 2), (Bytes{0xFF, 0xFF}));  // full erase
    EXPECT_EQ(chipInfo(0x200, 6), mac_value);
    // Selection 0x100 is bit 8, so the single record goes to 0x0C01 + 8 * 26 = 0x0CD1.
    EXPECT_EQ(chipInfo(0x0C01 + 8 * 26, 26), triadRecord(7));
    EXPECT_EQ(state().chip.encryption().offset, 0x800u);
    EXPECT_EQ(state().chip.resetCount(), 1);
}

TEST_P(SimTest, PcDownloadWithoutProgramsWritesOnlyTheMac)
{
    const Bytes mac_value{1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(chip.dldMacToChipFromPc(macBlock(1, 0x300, mac_value)));
    // This start call takes the place of the one with a program table, and no program data follows
    // it. The MAC must already have been handed over, as above.
    ASSERT_TRUE(chip.startProgramToChipNoPg(optionConfig(OPT_MAC)));
    ASSERT_TRUE(chip.dldMacToChipFromPc());
    ASSERT_TRUE(chip.dldToChipOverFromPc());
    EXPECT_EQ(chipInfo(0x300, 6), mac_value);
}

TEST_P(SimTest, TriadLackIsReported)
{
    // Selection 0x007 asks for three records while this test presets none. The start still
    // succeeds, and the shortage shows only at the triad step.
    ASSERT_TRUE(chip.startProjectToChip(programTable({PROGRAMS[0]}), optionConfig(OPT_TRIAD, 0, 0x007)).ok);
    ASSERT_TRUE(chip.dldProjectToChipFronPc({PROGRAMS[0].data}));
    const auto triad = chip.dldTriadConfigToChipFromPc();
    EXPECT_EQ(triad.selection, 0x007);
    EXPECT_EQ(triad.outcome, TRIAD_STORE_LACK);
}

TEST_P(SimTest, ProgramThatDoesNotFitFailsTheProjectCheck)
{
    // The flash size is also the first address past its end, so not even one byte of this program
    // would fit.
    const std::uint32_t beyond = state().chip.flashSize();
    const auto start = chip.startProjectToChip(programTable({{beyond, pattern(256, 1)}}), optionConfig(0));
    EXPECT_FALSE(start.ok);
    // An empty list would make the index below invalid, so the test stops here in that case.
    ASSERT_FALSE(start.verdicts.empty());
    EXPECT_FALSE(start.verdicts[0]);
}

TEST_P(SimTest, AutomaticOfflineProgrammingUsesOneCount)
{
    ASSERT_TRUE(storeProject(ctrl, "offline", PROGRAMS, optionConfig(0)));
    // The limit of 2 is more than one run needs, so the used count of 1 below shows that a run
    // takes a single count and not the whole allowance.
    ASSERT_TRUE(dld.setProjectOffline(0, 2, Bytes(8, '1')));
    ASSERT_TRUE(chip.setAutoDownload(AUTO_DLD_WITH_COUNT));
    // Keeps just the latest progress pair, which has to be (100, 100) once the run is done.
    std::pair<int, int> last{};
    EXPECT_EQ(chip.checkAutoDownloadResult([&](int m, int v) { last = {m, v}; }, 2), AutoDownloadResult::Done);
    EXPECT_EQ(last, std::make_pair(100, 100));
    EXPECT_EQ(state().auto_downloads, 1);
    EXPECT_EQ(dld.getProjectOffline(0)->used, 1u);
    EXPECT_EQ(chipFlash(0x10000, PROGRAMS[1].data.size()), PROGRAMS[1].data);
}

INSTANTIATE_TEST_SUITE_P(TimeScale, SimTest, ::testing::Values(0.0, 1.0),
                         [](const ::testing::TestParamInfo<double> &info) {
                             // The exact comparison works because the parameter is the literal 0.0
                             // from the list. Test names must be unique, so a third time scale
                             // would need a name of its own here.
                             return info.param == 0.0 ? std::string("Instant") : std::string("DeviceTime");
                         });

}  // namespace
