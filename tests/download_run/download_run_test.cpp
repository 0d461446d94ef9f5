/*
 * Runs whole downloads against a simulated programmer and chip and compares what ends up in the
 * programmer's store, the chip's flash and info area, the log and the reported outcome. A test
 * fills the bench's project, may plant a fault in the simulator, lets the run work to its end and
 * then reads a copy of the simulator's state. The project outlives a single run, so a MAC advanced
 * by one run is what the next one sends; several tests rest on that. A callback in the bench
 * stands for saving the project and can refuse, which shows when the run saves the next MAC and
 * when it takes it back. The later tests add a recorder and a MAC pool to check the production
 * record and the verdict. Faults, recorders and pools have to be set before the run starts.
 */
#include "ops/ops_bench.h"

#include "chip/chip_dld_run.h"
#include "project/project.h"
#include "vkr386x/chip_type.h"

#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <limits>
#include <thread>

namespace {

// The last byte is 0xFE so that two steps cover both cases: the first gives 0xFF without a carry,
// the second wraps to 0x00 and carries 0x44 to 0x45.
const Bytes MAC_VALUE{0x00, 0x11, 0x22, 0x33, 0x44, 0xFE};
// MAC_VALUE after one passed run with the step of 1 that setMac() sets. Finding this in the
// project means the old value was spent.
const Bytes MAC_NEXT{0x00, 0x11, 0x22, 0x33, 0x44, 0xFF};
constexpr std::int64_t MAC_ADDRESS = 0x100;
constexpr std::uint16_t TRIAD_SLOTS = 0b101;  // slots 0 and 2
const Bytes AES_KEY = pattern(16, 0xA0);
const Bytes DEBUG_KEY = pattern(8, 0xD0);

// Polls from the calling thread about every 2 ms. The condition is tested before the clock, so one
// that already holds gives true even with a timeout of 0, and false means it still failed at a
// check past the deadline.
bool waitUntil(const std::function<bool()> &done, int timeout_ms = 3000)
{
    // The steady clock is used because a change of the system time must not shorten or stretch the
    // wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A program as a project file holds it: data without a file name.
Program dataProgram(std::int64_t addr, const Bytes &data)
{
    // The alignment of 4096 pads the data: 0x1800 bytes become 0x2000 and 0x300 become 0x1000.
    // Sizes in the log, in progress and in records are the padded ones, so tests compare contents
    // only over the original length.
    Program program({.addr = addr, .size = std::int64_t(data.size()), .data = data, .align = 4096});
    program.resetProgramCrc();
    return program;
}

Bytes slice(const Bytes &bytes, std::size_t at, std::size_t size)
{
    // Nothing checks the range: at + size must not exceed bytes.size(), or the iterators run past
    // the end.
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                 bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
}

Bytes triadRecord(std::uint8_t seed)
{
    // A full-length record whose content depends on the seed, so a test can tell which stored
    // record landed in which slot.
    return pattern(TRIAD_ONCE_SIZE, seed);
}

struct RunBench : OpsBench {
    explicit RunBench(sim::SimOptions options = {}) : OpsBench(std::move(options))
    {
        // These are EXPECT checks because GoogleTest's ASSERT macros return from the function,
        // which a constructor does not allow. The chip types have to be loaded before a name can
        // be picked from them, and the chip chosen before the project takes it.
        EXPECT_TRUE(chips.load(vkr386x_types()));
        EXPECT_TRUE(chips.setNameOfChip(chips.getChipNames().front()));
        EXPECT_TRUE(project.setChip(chips.chip_ctrl));
        EXPECT_TRUE(project.name.setName("Line A"));
        // Code 0 is the only one that counts as a good check; any other becomes a failed check
        // with its text looked up in the language table.
        view.setCheckMessages([this](int code) {
            return code == 0 ? ProjectCheckMessage{true, {}}
                             : ProjectCheckMessage{false, language.getStr(projectResultKey(code))};
        });
    }

    // As the run button does it: clear the log, start, and here wait for the end.
    void runOnce()
    {
        // Clearing here means that log checks after a second runOnce() see only the second run,
        // while downloadOvers() goes on collecting over both.
        view.setLogView(QString(), true);
        // A failed ASSERT leaves only this helper, not the test that called it; the checks that
        // follow in the test still execute.
        ASSERT_TRUE(run.start());
        // The run works on while the test's thread waits; project and simulator are compared only
        // after this returns.
        run.wait();
        EXPECT_FALSE(run.isBusy());
    }

    void addPrograms()
    {
        // Padded to 0x2000 bytes, the first program ends well below 0x4000, so the two do not
        // overlap.
        ASSERT_TRUE(project.program.addProgram(dataProgram(0x0000, program_a)).ok);
        ASSERT_TRUE(project.program.addProgram(dataProgram(0x4000, program_b)).ok);
    }

    void setMac()
    {
        Mac &mac = project.mac;
        mac.setSelect(true);
        mac.setEnable(true);
        ASSERT_TRUE(mac.setArea(INFO_AREA));
        ASSERT_TRUE(mac.setAddr(MAC_ADDRESS));
        ASSERT_TRUE(mac.setData(MAC_VALUE));
        // Auto add with start index 3 and step 1 counts in the bytes from index 3 on: 33 44 FE
        // becomes 33 44 FF, then 33 45 00. The first three bytes stay as they are.
        mac.setAdd(true);
        ASSERT_TRUE(mac.setSidx(3));
        ASSERT_TRUE(mac.setStep(1));
    }

    // Every option on: full erase, reset, MAC, triads, encryption, offline.
    void setEverything(int mode)
    {
        addPrograms();
        project.program.setParam({.er = true});
        project.rst.setEnable(true);
        setMac();
        project.triad.setSelect(true);
        project.triad.setEnable(true);
        project.triad.setSel(TRIAD_SLOTS);
        // Three records are in stock but only two slots are selected, so one is left over. That
        // lets a test see that records are taken in stock order and not by slot number.
        prog.edit([](sim::SimState &s) { s.triads.preset({triadRecord(1), triadRecord(2), triadRecord(3)}); });
        Encrypt &encrypt = project.encrypt;
        encrypt.setSelect(true);
        encrypt.setEnable(true);
        ASSERT_TRUE(encrypt.setKey(AES_KEY));
        ASSERT_TRUE(encrypt.setDkey(DEBUG_KEY));
        ASSERT_TRUE(encrypt.setOffset(0x20));
        encrypt.setSecEn(true);
        encrypt.setIgn(false);
        project.offline.setEnable(true);
        ASSERT_TRUE(project.offline.setKey("pw12"));
        ASSERT_TRUE(project.offline.setTimes(5));
        // The mode comes from the caller because the same full project is run through the store,
        // to the store only, and straight to the chip.
        ASSERT_TRUE(project.dld_mode.setMode(mode));
    }

    ChipType chips;
    Project project;
    // The MAC values the run kept for the next run, in order; none is kept
    // while refuse_keep is set, nor once keeps_allowed have been.
    std::vector<Bytes> kept;
    // Makes the save callback fail with a disk error, as long as it is set.
    bool refuse_keep = false;
    // The default is the largest size_t, in effect no limit. With 1, the first save succeeds and
    // the second is refused, which is how a test lets the next MAC be saved but not the old one
    // put back.
    std::size_t keeps_allowed = std::numeric_limits<std::size_t>::max();
    // The first callback hands out the live project by reference, so changes made between runs are
    // seen by the next. The second receives the project to be saved. Because run is declared after
    // the members these callbacks use, it is destroyed before them.
    DownloadRun run{[this]() -> Project & { return project; },
                    [this](const Project &next, QString &error) {
                        // The count is compared before the value is added, so exactly
                        // keeps_allowed values get through. A refused value is not put into kept.
                        if (refuse_keep || kept.size() >= keeps_allowed) {
                            error = QStringLiteral("the disk is full");
                            return false;
                        }
                        kept.push_back(next.mac.getData());
                        return true;
                    },
                    chips, kestrel, monitor, log, language, view};
    // Sizes that are no multiple of 4096, so both programs need padding, one to two blocks and the
    // other to a single one.
    const Bytes program_a = pattern(0x1800, 3);
    const Bytes program_b = pattern(0x300, 7);
};

using Overs = std::vector<std::pair<int, int>>;

// Each mode must leave its mark only where it should: with DLD_KST the chip stays untouched, with
// the other two it is programmed. For the modes that use the store, the stored project is compared
// field by field.
TEST(DownloadRun, EveryModeWritesWhatTheProjectHolds)
{
    // Against answers at once and against a programmer that takes device time.
    for (const auto &[mode, scale] : std::vector<std::pair<int, double>>{
             {DLD_KST_CHIP, 0}, {DLD_KST, 0}, {DLD_CHIP, 0}, {DLD_KST_CHIP, 1}, {DLD_KST, 1}, {DLD_CHIP, 1}}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " time scale " << scale);
        sim::SimOptions options;
        options.time_scale = scale;
        RunBench bench(options);
        bench.setEverything(mode);
        // Taken before the run, as the reference for the programmer-only mode, in which the flash
        // must be the same afterwards.
        const Bytes untouched_flash = bench.state().chip.flash();
        // Has to be read before the run: a passed run advances the project's MAC, while the store
        // must hold the one that was sent.
        const Bytes mac_info = bench.project.mac.getInfo();
        bench.runOnce();

        // Exactly one result, and it names the MAC as the item to show anew, since its value moved
        // on.
        EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_PASSED, mac_reflash}}));
        EXPECT_EQ(bench.project.mac.getData(), MAC_NEXT);
        EXPECT_EQ(bench.kept, std::vector<Bytes>{MAC_NEXT});
        // One suspend, and no longer suspended at the end: the run has to give the monitor back.
        EXPECT_EQ(bench.monitor.suspends(), 1);
        EXPECT_FALSE(bench.monitor.suspended());

        const sim::SimState s = bench.state();
        if (mode != DLD_CHIP) {
            const sim::StoredProject *stored = s.store.find(0);
            ASSERT_NE(stored, nullptr);
            EXPECT_EQ(slice(stored->image.name, 0, 6), Bytes({'L', 'i', 'n', 'e', ' ', 'A'}));
            ASSERT_EQ(stored->data.size(), 2u);
            // The stored data is longer than program_a because of the padding, so only its first
            // 0x1800 bytes are compared.
            EXPECT_EQ(slice(stored->data[0], 0, bench.program_a.size()), bench.program_a);
            // The bytes are the option word, the chip number and the slot mask, low byte first. In
            // 0x1F the bits 0x02 for the reset and 0x08 for the triads are among those set.
            EXPECT_EQ(stored->option_config, (Bytes{0x1F, 0, TRIAD_SLOTS, 0}));
            EXPECT_EQ(stored->offline_total, 5u);
            // The four characters are filled up with zeros to the field's eight bytes.
            EXPECT_EQ(stored->offline_password, (Bytes{'p', 'w', '1', '2', 0, 0, 0, 0}));
            EXPECT_EQ(stored->encryption, bench.project.encrypt.getInfo());
            if (mode == DLD_KST) {
                EXPECT_EQ(stored->mac, mac_info);
            }
        }
        // Nothing may have reached the chip in this mode, not even a reset, so the chip checks
        // below are skipped.
        if (mode == DLD_KST) {
            EXPECT_EQ(s.chip.flash(), untouched_flash);
            EXPECT_EQ(s.chip.resetCount(), 0);
            EXPECT_FALSE(bench.view.logText().contains(QStringLiteral("Start download programs to the chip")));
            continue;
        }
        EXPECT_EQ(slice(s.chip.flash(), 0, bench.program_a.size()), bench.program_a);
        EXPECT_EQ(slice(s.chip.flash(), 0x4000, bench.program_b.size()), bench.program_b);
        EXPECT_EQ(slice(s.chip.info(), MAC_ADDRESS, MAC_VALUE.size()), MAC_VALUE);
        // The stock is used in order: slot 0 gets the first record and slot 2 the second, not the
        // third.
        EXPECT_EQ(slice(s.chip.info(), TRIAD_ADDR, TRIAD_ONCE_SIZE), triadRecord(1));
        EXPECT_EQ(slice(s.chip.info(), TRIAD_ADDR + 2 * TRIAD_ONCE_SIZE, TRIAD_ONCE_SIZE), triadRecord(2));
        EXPECT_TRUE(s.chip.encryption().secure);
        EXPECT_EQ(s.chip.encryption().aes_key, AES_KEY);
        EXPECT_EQ(s.chip.encryption().debug_key, DEBUG_KEY);
        EXPECT_EQ(s.chip.encryption().offset, 0x20u);
        EXPECT_EQ(s.chip.resetCount(), 1);

        const QString log = bench.view.logText();
        EXPECT_TRUE(log.contains(QStringLiteral("Detect download project program success!")));
        EXPECT_TRUE(log.contains(QStringLiteral("Erase chip full successful!")));
        // Slots are numbered from 1 in the log and each covers 26 bytes, both ends included. Slot
        // 0 starts at 0x0C01, and slot 2 lies 2 * 26 = 0x34 further on, at 0x0C35.
        EXPECT_TRUE(log.contains(QStringLiteral("01 - INFO[0x0C01 - 0x0C1A]")));
        EXPECT_TRUE(log.contains(QStringLiteral("03 - INFO[0x0C35 - 0x0C4E]")));
        EXPECT_FALSE(log.contains(QStringLiteral("02 - INFO")));
        // 0x1000 is the padded size of the 0x300 bytes in program_b.
        EXPECT_TRUE(log.contains(QStringLiteral("The Program [Address: 0x004000 - Size: 0x001000]")));
        EXPECT_FALSE(log.contains(QStringLiteral("Failure!")));
    }
}

