/*
 * Runs FunControl's chip actions against a simulated programmer and chip and compares three views
 * of each run: the simulator's state, the log lines the user sees and the OperationResult that is
 * kept. A test prepares the simulator or queues a dialog answer, starts the action through the
 * bench's run helper, which waits for it to end, and only then looks at the outcome. Long reads
 * are also followed through their chunks, progress steps and data callback. Expected line counts
 * are written as sums, header lines plus dump rows plus decoded fields.
 */
#include "ops_bench.h"

#include "chip/fun_control.h"
#include "vkr386x/chip_type.h"
#include "vkr386x/vkr386x.h"

namespace {

using Json = nlohmann::ordered_json;

struct FunControlBench : OpsBench {
    explicit FunControlBench(sim::SimOptions options = {}) : OpsBench(options)
    {
        // The chip type is looked up with the same model index the simulator was created with, so
        // both sides agree on the chip. The index must lie within the vkr386x_types table.
        chip.setChip(vkr386x_types()[static_cast<std::size_t>(options.chip_model)]);
    }
    // Starts an action and blocks until it has ended. The wait matters because the work is done on
    // another thread; without it a test would read the log and state while they still change. It
    // also keeps locals that the action captured by reference alive for long enough.
    template <typename F>
    void run(F action)
    {
        action(ctrl);
        ctrl.wait();
        EXPECT_FALSE(ctrl.isBusy());
    }

    // The outcome the last action kept; a failed expectation without one.
    OperationResult result() const
    {
        const std::optional<OperationResult> last = ctrl.lastResult();
        EXPECT_TRUE(last.has_value());
        // Falling back to a default result lets the test go on and report its other mismatches
        // instead of reading an empty optional.
        return last.value_or(OperationResult{});
    }

    Vkr386x chip;
    // Declared after chip, which it is given here, so it is built later and destroyed earlier; the
    // remaining arguments belong to the base class and already exist.
    FunControl ctrl{kestrel, chip, monitor, log, language, view};
};

TEST(FunControl, LockAndUnlockSetTheChipCheck)
{
    FunControlBench bench;
    bench.run([](FunControl &c) { c.lock(); });
    // Locking clears the check flag and unlocking sets it, so the lock action reports check_flag 0
    // and unlock reports 1.
    EXPECT_FALSE(bench.state().chip_check);
    EXPECT_EQ(bench.result().data, (Json{{"check_flag", 0}}));
    bench.run([](FunControl &c) { c.unlock(); });
    EXPECT_TRUE(bench.state().chip_check);
    EXPECT_TRUE(bench.result().ok);
    EXPECT_EQ(bench.result().data, (Json{{"check_flag", 1}}));
    const QStringList lines = bench.view.logLines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("1. Set the lock chip connection check"));
    EXPECT_EQ(lines[2], QStringLiteral("1. Set the unlock chip connection check"));
    EXPECT_TRUE(bench.view.logHtml()[0].contains(QStringLiteral("<font color=#0000ff size=4>Set the lock")));
}

TEST(FunControl, ResetAndErase)
{
    FunControlBench bench;
    // Known bytes are put into the flash so that an erase, or its absence, can be seen afterwards.
    bench.prog.edit([](sim::SimState &s) { s.chip.writeFlash(0, pattern(64)); });
    bench.run([](FunControl &c) { c.resetChip(); });
    EXPECT_EQ(bench.state().chip.resetCount(), 1);

    // The answer has to be queued before the action starts, because eraseChip asks its question
    // during the run.
    bench.view.answerNext(false);
    bench.run([](FunControl &c) { c.eraseChip(); });
    EXPECT_EQ(bench.view.messages().back().title, QStringLiteral("Erase Chip"));
    EXPECT_EQ(RecordingView::plainText(bench.view.messages().back().text),
              QStringLiteral("Do you want to erase all chip program areas?"));
    const sim::SimState before = bench.state();
    EXPECT_EQ(Bytes(before.chip.flash().begin(), before.chip.flash().begin() + 64), pattern(64));
    // No erase ran: the reset's outcome is gone with the request.
    EXPECT_FALSE(bench.ctrl.lastResult().has_value());

    bench.view.answerNext(true);
    bench.run([](FunControl &c) { c.eraseChip(); });
    const sim::SimState s = bench.state();
    EXPECT_EQ(Bytes(s.chip.flash().begin(), s.chip.flash().begin() + 64), Bytes(64, 0xFF));
    const QStringList lines = bench.view.logLines();
    // Two lines come from the reset and two from the confirmed erase; the declined request logged
    // nothing, so the erase heading is at index 2.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], QStringLiteral("1. Erase all chip program areas"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral(": => Success!")));
    EXPECT_TRUE(bench.result().ok);
}