TEST(DownloadRun, LogShowsOptionsButNeverTheKeys)
{
    RunBench bench;
    bench.setEverything(DLD_KST);
    bench.runOnce();
    const QStringList lines = bench.view.logLines();
    EXPECT_EQ(lines.front(), QStringLiteral("1. Start detecting download project ..."));
    // The keys appear as one filled circle per byte, 16 and 8 of them, which shows their length
    // but not their content. The MAC line must show the value this run sends, 0xFE at the end,
    // although the project has moved on to 0xFF by now.
    const QStringList expected{
        QStringLiteral(": => Project Name: [Line A]"),
        QStringLiteral(": => Only download to KESTREL"),
        QStringLiteral(": => (INFO area) Address: 0x000100"),
        QStringLiteral(": => Length: 6"),
        QStringLiteral(": => Data: 00 11 22 33 44 FE"),
        QStringLiteral(": => Auto add"),
        QStringLiteral(": --=> Start data index: 3"),
        QStringLiteral(": --=> Step: 1"),
        QStringLiteral(": => Offline times: 5"),
        QStringLiteral(": => AES key: ") + QString(16, QChar(0x25CF)),
        QStringLiteral(": => SWD Debug Key: ") + QString(8, QChar(0x25CF)),
        QStringLiteral(": => Encrypt address offset: 0x000020"),
        QStringLiteral(": => Secure Enable: Enable"),
        QStringLiteral(": => Anti Injection Enable: Unenable"),
    };
    for (const QString &line : expected)
        EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    // The keys are searched for as spaced hex, the form in which the log prints bytes such as the
    // MAC, and the offline password as plain text.
    const QString everything = bench.view.everything();
    EXPECT_FALSE(everything.contains(spacedHex(AES_KEY)));
    EXPECT_FALSE(everything.contains(spacedHex(DEBUG_KEY)));
    EXPECT_FALSE(everything.contains(QStringLiteral("pw12")));
}

TEST(DownloadRun, ProgressIsSentOncePerWholePercent)
{
    RunBench bench;
    bench.addPrograms();
    ASSERT_TRUE(bench.project.dld_mode.setMode(DLD_CHIP));
    bench.runOnce();
    ASSERT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_PASSED, nop_reflash}}));
    const auto progress = bench.view.progress();
    // 0x2000 bytes in 62-byte packets would be 133 calls for the first program alone.
    EXPECT_LE(progress.size(), 2u * 101u);
    ASSERT_FALSE(progress.empty());
    // The pairs are total and done. The last one is the second program, complete at its padded
    // size.
    EXPECT_EQ(progress.back(), std::make_pair(0x1000, 0x1000));
    for (std::size_t i = 1; i < progress.size(); ++i) {
        // A change of the total, here from 0x2000 to 0x1000, means the next program has begun;
        // percents of different programs are not compared.
        if (progress[i].first != progress[i - 1].first)
            continue;
        // Integer division gives the whole percent. Of 0x2000 bytes, 248 and 310 done both give 3,
        // so only the first of them may be reported.
        EXPECT_NE(progress[i].second * 100 / progress[i].first, progress[i - 1].second * 100 / progress[i].first);
    }
    EXPECT_EQ(bench.view.logText().count(QStringLiteral("The Program [")), 2);
}

// Between the two runs only the MAC changes. The project must still count as the same one, so the
// large data is left out, while MAC, encryption and offline settings are sent again.
TEST(DownloadRun, SecondStoreOfTheSameProjectSkipsEraseAndData)
{
    RunBench bench;
    bench.setEverything(DLD_KST);
    bench.runOnce();
    // Remembered so that the difference after the second run is the number of reports that run
    // needed alone.
    const int first_reports = bench.reports_sent;
    bench.runOnce();

    EXPECT_EQ(bench.view.downloadOvers(),
              (Overs{{DOWNLOAD_PASSED, mac_reflash}, {DOWNLOAD_PASSED, mac_reflash}}));
    const QString log = bench.view.logText();
    EXPECT_TRUE(log.contains(QStringLiteral(
        "The same project program already exists in KESTREL, so there is no need to download it again!")));
    EXPECT_FALSE(log.contains(QStringLiteral("Erase KESTREL project program prestore")));
    EXPECT_FALSE(log.contains(QStringLiteral("Download the program to KESTREL")));
    for (const char *still : {"Verify the download result to KESTREL", "Set offline download",
                              "Download MAC configuration to KESTREL", "Download the encrypt information to KESTREL"})
        EXPECT_TRUE(log.contains(QString::fromLatin1(still))) << still;
    // The data of 12 KiB is not sent again.
    EXPECT_LT(bench.reports_sent - first_reports, 40);

    // Advanced after each run, and the programmer holds the value of the second.
    const Bytes twice{0x00, 0x11, 0x22, 0x33, 0x45, 0x00};
    // FE went to FF after the first run and to 00 with a carry after the second.
    EXPECT_EQ(bench.project.mac.getData(), twice);
    const sim::SimState s = bench.state();
    // Both the stored project and its optional MAC must be there before the next line dereferences
    // them.
    ASSERT_TRUE(s.store.find(0) && s.store.find(0)->mac);
    // The six MAC bytes start at byte 5 of the stored MAC information. They are the value the
    // second run sent, one step behind the project.
    EXPECT_EQ(slice(*s.store.find(0)->mac, 5, 6), MAC_NEXT);
}

TEST(DownloadRun, ChipOnlyRunWithMacAndNoProgram)
{
    // A project without programs is still worth a run when it has a MAC. The data step is then
    // left out altogether, so not even its heading may be in the log.
    RunBench bench;
    bench.setMac();
    ASSERT_TRUE(bench.project.dld_mode.setMode(DLD_CHIP));
    bench.runOnce();
    EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_PASSED, mac_reflash}}));
    EXPECT_EQ(slice(bench.state().chip.info(), MAC_ADDRESS, MAC_VALUE.size()), MAC_VALUE);
    EXPECT_FALSE(bench.view.logText().contains(QStringLiteral("Download the program to chip")));
    EXPECT_TRUE(bench.view.logText().contains(QStringLiteral("Download the MAC to the chip")));
}