TEST(FunControl, EfuseDump)
{
    FunControlBench bench;
    bench.run([](FunControl &c) { c.readEfuse(); });
    const sim::SimState s = bench.state();
    const QStringList lines = bench.view.logLines();
    // A heading and a result line come first, then 128 bytes at 16 per row make 8 rows. The last
    // row, at index 9, therefore starts at offset 0x70.
    ASSERT_EQ(lines.size(), 2 + 8);
    EXPECT_EQ(lines[0], QStringLiteral("1. Read chip eFuse data"));
    EXPECT_EQ(lines[2], QStringLiteral(": => 00: ") + spacedHex(Bytes(s.chip.efuse().begin(), s.chip.efuse().begin() + 16)));
    EXPECT_TRUE(lines[9].startsWith(QStringLiteral(": => 70: ")));
    EXPECT_EQ(bench.result().data,
              (Json{{"address", 0}, {"size", 128}, {"data", hexString(Bytes(s.chip.efuse().begin(), s.chip.efuse().begin() + 128))}}));
}

TEST(FunControl, ChipInfoPerFlashMode)
{
    const struct {
        int model;
        const char *chip;
        const char *program;
        std::uint32_t program_size;
    } cases[] = {
        {0, "VKR38xx 256K", "0x3F000 (252 KB)", 0x3F000},
        {1, "VKR38xx 512K", "0x7F000 (508 KB)", 0x7F000},
        {2, "VKR38xx 1M", "0xFF000 (1020 KB)", 0xFF000},
    };
    for (const auto &c : cases) {
        sim::SimOptions options;
        options.chip_model = c.model;
        // The model is fixed when the bench is built, so each case needs a bench of its own.
        FunControlBench bench(options);
        bench.run([](FunControl &f) { f.readChipInfo(); });
        const QStringList lines = bench.view.logLines();
        ASSERT_EQ(lines.size(), 5) << c.model;
        EXPECT_EQ(lines[0], QStringLiteral("1. Read Chip Info"));
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral(": => Success!")));
        EXPECT_EQ(lines.mid(2), (QStringList{QStringLiteral(": => Chip: ") + c.chip,
                                             QStringLiteral(": => Program area: ") + c.program,
                                             QStringLiteral(": => INFO area: 0x1000 (4 KB)")}))
            << c.model;
        EXPECT_EQ(bench.result().data, (Json{{"mode", c.model}, {"chip", c.chip}, {"flash_size", c.program_size},
                                             {"info_size", 0x1000}}))
            << c.model;
    }
}

TEST(FunControl, ChipInfoOfAnUnknownFlashModeShowsTheRawMode)
{
    FunControlBench bench;
    // Mode 7 matches no known flash size. The read itself still succeeds, so the result is ok, but
    // it carries just the raw mode and no sizes.
    bench.prog.edit([](sim::SimState &s) { s.chip.setFlashMode(0x07); });
    bench.run([](FunControl &f) { f.readChipInfo(); });
    const QStringList lines = bench.view.logLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral(": => Success!")));
    EXPECT_EQ(lines.mid(2), (QStringList{QStringLiteral(": => Chip: 0x07"), QStringLiteral(": => Program area: ?"),
                                         QStringLiteral(": => INFO area: ?")}));
    EXPECT_TRUE(bench.result().ok);
    EXPECT_EQ(bench.result().data, (Json{{"mode", 7}}));
}