// The run saves the advanced MAC before it sends anything. If it sent first and the save then
// failed, the next start could hand out the same MAC twice; this test holds that order in place.
TEST(DownloadRun, NextMacThatCannotBeKeptFailsTheRunBeforeAnythingIsSent)
{
    for (const int mode : {DLD_KST_CHIP, DLD_CHIP}) {
        SCOPED_TRACE(mode);
        RunBench bench;
        bench.addPrograms();
        bench.setMac();
        ASSERT_TRUE(bench.project.dld_mode.setMode(mode));
        const Bytes untouched_info = bench.state().chip.info();
        bench.refuse_keep = true;
        bench.runOnce();

        // The MAC did not move, so there is nothing for the view to show anew, hence nop_reflash
        // and not mac_reflash.
        EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_FAILED, nop_reflash}}));
        const QStringList lines = bench.view.logLines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.back().startsWith(
            QStringLiteral(": => The next MAC could not be saved, nothing was downloaded: the disk is full (")))
            << lines.back().toStdString();
        // The entries of logHtml() match those of logLines() by position; the colour is the red
        // used for failures.
        EXPECT_TRUE(bench.view.logHtml().back().contains(QStringLiteral("#c80000")));
        EXPECT_EQ(bench.project.mac.getData(), MAC_VALUE);
        EXPECT_EQ(bench.state().store.find(0), nullptr);
        EXPECT_EQ(bench.state().chip.info(), untouched_info);

        // Once it can be kept, the value that was never sent goes to the chip.
        bench.refuse_keep = false;
        bench.runOnce();
        // The results of both runs are collected, so only the last one belongs to this run.
        EXPECT_EQ(bench.view.downloadOvers().back(), (std::pair<int, int>{DOWNLOAD_PASSED, mac_reflash}));
        EXPECT_EQ(slice(bench.state().chip.info(), MAC_ADDRESS, MAC_VALUE.size()), MAC_VALUE);
        // One entry for two runs: the refused save left none, and the second run saved the
        // advanced value once.
        EXPECT_EQ(bench.kept, std::vector<Bytes>{MAC_NEXT});
    }
}

TEST(DownloadRun, MacWithoutAutoAddIsWrittenAndNotKept)
{
    RunBench bench;
    bench.setMac();
    bench.project.mac.setAdd(false);
    // Set to prove that nothing is saved here: without auto add there is no next value, so a save
    // that would fail cannot hurt the run.
    bench.refuse_keep = true;
    ASSERT_TRUE(bench.project.dld_mode.setMode(DLD_CHIP));
    bench.runOnce();
    EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_PASSED, mac_reflash}}));
    EXPECT_EQ(slice(bench.state().chip.info(), MAC_ADDRESS, MAC_VALUE.size()), MAC_VALUE);
    EXPECT_EQ(bench.project.mac.getData(), MAC_VALUE);
}

TEST(DownloadRun, StopInTheDataPhaseReportsNothingAndTheNextRunSucceeds)
{
    // Stopped while only the programmer's store was written, the chip never
    // got the MAC: it is given back. Once the chip's start was sent it is used.
    const struct {
        int mode;
        const char *data_heading;
        // True if the stopped run must put the MAC back into the project, false if the value
        // counts as spent.
        bool given_back;
    } cases[] = {
        {DLD_KST, "Download the program to KESTREL", true},
        {DLD_CHIP, "Download the program to chip", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        sim::SimOptions slow;
        // One millisecond for each report stretches the data phase to about a second or more,
        // since 0x10000 bytes need 1058 packets of 62. Without the delay the run could be over
        // before stop() is called.
        slow.report_delay_ms = 1;
        RunBench bench(slow);
        bench.setMac();
        ASSERT_TRUE(bench.project.program.addProgram(dataProgram(0, pattern(0x10000, 9))).ok);
        ASSERT_TRUE(bench.project.dld_mode.setMode(c.mode));

        // The steps of runOnce() are written out here because stop() has to come between the start
        // and the wait.
        bench.view.setLogView(QString(), true);
        ASSERT_TRUE(bench.run.start());
        // Progress above zero proves that data is already under way, so the stop falls into the
        // data phase and not into the steps before it.
        ASSERT_TRUE(waitUntil([&] {
            const auto progress = bench.view.progress();
            return !progress.empty() && progress.back().second > 0;
        }));
        bench.run.stop();
        EXPECT_TRUE(bench.run.isStop());
        bench.run.wait();

        // A stopped run reports neither passed nor failed; the view gets an item reset instead,
        // checked below.
        EXPECT_TRUE(bench.view.downloadOvers().empty());
        // The next value was kept before the first packet; a value given back is kept again.
        EXPECT_EQ(bench.project.mac.getData(), c.given_back ? MAC_VALUE : MAC_NEXT);
        EXPECT_EQ(bench.kept, c.given_back ? (std::vector<Bytes>{MAC_NEXT, MAC_VALUE}) : std::vector<Bytes>{MAC_NEXT});
        EXPECT_EQ(bench.run.verdict().result, ProductionRecord::Result::Stopped);
        EXPECT_EQ(bench.run.verdict().identity,
                  c.given_back ? ProductionRecord::Identity::GivenBack : ProductionRecord::Identity::Used);
        EXPECT_EQ(bench.view.itemResets(), (Overs{{mac_reflash, 0}}));
        // The stop must not stay set on the programmer, or the next run would be cut off as well.
        EXPECT_FALSE(bench.kestrel.isStop());
        EXPECT_FALSE(bench.monitor.suspended());
        EXPECT_TRUE(bench.view.logText().contains(QString::fromLatin1(c.data_heading)));
        // The MAC step was not reached in either mode. With DLD_CHIP the value is spent all the
        // same, because the chip's start is what decides.
        EXPECT_FALSE(bench.view.logText().contains(QStringLiteral("Download the MAC")));
        const sim::SimState stopped = bench.state();
        // A half-written project must not be found in the store as if it were complete.
        EXPECT_EQ(stopped.store.find(0), nullptr);
        EXPECT_NE(slice(stopped.chip.flash(), 0, 0x10000), pattern(0x10000, 9));

        // The delay served only to catch the first run in time; the second may go at full speed.
        bench.prog.setReportDelay(0);
        bench.runOnce();
        EXPECT_FALSE(bench.run.isStop());
        EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_PASSED, mac_reflash}}));
        // After a give-back the second run sends FE and leaves FF. After a spent value it sends FF
        // and leaves 45 00.
        EXPECT_EQ(bench.project.mac.getData(), c.given_back ? MAC_NEXT : (Bytes{0x00, 0x11, 0x22, 0x33, 0x45, 0x00}));
    }
}

TEST(DownloadRun, StopAfterTheRunEndedDoesNotCutTheNextRun)
{
    RunBench bench;
    bench.addPrograms();
    ASSERT_TRUE(bench.project.dld_mode.setMode(DLD_CHIP));
    bench.runOnce();
    // No run is active here, so this stop must have no lasting effect. If it were remembered, the
    // next run would end without a result and the list below would have one entry only.
    bench.run.stop();
    bench.runOnce();
    EXPECT_EQ(bench.view.downloadOvers(),
              (Overs{{DOWNLOAD_PASSED, nop_reflash}, {DOWNLOAD_PASSED, nop_reflash}}));
    EXPECT_FALSE(bench.kestrel.isStop());
}

// A program loaded from a file of its own, which the test then removes.
struct LostFile {
    // Must be declared before path, whose initial value is built from it. The directory and what
    // is in it go away with this object.
    QTemporaryDir dir;
    QString path = dir.filePath("gone.bin");

    void addTo(Project &project)
    {
        ASSERT_TRUE(dir.isValid());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(0x100, 0x11));
        // Closing writes out the buffered bytes; loadProgramFile() below opens the same path and
        // would otherwise find too little.
        file.close();
        Program from_file({.align = 4096});
        ASSERT_TRUE(from_file.loadProgramFile(path, 0x8000).ok);
        from_file.resetProgramCrc();
        // The name ties the program to its file, unlike the programs of dataProgram(). That is why
        // the check before a run notices when the file is gone.
        ASSERT_TRUE(from_file.setName(path));
        ASSERT_TRUE(project.program.addProgram(from_file).ok);
    }
    // To be called after addTo(), since the file has to exist while it is loaded.
    void remove() { ASSERT_TRUE(QFile::remove(path)); }
};

TEST(DownloadRun, FailedCheckSendsNothing)
{
    RunBench bench;
    LostFile lost;
    lost.addTo(bench.project);
    lost.remove();
    // Compared after the run, so that an equal count proves the check failed before any report
    // went to the programmer.
    const int before = bench.reports_sent;

    bench.runOnce();
    EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_FAILED, reflash_all}}));
    EXPECT_EQ(bench.reports_sent, before);
    const QStringList lines = bench.view.logLines();
    // Only the heading of the check and its failure line: no later step may have begun.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral(": => The program file does not exist, please reload the program file! (")));
    EXPECT_TRUE(bench.view.logHtml()[1].contains(QStringLiteral("#c80000")));
    // The lost program is taken out of the project, which leaves it empty here.
    EXPECT_FALSE(bench.project.program.isHaveProgram());
    // The monitor has to be resumed on this early way out too, not only after a full run.
    EXPECT_EQ(bench.monitor.continues(), 1);
}

TEST(DownloadRun, LostFileDropsOnlyThatProgram)
{
    RunBench bench;
    LostFile lost;
    lost.addTo(bench.project);
    ASSERT_TRUE(bench.project.program.addProgram(dataProgram(0, bench.program_b)).ok);
    ASSERT_TRUE(bench.project.dld_mode.setMode(DLD_CHIP));
    lost.remove();

    bench.runOnce();
    EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_PASSED, nop_reflash}}));
    // The lost program is gone and the other remains, so the project is still worth a run and
    // passes with what is left.
    EXPECT_EQ(bench.project.program.getProgramNum(), 1);
    EXPECT_EQ(slice(bench.state().chip.flash(), 0, bench.program_b.size()), bench.program_b);
}

TEST(DownloadRun, WithoutProgrammerTheRunFailsAfterTheCheck)
{
    RunBench bench;
    bench.addPrograms();
    // Taken away after the project is set up, so that the project check itself passes and the
    // connection is what fails.
    bench.kestrel.setKestrel(false, false);
    const int before = bench.reports_sent;
    bench.runOnce();
    EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_FAILED, nop_reflash}}));
    EXPECT_EQ(bench.reports_sent, before);
    const QStringList lines = bench.view.logLines();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral(": => KESTREL Connect Fail (")));
    // The project's details are logged before the connection is tried. No mode was set here, so
    // this line also shows the default: store first, then the chip.
    EXPECT_TRUE(lines.contains(QStringLiteral(": => Download to KESTREL and then download to chip")));
}

TEST(DownloadRun, FailingStepEndsTheRun)
{
    RunBench bench;
    bench.addPrograms();
    sim::SimFault refuse;
    refuse.kind = sim::SimFault::Kind::FailCommand;
    // The erase belongs to writing the store, an early step in the default mode, so much of the
    // run would still follow it.
    refuse.code = DLD_PJ_TO_KST_ERASE_CMD;
    bench.prog.addFault(refuse);
    bench.runOnce();
    EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_FAILED, nop_reflash}}));
    const QStringList lines = bench.view.logLines();
    ASSERT_GE(lines.size(), 2);
    // The last two lines are the heading of the failed step and its failure; a further heading
    // would mean the run went on.
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(QStringLiteral("Erase KESTREL project program prestore")));
    EXPECT_TRUE(lines.back().startsWith(QStringLiteral(": => Failure! (")));
}

// The lines from the heading that ends with the given text up to the next heading.
QStringList stepLines(const QStringList &lines, const QString &heading)
{
    // Headings are numbered, as in "1. Start ...", and the lines below them begin with ": ". The
    // result starts with the heading itself and is empty if no heading matches, so callers check
    // that before they index.
    QStringList step;
    for (const QString &line : lines) {
        // Only once something has been collected does the next heading end the search; headings
        // before the wanted one are passed over.
        if (!step.isEmpty() && !line.startsWith(QStringLiteral(": ")))
            break;
        // The end of the line is compared because the number in front depends on how many steps
        // came before.
        if (!step.isEmpty() || (!line.startsWith(QStringLiteral(": ")) && line.endsWith(heading)))
            step.append(line);
    }
    return step;
}

TEST(DownloadRun, FailedEncryptionOrEndVerificationFailsTheRun)
{
    sim::SimFault bad_encrypt_report;  // the store's encryption result turns into a failure
    bad_encrypt_report.kind = sim::SimFault::Kind::CorruptField;
    bad_encrypt_report.code = DLD_ENCODE_TO_CHIP_CMD;
    // Offset 1 is the length of a report, so 2 is the first byte of its content.
    bad_encrypt_report.offset = 2;
    sim::SimFault refused_end;
    refused_end.kind = sim::SimFault::Kind::FailCommand;
    refused_end.code = DLD_PJ_TO_CHIP_OVER;
    const struct {
        const char *name;
        int mode;
        sim::SimFault fault;
        const char *failed_step;
    } cases[] = {
        {"encryption from the store", DLD_KST_CHIP, bad_encrypt_report, "Download encrypt information to the chip"},
        {"end verification from the PC", DLD_CHIP, refused_end, "Download to chip End verification"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunBench bench;
        bench.setEverything(c.mode);
        bench.project.offline.setEnable(false);
        bench.prog.addFault(c.fault);
        bench.runOnce();

        // The run failed but the MAC counts as used, so the view is still told to show the MAC
        // anew.
        EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_FAILED, mac_reflash}}));
        const QStringList step = stepLines(bench.view.logLines(), QString::fromLatin1(c.failed_step));
        ASSERT_FALSE(step.isEmpty()) << bench.view.logText().toStdString();
        // The failure has to stand as the last line of the very step that broke, not of some later
        // one.
        EXPECT_TRUE(step.back().startsWith(QStringLiteral(": => Failure! ("))) << step.join('\n').toStdString();
        // The failed chip may hold its MAC already: the next chip gets the next one.
        EXPECT_EQ(bench.project.mac.getData(), MAC_NEXT);
        EXPECT_EQ(bench.kept, std::vector<Bytes>{MAC_NEXT});
    }
}