TEST(FunControl, ReadInfoDecodesTheFactoryTestBlock)
{
    FunControlBench bench;
    bench.run([](FunControl &c) { c.readChipFlash(QStringLiteral("Read INFO"), 16, 240, 1, true); });
    const QStringList lines = bench.view.logLines();
    // Three header lines, 240 / 16 = 15 dump rows, then a separator and seven decoded lines. The
    // decoded part thus starts at index 3 + 15 = 18.
    ASSERT_EQ(lines.size(), 3 + 15 + 8);
    EXPECT_EQ(lines[0], QStringLiteral("1. Read INFO (INFO area)"));
    EXPECT_EQ(lines[1], QStringLiteral(": => Address: 0x10 - Size: 0xF0"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral(": => 000010: ")));
    EXPECT_EQ(lines.mid(18), (QStringList{
                                 QString(60, QLatin1Char('=')),
                                 "CP_CHECKSUM: Success!",
                                 "UID: 38 60 21 07 15 42 00 9C 01",
                                 "CHIP_INFO: 0x21 (MPB, QFN32)",
                                 "CP_VERSION: 0x03",
                                 "FT_VERSION: 0x02",
                                 "FT_CHECKSUM: Success!",
                                 "MAC: 5C 38 60 00 12 34",
                             }));
    const Json data = bench.result().data;
    EXPECT_EQ(data["address"], 16);
    EXPECT_EQ(data["size"], 240);
    EXPECT_EQ(data["area"], "info");
    // Two hex digits per byte without spaces: 240 bytes give 480 characters.
    EXPECT_EQ(data["data"].get<std::string>().size(), 480u);
    EXPECT_EQ(data["factory_test"], (Json{{"cp_checksum", true}, {"uid", "38 60 21 07 15 42 00 9C 01"},
                                          {"chip_info", 0x21}, {"mp", "MPB"}, {"package", "QFN32"},
                                          {"cp_version", 3}, {"ft_version", 2}, {"ft_checksum", true},
                                          {"mac", "5C 38 60 00 12 34"}}));
}

TEST(FunControl, DecodeSkipsTheHalfWhoseChecksumFails)
{
    FunControlBench bench;
    bench.prog.edit([](sim::SimState &s) {
        s.chip.setFactoryBlock({1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x07, 1, 1, {1, 2, 3, 4, 5, 6});
        // Byte 40 is about to be overwritten with 0, so it must not be 0 already, or the checksum
        // would still hold and the test would prove nothing. A failed ASSERT here leaves just the
        // lambda, not the test.
        ASSERT_NE(s.chip.info()[40], 0);
        s.chip.writeInfo(40, {0x00});
    });
    bench.run([](FunControl &c) { c.readChipFlash(QString(), 0, 256, 1, true); });
    const QStringList lines = bench.view.logLines();
    ASSERT_EQ(lines.size(), 3 + 16 + 4);
    EXPECT_EQ(lines[0], QStringLiteral("1. Read Chip (INFO area)"));
    // With the first checksum wrong, the UID, chip info and version lines are left out of both the
    // log and the result, while the second half is still shown in full.
    EXPECT_EQ(lines.mid(19), (QStringList{QString(60, QLatin1Char('=')), "CP_CHECKSUM: Failure!",
                                          "FT_CHECKSUM: Success!", "MAC: 01 02 03 04 05 06"}));
    EXPECT_EQ(bench.result().data["factory_test"],
              (Json{{"cp_checksum", false}, {"ft_checksum", true}, {"mac", "01 02 03 04 05 06"}}));

    // A CHIP_INFO byte whose package index is outside the list names no package.
    bench.prog.edit([](sim::SimState &s) { s.chip.setFactoryBlock({1, 2, 3, 4, 5, 6, 7, 8, 9}, 0x07, 1, 1, {}); });
    bench.run([](FunControl &c) { c.readChipFlash(QString(), 0, 256, 1, true); });
    // 0x07 has zero in its top three bits, which gives MPA, and the parentheses then hold no comma
    // and no package.
    EXPECT_TRUE(bench.view.logLines().contains(QStringLiteral("CHIP_INFO: 0x07 (MPA)")));
}

TEST(FunControl, ReadMacOfTheInfoAreaIsTooSmallToDecode)
{
    FunControlBench bench;
    // This read starts at 256, just past the block's last byte 255, so the decode was requested
    // but there is nothing to decode and no separator is logged.
    bench.run([](FunControl &c) { c.readChipFlash(QStringLiteral("Read MAC"), 256, 32, 1, true); });
    const QStringList lines = bench.view.logLines();
    ASSERT_EQ(lines.size(), 3 + 2);
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral(": => 000100: ")));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral(": => 000110: ")));
    EXPECT_FALSE(bench.result().data.contains("factory_test"));
}