TEST(DownloadRun, EmptyTriadStoreShowsTheLackAndFailsTheRun)
{
    // The programmer answers the lack as a handled triad phase; a chip without
    // its triads is no finished chip, from the store as from the PC.
    for (const int mode : {DLD_KST_CHIP, DLD_CHIP}) {
        SCOPED_TRACE(mode);
        RunBench bench;
        bench.addPrograms();
        bench.project.triad.setSelect(true);
        bench.project.triad.setEnable(true);
        bench.project.triad.setSel(TRIAD_SLOTS);
        ASSERT_TRUE(bench.project.dld_mode.setMode(mode));
        bench.runOnce();

        EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_FAILED, nop_reflash}}));
        const QStringList lines = bench.view.logLines();
        const QStringList triad = stepLines(lines, QStringLiteral("Download the triad to the chip"));
        // The heading, one line for each of the two slots, the lack, and the result of the step.
        ASSERT_EQ(triad.size(), 5) << triad.join('\n').toStdString();
        EXPECT_EQ(triad[1], QStringLiteral(": => 01 - INFO[0x0C01 - 0x0C1A]"));
        EXPECT_EQ(triad[2], QStringLiteral(": => 03 - INFO[0x0C35 - 0x0C4E]"));
        EXPECT_EQ(triad[3], QStringLiteral(": => KESTREL insufficient pre-stored triad!!!"));
        EXPECT_TRUE(triad[4].startsWith(QStringLiteral(": => Failure! (")));
        // The position in the whole log is needed because logHtml() is indexed by log line, not by
        // line within the step.
        const auto lack = lines.indexOf(triad[3]);
        ASSERT_GE(lack, 0);
        EXPECT_TRUE(bench.view.logHtml()[lack].contains(QStringLiteral("#c80000")));
        // The failed step ends the run: no end verification follows.
        EXPECT_TRUE(stepLines(lines, QStringLiteral("Download to chip End verification")).isEmpty());

        const sim::SimState s = bench.state();
        // Programs are written before the triads, so the data is already in the flash when the run
        // fails.
        EXPECT_EQ(slice(s.chip.flash(), 0, bench.program_a.size()), bench.program_a);
        // All three slots are still erased, the unselected one in the middle included: a lack must
        // not leave a partial record.
        EXPECT_EQ(slice(s.chip.info(), TRIAD_ADDR, 3 * TRIAD_ONCE_SIZE), Bytes(3 * TRIAD_ONCE_SIZE, 0xFF));
    }
}

TEST(DownloadRun, ChipFromTheStoreFailsWhenProgressStopsWithinItsTimeBudget)
{
    using clock = std::chrono::steady_clock;
    // Two programs of 4 KiB aligned, one progress report each: 0.32 s from the start
    // of the data step.
    const std::chrono::milliseconds budget(320);
    const struct {
        const char *name;
        int dropped;  // which progress report goes missing; 0 every one
        // How many programs the log may call successful: none if each report is lost, one if only
        // the second is.
        int programs_done;
    } cases[] = {{"no progress at all", 0, 0}, {"second program never completes", 2, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunBench bench;
        // 0x100 bytes are padded to 0x1000, a single block, which gives the one progress report
        // per program that the budget counts on.
        ASSERT_TRUE(bench.project.program.addProgram(dataProgram(0x0000, pattern(0x100, 1))).ok);
        ASSERT_TRUE(bench.project.program.addProgram(dataProgram(0x4000, pattern(0x100, 2))).ok);
        sim::SimFault drop;
        drop.kind = sim::SimFault::Kind::DropReport;
        drop.code = DLD_PJ_TO_CHIP_CMD;
        // With one report per program, the second occurrence belongs to the second program.
        drop.occurrence = c.dropped;
        bench.prog.addFault(drop);
        const auto begin = clock::now();
        bench.runOnce();
        const auto took = clock::now() - begin;

        EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_FAILED, nop_reflash}}));
        // The lower bound shows that the run waits out its budget before it gives up. The upper
        // one is generous, so a busy machine does not fail the test, yet a run that hangs does.
        EXPECT_GE(took, budget);
        EXPECT_LT(took, std::chrono::seconds(5));
        const QStringList data = stepLines(bench.view.logLines(), QStringLiteral("Download the program to chip"));
        ASSERT_FALSE(data.isEmpty());
        EXPECT_TRUE(data.back().startsWith(QStringLiteral(": => Failure! (")));
        // Counted within the data step only, because other steps write success lines of their own.
        EXPECT_EQ(data.filter(QStringLiteral("Success!")).size(), c.programs_done);
        EXPECT_FALSE(bench.view.logText().contains(QStringLiteral("Download to chip End verification")));
    }
}

// The start step writes two verdict lines whatever the report's length. Losing the last verdict
// must not fail the run, whereas a chip that could not be initialised must.
TEST(DownloadRun, StartReportWithTwoVerdictsWritesTwoVerdictLines)
{
    const struct {
        const char *name;
        bool cut_report;  // the start result loses its last verdict on the way
        bool chip;
        QStringList verdicts;
        int result;
    } cases[] = {
        {"report cut short", true, true,
         {QStringLiteral(": => Detect download project program success!"),
          QStringLiteral(": => Initialize the chip download mode successfully!")},
         DOWNLOAD_PASSED},
        {"no chip to initialise", false, false,
         {QStringLiteral(": => Detect download project program success!"),
          QStringLiteral(": => Failed to initialize the chip download mode!")},
         DOWNLOAD_FAILED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RunBench bench;
        bench.addPrograms();
        if (c.cut_report) {
            // The second start report is [0x55, 0x55, 0x55, 0x55]: length 4 becomes 3.
            sim::SimFault cut;
            cut.kind = sim::SimFault::Kind::CorruptField;
            cut.code = DLD_PJ_TO_CHIP_START_CMD;
            cut.occurrence = 2;
            cut.offset = 1;
            // The mask is applied by exclusive or: 4 ^ 3 is 7, and a length of 4 combined with 7
            // gives 3.
            cut.mask = 4 ^ 3;
            bench.prog.addFault(cut);
        }
        bench.prog.edit([&](sim::SimState &s) { s.chip_attached = c.chip; });
        bench.runOnce();

        EXPECT_EQ(bench.view.downloadOvers(), (Overs{{c.result, nop_reflash}}));
        const QStringList start = stepLines(bench.view.logLines(), QStringLiteral("Start download programs to the chip"));
        // The heading, two verdicts and the result; a third verdict line or a missing one would
        // change the count.
        ASSERT_EQ(start.size(), 4) << start.join('\n').toStdString();
        EXPECT_EQ(start.mid(1, 2), c.verdicts);
        EXPECT_TRUE(start[3].startsWith(c.result == DOWNLOAD_PASSED ? QStringLiteral(": => Success! (")
                                                                    : QStringLiteral(": => Failure! (")));
    }
}

TEST(DownloadRun, OptionConfigurationCarriesWordChipAndSlots)
{
    // optionConfig() is called on a bare project, with no bench or programmer behind it.
    Project project;
    project.triad.setSelect(true);
    project.triad.setEnable(true);
    project.triad.setSel(0x1F3);
    project.rst.setEnable(true);
    // The slot mask 0x1F3 is split low byte first, into 0xF3 and 0x01. The word 0x0A joins 0x02
    // for the reset with 0x08 for the triads.
    EXPECT_EQ(DownloadRun::optionConfig(project, 2), (Bytes{0x0A, 2, 0xF3, 0x01}));
    // Disabling the triads takes 0x08 out of the word and sets the slot bytes to 0, although the
    // selection itself is still stored in the project.
    project.triad.setEnable(false);
    EXPECT_EQ(DownloadRun::optionConfig(project, 1), (Bytes{0x02, 1, 0, 0}));
}

}  // namespace