TEST(FunControl, LongReadComesInChunksAndReachesTheCallback)
{
    FunControlBench bench;
    const Bytes program = pattern(2500, 7);
    bench.prog.edit([&](sim::SimState &s) { s.chip.writeFlash(0x1000, program); });
    Bytes received;
    std::thread::id callback_thread;
    bench.run([&](FunControl &c) {
        c.readChipFlash(QString(), 0x1000, 2500, 0, false, [&](const Bytes &bytes) {
            received = bytes;
            // The thread id is stored to show that the callback runs on the worker and not on the
            // caller's thread; callers that touch their own data in it must allow for that.
            callback_thread = std::this_thread::get_id();
        });
    });
    EXPECT_EQ(received, program);
    EXPECT_NE(callback_thread, std::this_thread::get_id());
    const QStringList lines = bench.view.logLines();
    // 2500 / 16 is 156.25, so there are 157 rows. The last one starts 156 * 16 = 0x9C0 bytes in,
    // at address 0x19C0.
    ASSERT_EQ(lines.size(), 3 + 157);
    EXPECT_EQ(lines[0], QStringLiteral("1. Read Chip (Program area)"));
    EXPECT_EQ(lines[1], QStringLiteral(": => Address: 0x1000 - Size: 0x9C4"));
    EXPECT_TRUE(lines.last().startsWith(QStringLiteral(": => 0019C0: ")));
    EXPECT_EQ(bench.result().data["data"], hexString(program));
    // One progress step per chunk.
    EXPECT_EQ(bench.view.progress(), (std::vector<std::pair<int, int>>{{2500, 1024}, {2500, 2048}, {2500, 2500}}));
}

TEST(FunControl, FailedChunkEndsTheReadWithoutDataOrCallback)
{
    FunControlBench bench;
    // 2500 bytes take three chunks, so a fault during the read must also discard what arrived
    // before it: no dump rows, no data member and no callback with partial bytes.
    bench.prog.addFault(failCommand(READ_DATA_START_CMD, 2));
    bool called = false;
    bench.run([&](FunControl &c) { c.readChipFlash(QString(), 0, 2500, 0, false, [&](const Bytes &) { called = true; }); });
    EXPECT_FALSE(called);
    const QStringList lines = bench.view.logLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral(": => Failure!")));
    // The monitor must be resumed once on the failure path as well, or it would stay suspended
    // after the error.
    EXPECT_EQ(bench.monitor.continues(), 1);
    EXPECT_FALSE(bench.result().ok);
    EXPECT_FALSE(bench.result().data.contains("data"));
}

}  // namespace