namespace {

// Keeps every record, with the results reported by then.
struct RecordKeeper {
    // The returned function refers to this object and to the bench, so both have to exist during
    // each run that uses it. With keeps set to false it plays a database that cannot write.
    DownloadRun::Recorder recorder(RunBench &bench, bool keeps = true)
    {
        return [this, &bench, keeps](ProductionRecord &record, QString &error) {
            if (!keeps)
                error = QStringLiteral("disk full");
            // Stored even when the write is said to fail, so a test can still count how often a
            // record was offered.
            records.push_back(record);
            // The number of results reported so far. For the first run it must be 0: the record is
            // made before the result is shown.
            overs_at_record.push_back(bench.view.downloadOvers().size());
            return keeps;
        };
    }
    std::vector<ProductionRecord> records;
    std::vector<std::size_t> overs_at_record;
};

}  // namespace

TEST(DownloadRun, RecordOfEveryRunThatReachedTheProgrammerComesBeforeItsResult)
{
    RunBench bench;
    bench.setEverything(DLD_KST_CHIP);
    RecordKeeper keeper;
    // Set before the first run and kept for the second, so both records end up in the same keeper.
    bench.run.setRecorder(keeper.recorder(bench));
    bench.runOnce();

    sim::SimFault refuse;
    refuse.kind = sim::SimFault::Kind::FailCommand;
    refuse.code = DLD_PJ_TO_KST_ERASE_CMD;
    bench.prog.addFault(refuse);
    // A new name makes the programmer store the project again, so the erase runs.
    ASSERT_TRUE(bench.project.name.setName("Line B"));
    bench.runOnce();

    // The failed run ended in the programmer's store: its MAC went back to the project.
    EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_PASSED, mac_reflash}, {DOWNLOAD_FAILED, mac_reflash}}));
    // The first run spent FE and left FF; the second took FF, failed in the store and put it back.
    EXPECT_EQ(bench.project.mac.getData(), MAC_NEXT);
    ASSERT_EQ(keeper.records.size(), 2u);
    // Each record was made while its own result was still missing: none reported at the first, one
    // at the second.
    EXPECT_EQ(keeper.overs_at_record, (std::vector<std::size_t>{0, 1}));

    const ProductionRecord &passed = keeper.records[0];
    EXPECT_EQ(passed.result, ProductionRecord::Result::Passed);
    EXPECT_TRUE(passed.failed_step.isEmpty());
    EXPECT_EQ(passed.project, QStringLiteral("Line A"));
    EXPECT_EQ(passed.mac, MAC_VALUE);
    // Slots are counted from 1 in a record, so the mask 0b101 reads as 1 and 3.
    EXPECT_EQ(passed.triad_slots, (std::vector<int>{1, 3}));
    EXPECT_TRUE(passed.encrypted);
    EXPECT_EQ(passed.mode, DLD_KST_CHIP);
    ASSERT_EQ(passed.programs.size(), 2u);
    EXPECT_EQ(passed.programs[1].address, 0x4000u);
    // The record gives the padded size, as the log does, not the 0x300 bytes of the source data.
    EXPECT_EQ(passed.programs[1].size, 0x1000u);
    EXPECT_EQ(passed.programs[1].crc32, bench.project.program.pg()[1].crc32());
    EXPECT_TRUE(passed.time.isValid());
    EXPECT_EQ(passed.time.timeSpec(), Qt::UTC);

    const ProductionRecord &failed = keeper.records[1];
    EXPECT_EQ(failed.result, ProductionRecord::Result::Failed);
    EXPECT_EQ(failed.failed_step, QStringLiteral("Erase KESTREL project program prestore"));
    // The MAC the failed chip was given, the one after the passed chip's.
    EXPECT_EQ(failed.mac, MAC_NEXT);
    EXPECT_EQ(passed.identity, ProductionRecord::Identity::Used);
    EXPECT_EQ(failed.identity, ProductionRecord::Identity::GivenBack);
    EXPECT_TRUE(passed.end_time >= passed.time);
}

// A MAC is used once the chip may have received it: the chip's start in the
// modes that program it, the MAC sent to the programmer in the programmer-only
// mode. A run that ends before gives it back, to the project or to the pool.
TEST(DownloadRun, MacIsGivenBackUnlessTheChipMayHaveReceivedIt)
{
    // Where the run gets its MAC: from the project, which counts it up by itself, or from a pool
    // that hands out one value per run.
    enum class Source { Project, Pool };
    struct Case {
        const char *name;
        int mode;
        bool chip;
        // The command the programmer is made to refuse, which sets the point where the run breaks
        // off.
        int failing_command;  // -1: none
        Source source;
        ProductionRecord::Identity identity;
        ProductionRecord::Result result;
    };
    using Identity = ProductionRecord::Identity;
    using Result = ProductionRecord::Result;
    const Case cases[] = {
        {"store fails", DLD_KST_CHIP, true, DLD_PJ_TO_KST_ERASE_CMD, Source::Project, Identity::GivenBack, Result::Failed},
        {"no chip, from the store", DLD_KST_CHIP, false, -1, Source::Project, Identity::GivenBack, Result::Failed},
        {"no chip, from the PC", DLD_CHIP, false, -1, Source::Project, Identity::GivenBack, Result::Failed},
        {"no chip, pool value", DLD_CHIP, false, -1, Source::Pool, Identity::GivenBack, Result::Failed},
        {"programming fails", DLD_CHIP, true, DLD_PJ_TO_CHIP_CMD, Source::Project, Identity::Used, Result::Failed},
        {"programming fails, pool value", DLD_CHIP, true, DLD_PJ_TO_CHIP_CMD, Source::Pool, Identity::Used, Result::Failed},
        {"programmer only", DLD_KST, false, -1, Source::Project, Identity::Used, Result::Passed},
        {"passed", DLD_KST_CHIP, true, -1, Source::Pool, Identity::Used, Result::Passed},
    };
    // Differs from the project's MAC, so the record shows which of the two sources was used.
    const Bytes pool_value{0x00, 0x11, 0x22, 0x70, 0x00, 0x01};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimOptions options;
        options.chip_attached = c.chip;
        RunBench bench(options);
        bench.addPrograms();
        bench.setMac();
        ASSERT_TRUE(bench.project.dld_mode.setMode(c.mode));
        if (c.failing_command >= 0) {
            sim::SimFault refuse;
            refuse.kind = sim::SimFault::Kind::FailCommand;
            refuse.code = c.failing_command;
            bench.prog.addFault(refuse);
        }
        RecordKeeper keeper;
        bench.run.setRecorder(keeper.recorder(bench));
        // With a pool set, its value takes the place of the project's own, even though the project
        // has a MAC with auto add.
        if (c.source == Source::Pool)
            bench.run.setIdentityPool([&](const Project &) {
                return RecordDatabase::Take{RecordDatabase::TakeStatus::Taken, pool_value, {}};
            });
        bench.runOnce();

        const RunVerdict &verdict = bench.run.verdict();
        EXPECT_EQ(verdict.result, c.result) << bench.view.logText().toStdString();
        EXPECT_EQ(verdict.identity, c.identity);
        // One record for each run, failed ones too, because the programmer was reached in all
        // these cases.
        ASSERT_EQ(keeper.records.size(), 1u);
        EXPECT_EQ(keeper.records[0].identity, c.identity);
        EXPECT_EQ(keeper.records[0].mac, c.source == Source::Pool ? pool_value : MAC_VALUE);
        // A missing chip or a refused command is a matter of this one download and not of the
        // station, so the verdict must not blame the station.
        EXPECT_FALSE(verdict.station_fault);
        if (c.source == Source::Pool) {
            // The project keeps its own MAC; the record settles the pool's.
            EXPECT_TRUE(bench.kept.empty());
            EXPECT_EQ(bench.project.mac.getData(), MAC_VALUE);
        } else if (c.identity == Identity::GivenBack) {
            // Kept ahead before anything was sent, then kept back.
            EXPECT_EQ(bench.kept, (std::vector<Bytes>{MAC_NEXT, MAC_VALUE}));
            EXPECT_EQ(bench.project.mac.getData(), MAC_VALUE);
        } else {
            EXPECT_EQ(bench.kept, std::vector<Bytes>{MAC_NEXT});
            EXPECT_EQ(bench.project.mac.getData(), MAC_NEXT);
        }
    }
}

// A project marked for the line's pool never programs its own count: without
// a pool for it, nothing is sent and its MAC stays as it is.
TEST(DownloadRun, MarkedProjectWithoutItsPoolSendsNothing)
{
    // Two ways of having no pool: no pool function set at all, and one that answers NoPool. Both
    // must end alike.
    for (const bool database : {false, true}) {
        SCOPED_TRACE(database);
        RunBench bench;
        bench.addPrograms();
        bench.setMac();
        bench.project.mac.setPool(true);
        RecordKeeper keeper;
        if (database) {
            bench.run.setRecorder(keeper.recorder(bench));
            bench.run.setIdentityPool([](const Project &) { return RecordDatabase::Take{RecordDatabase::TakeStatus::NoPool, {}, {}}; });
        }
        bench.runOnce();
        const RunVerdict &verdict = bench.run.verdict();
        EXPECT_EQ(verdict.result, ProductionRecord::Result::Failed);
        // A missing pool would stop the next chip just as well, so it is counted against the
        // station.
        EXPECT_TRUE(verdict.station_fault);
        EXPECT_TRUE(verdict.mac.empty());
        EXPECT_TRUE(bench.view.logText().contains(QStringLiteral("Nothing was downloaded: "))) << bench.view.logText().toStdString();
        EXPECT_TRUE(bench.kept.empty());
        EXPECT_EQ(bench.project.mac.getData(), MAC_VALUE);
        EXPECT_EQ(bench.state().store.find(0), nullptr);
        // The first program would start at address 0, so erased bytes there show that the chip was
        // not written.
        EXPECT_EQ(slice(bench.state().chip.flash(), 0, 0x10), Bytes(0x10, 0xFF));
    }
}

// The next MAC kept, the one to give back cannot be: the value is spent,
// never sent twice, and the station is at fault.
TEST(DownloadRun, MacThatCannotBeGivenBackStaysSpentAndFaultsTheStation)
{
    sim::SimOptions options;
    // Without a chip the run fails before the chip's start, the case in which the MAC would
    // normally go back to the project.
    options.chip_attached = false;
    RunBench bench(options);
    bench.addPrograms();
    bench.setMac();
    // The one permitted save is that of the next MAC before sending; putting the old value back
    // would be the second and is refused.
    bench.keeps_allowed = 1;
    bench.runOnce();
    const RunVerdict &verdict = bench.run.verdict();
    EXPECT_EQ(verdict.result, ProductionRecord::Result::Failed);
    // MAC_VALUE did not reach a chip, but the saved project already holds its successor, so it is
    // reported as used. Skipping a value is accepted; using one twice is not.
    EXPECT_EQ(verdict.identity, ProductionRecord::Identity::Used);
    EXPECT_TRUE(verdict.station_fault);
    EXPECT_TRUE(verdict.cause.contains(QStringLiteral("could not be given back: the disk is full"))) << verdict.cause.toStdString();
    EXPECT_EQ(bench.project.mac.getData(), MAC_NEXT);
    EXPECT_EQ(bench.kept, std::vector<Bytes>{MAC_NEXT});
}

TEST(DownloadRun, RecordThatCannotBeKeptFailsThePassedRunAndNoProgrammerMeansNoRecord)
{
    RunBench bench;
    bench.addPrograms();
    RecordKeeper keeper;
    bench.run.setRecorder(keeper.recorder(bench, false));
    bench.runOnce();
    // The download itself went through. A run whose record cannot be written is reported as failed
    // all the same.
    EXPECT_EQ(bench.view.downloadOvers(), (Overs{{DOWNLOAD_FAILED, nop_reflash}}));
    EXPECT_TRUE(bench.view.logText().contains(QStringLiteral("The production record could not be written: disk full")));
    ASSERT_EQ(keeper.records.size(), 1u);

    // Without a programmer the run ends before there is anything to record, so the count below
    // stays at the one from the first run.
    bench.kestrel.setKestrel(false, false);
    bench.runOnce();
    EXPECT_EQ(keeper.records.size(), 1u);
}
