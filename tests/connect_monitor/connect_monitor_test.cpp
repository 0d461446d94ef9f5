/*
 * Runs the programmer monitor against a simulated programmer and checks what the operator is shown
 * and which commands reach the device. The monitor polls on its own thread through Kestrel2Control
 * and the simulator's backend, and its texts, boxes and progress land in a RecordingView. Tests
 * change the simulator or queue an answer and then wait for the effect, since it comes from that
 * other thread. An answer has to be queued before startCheck, because the question may come with
 * the first poll. AutoStartBench adds a project and a download run that the monitor can start.
 */
#include "support/recording_view.h"

#include "chip/chip_dld_run.h"
#include "chip/log_control.h"
#include "config/face_config.h"
#include "kestrel/kestrel2_control.h"
#include "kestrel/kestrel_connect_ctrl.h"
#include "language/language.h"
#include "language/language_ctrl.h"
#include "project/project.h"
#include "sim/firmware_image.h"
#include "sim/sim_backend.h"
#include "version/version.h"
#include "vkr386x/chip_type.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

// This is one step below the 2.10 the tool expects, with the other two numbers equal, so it leads
// to the question about a version that is too low.
const std::vector<int> OUTDATED{2, 9, 3860, 3810};

// The condition is tested before the deadline, so one that already holds returns at once. It runs
// on the calling thread while the monitor works, so it may read only state that is atomic, locked
// or otherwise shared safely.
bool waitUntil(const std::function<bool()> &done, int timeout_ms = 5000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// For checks that nothing happens: there is no condition to wait for, so the monitor is given time
// to do the wrong thing.
void pause(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A simulated programmer watched by a monitor, with an English catalogue, a
// firmware file in a temporary folder and short pauses.
struct MonitorBench {
    // The backend refers to prog and the control takes the backend, so these members must stay
    // declared in this order.
    explicit MonitorBench(sim::SimOptions options = {})
        : prog(std::move(options)), backend(std::make_shared<sim::SimBackend>(prog)), kestrel(backend)
    {
        language.load(languageStringTable(), LanguageControl::defaultModeNames(), 1);
        config.setConfig("language", 1);
        firmware_path = dir.filePath("Kestrel2.1_bootloader_app.bin");
        QFile file(firmware_path);
        // The image carries the very version the tool expects, so an updated programmer matches at
        // the next connection and the question does not come again.
        const Bytes image = sim::FirmwareImage::buildFile(version.kestrel_version);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(image.data()), static_cast<qint64>(image.size()));
        file.close();
        // The waits between update steps shrink to a few milliseconds; the simulator here needs no
        // more, and a test that wants the normal waits sets them back.
        monitor.setUpdateTiming({.window_wait_ms = 1,
                                 .jump_wait_ms = 1,
                                 .opened_wait_ms = 1,
                                 .restart_wait_ms = 1,
                                 .retry_wait_ms = 2});
        // The trace runs on whichever thread sends the report, hence the atomic counter and the
        // lock around the set. The second byte of a report is its command code.
        prog.setTrace([this](const std::uint8_t *report, std::size_t) {
            ++reports;
            std::lock_guard lock(codes_mutex);
            codes.insert(report[1]);
        });
    }
    ~MonitorBench() { monitor.stopCheck(); }

    // Codes are collected from the moment the bench is built and are not cleared, so false means
    // the command was not sent at all so far.
    bool sent(std::uint8_t code)
    {
        std::lock_guard lock(codes_mutex);
        return codes.count(code) > 0;
    }
    QString lastStatus() const
    {
        const QStringList texts = view.statusTexts();
        return texts.isEmpty() ? QString() : RecordingView::plainText(texts.back());
    }
    // Only the newest text is looked at, so a state that is replaced within a few milliseconds can
    // be missed. Wait for states that last.
    bool waitForStatus(const QString &part)
    {
        return waitUntil([&] { return lastStatus().contains(part); });
    }
    // Waits until the update's result box was shown.
    bool waitForResult()
    {
        // The questions are YesNo boxes, so an Ok box marks the end of an update, whether it
        // passed or failed.
        return waitUntil([&] {
            for (const auto &m : view.messages())
                if (m.mode == MessageMode::Ok)
                    return true;
            return false;
        });
    }
    QString text(const char *key) const { return language.getStr(QString::fromLatin1(key)); }

    sim::SimProgrammer prog;
    std::shared_ptr<sim::SimBackend> backend;
    Kestrel2Control kestrel;
    LanguageControl language;
    Version version;
    FaceConfig config;
    RecordingView view;
    QTemporaryDir dir;
    QString firmware_path;
    std::atomic<int> reports{0};
    std::mutex codes_mutex;
    std::set<std::uint8_t> codes;
    // The monitor is declared last and so destroyed first, while all it refers to still exists.
    // The path is read when the callback runs, so a test can change firmware_path after building
    // the bench.
    KestrelConnectCtrl monitor{kestrel, view, language, version, config, [this] { return firmware_path; }};
};

TEST(ConnectMonitor, FindsTheProgrammerAndShowsItsStateOnce)
{
    MonitorBench bench;
    ASSERT_TRUE(bench.monitor.startCheck(0.005));
    // A second start is refused while the first is still running, so there is just one polling
    // thread.
    EXPECT_FALSE(bench.monitor.startCheck(0.005));
    ASSERT_TRUE(bench.waitForStatus(QStringLiteral("KESTREL Connect Success")));
    // Further polls find the same state in this time and must not add a text; the count of two
    // below depends on it.
    pause(50);

    const QStringList shown = bench.view.statusTexts();
    // The first text is the state before the programmer was found, the second the state after it.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(RecordingView::plainText(shown[0]), QStringLiteral("KESTREL Connect Fail "));
    EXPECT_EQ(RecordingView::plainText(shown[1]),
              QStringLiteral("KESTREL Connect Success (V:2.0010.3860.3810) Chip Connect Success [ 12.5 mA] "));
    EXPECT_TRUE(bench.kestrel.isConnect());
    EXPECT_TRUE(bench.kestrel.isChipConnect());
    EXPECT_TRUE(bench.view.messages().empty());
    // English texts and the default rate 5 in the request.
    EXPECT_EQ(bench.prog.snapshot().link_request, 0x95);

    // The running monitor has to notice both the loss and the return without a new startCheck.
    bench.prog.unplug();
    ASSERT_TRUE(bench.waitForStatus(QStringLiteral("KESTREL Connect Fail")));
    EXPECT_FALSE(bench.kestrel.isConnect());
    bench.prog.plugIn();
    ASSERT_TRUE(bench.waitForStatus(QStringLiteral("KESTREL Connect Success")));

    bench.monitor.stopCheck();
    // stopCheck asks the thread to end, and isBusy tells when it has, so the test waits for the
    // second.
    ASSERT_TRUE(waitUntil([&] { return !bench.monitor.isBusy(); }));
}

// The texts are built straight from a given view here, with no polling thread involved.
TEST(ConnectMonitor, StatusText)
{
    MonitorBench bench;
    const std::vector<int> v{2, 10, 3860, 3810};
    // The first number is printed as it is and the others padded to four digits, so 10 becomes
    // 0010 and, in a later row, 7 becomes 0007.
    const QString linked = QStringLiteral("KESTREL Connect Success (V:2.0010.3860.3810) ");
    // The third value says a chip is connected and the fourth that it is being watched. Unwatched,
    // the current decides: 0.2 mA reads as no chip even with the third value true, and 0.7 mA as
    // indeterminate. A current of -1 is left out, and 3.0 is printed as 3.
    const struct {
        KestrelLinkView view;
        QString text;
    } cases[] = {
        {{true, v, true, true, 12.5}, linked + QStringLiteral("Chip Connect Success [ 12.5 mA] ")},
        {{true, v, true, true, 3.0}, linked + QStringLiteral("Chip Connect Success [ 3 mA] ")},
        {{true, v, true, true, -1.0}, linked + QStringLiteral("Chip Connect Success ")},
        {{true, v, false, true, 0.0}, linked + QStringLiteral("Chip Connect Fail ")},
        {{true, v, false, false, 0.2}, linked + QStringLiteral("Chip Connect Fail [ 0.2 mA] ")},
        {{true, v, false, false, 0.7},
         linked + QStringLiteral("Chip connection not detected, indeterminate state [ 0.7 mA] ")},
        {{true, v, true, true, 0.125}, linked + QStringLiteral("Chip Connect Success [ 0.125 mA] ")},
        // Unwatched, a chip is judged by its current alone.
        {{true, v, true, false, 0.2}, linked + QStringLiteral("Chip Connect Fail [ 0.2 mA] ")},
        {{true, {1, 7}, true, true, -1.0},
         QStringLiteral("KESTREL Connect Success (V:1.0007) Chip Connect Success ")},
        {{false, {}, false, true, -1.0}, QStringLiteral("KESTREL Connect Fail ")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RecordingView::plainText(bench.monitor.statusText(c.view)).toStdString(), c.text.toStdString());

    // plainText drops the markup, so colours and sizes are checked on the raw text, using the
    // indeterminate state that has its own colour.
    const QString html = bench.monitor.statusText({true, v, false, false, 0.7});
    EXPECT_TRUE(html.contains(QStringLiteral("<b><font color=#00c800 size=5>KESTREL Connect Success</font></b>")));
    EXPECT_TRUE(html.contains(QStringLiteral("color=#ff6400 size=2>Chip connection")));
    EXPECT_TRUE(html.contains(QStringLiteral("<b><font color=#c86400 size=2>0.7 mA</font></b>")));
}

TEST(ConnectMonitor, VersionQuestion)
{
    const std::vector<int> expected{2, 10, 3860, 3810};
    // The first two numbers are ordered, the first one leading: 1.20 is too low against 2.10
    // although 20 is above 10, and 3.1 is too high. When both are equal, a missing or swapped
    // later number is a mismatch, neither low nor high. No key means no question.
    const struct {
        std::vector<int> device;
        const char *key;
    } cases[] = {
        {{2, 10, 3860, 3810}, nullptr},
        {{2, 9, 3860, 3810}, "kst_v_low"},
        {{1, 20, 3860, 3810}, "kst_v_low"},
        {{3, 1, 3860, 3810}, "kst_v_hight"},
        {{2, 11, 3860, 3810}, "kst_v_hight"},
        {{2, 10, 3860}, "kst_v_nmatch"},
        {{2, 10, 3810, 3860}, "kst_v_nmatch"},
    };
    for (const auto &c : cases) {
        const char *key = KestrelConnectCtrl::versionQuestionKey(expected, c.device);
        // The key may be null, from which a std::string must not be built. Turning it into an
        // empty text also compares the letters and not the pointers.
        EXPECT_EQ(key ? std::string(key) : std::string(), c.key ? std::string(c.key) : std::string());
    }
}

TEST(ConnectMonitor, OutdatedFirmwareIsUpdatedWhenTheOperatorAgrees)
{
    // From the application, and from a programmer that starts in its bootloader.
    for (const bool in_bootloader : {false, true}) {
        SCOPED_TRACE(in_bootloader);
        sim::SimOptions options;
        options.firmware_version = OUTDATED;
        options.start_in_bootloader = in_bootloader;
        MonitorBench bench(options);
        // The question is asked on the polling thread, so its answer has to be waiting before that
        // thread starts.
        bench.view.answerNext(true);
        ASSERT_TRUE(bench.monitor.startCheck(0.005));
        ASSERT_TRUE(bench.waitForResult());
        // The result box can appear before the monitor has polled the restarted programmer, so the
        // test also waits for the new version in the status.
        ASSERT_TRUE(bench.waitForStatus(QStringLiteral("(V:2.0010.3860.3810)")));

        const auto messages = bench.view.messages();
        // One question and one result: a third box would mean that the updated programmer was
        // asked about again.
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].title, QStringLiteral("Update the KESTREL program"));
        EXPECT_EQ(messages[0].mode, MessageMode::YesNo);
        EXPECT_EQ(messages[0].icon, MessageIcon::Question);
        EXPECT_EQ(messages[0].text, bench.text(in_bootloader ? "kst_boot" : "kst_v_low"));
        EXPECT_EQ(messages[1].text, QStringLiteral("KESTREL program update success!"));
        EXPECT_EQ(messages[1].icon, MessageIcon::None);
        EXPECT_TRUE(bench.monitor.updateResult());

        const sim::SimState s = bench.prog.snapshot();
        EXPECT_EQ(s.mode, sim::Mode::Application);
        // Both sides are optionals, so a simulator without a readable version fails the comparison
        // and does not throw.
        EXPECT_EQ(s.firmwareVersions(), std::optional(bench.version.kestrel_version));
        EXPECT_EQ(bench.monitor.lastView().version, bench.version.kestrel_version);
        EXPECT_TRUE(bench.kestrel.isConnect());

        const QStringList events = bench.view.updateEvents();
        ASSERT_FALSE(events.isEmpty());
        // A programmer already in its bootloader skips the step of leaving the application, so its
        // window opens with the later text.
        EXPECT_EQ(events.front(), in_bootloader ? QStringLiteral("open:KESTREL program updating ... Do not disconnect KESTREL!|")
                                                : QStringLiteral("open:Ready to update the KESTREL program|"));
        EXPECT_TRUE(events.contains(QStringLiteral("message:Wait for KESTREL to restart...")));
        EXPECT_TRUE(events.contains(QStringLiteral("bar:100/100")));
        EXPECT_EQ(events.back(), QStringLiteral("close"));
        // The image bar moves by whole percent, not by packet.
        const auto image_bars = events.filter(QStringLiteral("/%1").arg(sim::FirmwareImage::APP_SIZE));
        // The filter keeps the bars that count to the image size, apart from the overall bar that
        // counts to 100. Whole percents from 0 to 100 give at most 101 of them, and the lower
        // bound shows that the bar really moves.
        EXPECT_GE(image_bars.size(), 50);
        EXPECT_LE(image_bars.size(), 101);
        EXPECT_TRUE(bench.view.openedFiles().isEmpty());
    }
}

TEST(ConnectMonitor, UpdateAtDeviceTimeSearchesUntilTheRestartedProgrammerIsBack)
{
    // Each restart keeps the programmer off the bus longer than the update's
    // first wait: only the searches after it find it again.
    sim::SimOptions options;
    options.firmware_version = OUTDATED;
    // With this scale the simulated restarts take as long as on the device, which the short waits
    // of the bench would hide.
    options.time_scale = 1;
    MonitorBench bench(options);
    // Empty braces bring back the normal waits in place of the few milliseconds set by the bench.
    bench.monitor.setUpdateTiming({});
    bench.view.answerNext(true);
    ASSERT_TRUE(bench.monitor.startCheck(0.005));
    // waitForResult gives up after 5 seconds, which is too short at device speed, so the same
    // condition gets 20 seconds here.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto &m : bench.view.messages())
                if (m.mode == MessageMode::Ok)
                    return true;
            return false;
        },
        20000));
    EXPECT_TRUE(bench.monitor.updateResult());
    EXPECT_EQ(bench.prog.snapshot().firmwareVersions(), std::optional(bench.version.kestrel_version));
    const QStringList events = bench.view.updateEvents();
    // A failed search for the bootloader (51 %) and for the application (11 %).
    EXPECT_TRUE(events.contains(QStringLiteral("bar:51/100")));
    EXPECT_TRUE(events.contains(QStringLiteral("bar:11/100")));
}

TEST(ConnectMonitor, ValidApplicationInTheBootloaderIsOnlyStarted)
{
    sim::SimOptions options;
    // The firmware version is left at the simulator's own, so the application in the device needs
    // no replacing, only starting.
    options.start_in_bootloader = true;
    MonitorBench bench(options);
    bench.view.answerNext(true);
    ASSERT_TRUE(bench.monitor.startCheck(0.005));
    ASSERT_TRUE(bench.waitForResult());
    EXPECT_TRUE(bench.monitor.updateResult());
    // The update counts as a success although nothing was written: the application was valid, so
    // the jump is the only step needed.
    EXPECT_FALSE(bench.sent(KST_ERASE_APP_CMD));
    EXPECT_FALSE(bench.sent(KST_DLD_APP_SEND_CMD));
    EXPECT_TRUE(bench.sent(KST_JUMP_APP_CMD));
    EXPECT_EQ(bench.prog.snapshot().mode, sim::Mode::Application);
}

TEST(ConnectMonitor, FailedUpdateErasesNothingAndOpensTheHelp)
{
    // A refused_command of -1 means that no fault is injected. The first two cases fail for want
    // of an image, the last because the device refuses to enter its bootloader.
    const struct {
        const char *name;
        bool in_bootloader;
        bool firmware_missing;
        int refused_command;
    } cases[] = {
        {"missing firmware file", false, true, -1},
        {"missing firmware file, from the bootloader", true, true, -1},
        {"bootloader refused", false, false, KST_JUMP_BOOT_CMD},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimOptions options;
        options.firmware_version = OUTDATED;
        options.start_in_bootloader = c.in_bootloader;
        if (c.refused_command >= 0) {
            sim::SimFault refuse;
            refuse.kind = sim::SimFault::Kind::FailCommand;
            refuse.code = c.refused_command;
            options.faults.push_back(refuse);
        }
        MonitorBench bench(options);
        // This has to happen before startCheck, as the monitor asks for the path on its own thread
        // once it runs.
        if (c.firmware_missing)
            bench.firmware_path = bench.dir.filePath("missing.bin");
        // The installed bytes are taken before the monitor starts, to prove afterwards that the
        // failed update left them alone.
        const Bytes installed = bench.prog.snapshot().installed_app;
        bench.view.answerNext(true);
        ASSERT_TRUE(bench.monitor.startCheck(0.005));
        ASSERT_TRUE(bench.waitForResult());
        // The monitor goes on polling after a failure, so it is stopped and waited for before the
        // messages, the commands and the device are examined.
        bench.monitor.stopCheck();
        ASSERT_TRUE(waitUntil([&] { return !bench.monitor.isBusy(); }));

        EXPECT_FALSE(bench.monitor.updateResult());
        const auto messages = bench.view.messages();
        // Only the question and the result are pinned down; more boxes may follow from polls made
        // before the stop.
        ASSERT_GE(messages.size(), 2u);
        EXPECT_EQ(messages[1].text, bench.text("kst_up_fail"));
        // Erasing is the step after which the old application is lost, so it must not be reached
        // before an image is loaded and the bootloader is entered.
        EXPECT_FALSE(bench.sent(KST_ERASE_APP_CMD));
        const sim::SimState s = bench.prog.snapshot();
        EXPECT_EQ(s.installed_app, installed);
        // Without an image the application is not even left.
        EXPECT_EQ(s.mode, c.in_bootloader ? sim::Mode::Bootloader : sim::Mode::Application);
        EXPECT_EQ(bench.view.openedFiles(), QStringList{QStringLiteral("help")});
        EXPECT_EQ(bench.view.updateEvents().back(), QStringLiteral("close"));
    }
}

TEST(ConnectMonitor, DeclinedQuestionKeepsTheProgrammerInUse)
{
    sim::SimOptions options;
    options.firmware_version = OUTDATED;
    MonitorBench bench(options);
    bench.view.answerNext(false);
    ASSERT_TRUE(bench.monitor.startCheck(0.005));
    ASSERT_TRUE(waitUntil([&] { return !bench.view.messages().empty(); }));
    // The monitor polls on during this time and must not put the declined question again.
    pause(60);
    EXPECT_EQ(bench.view.messages().size(), 1u);
    EXPECT_TRUE(bench.kestrel.isConnect());
    EXPECT_TRUE(bench.lastStatus().contains(QStringLiteral("(V:2.0009.3860.3810)")));
    EXPECT_TRUE(bench.view.updateEvents().isEmpty());
}

TEST(ConnectMonitor, SuspendTakesEffectBeforeItReturns)
{
    MonitorBench bench;
    // An interval of 0 leaves no rest between polls, so setSuspend is likely to arrive while one
    // is under way.
    ASSERT_TRUE(bench.monitor.startCheck(0.0));
    ASSERT_TRUE(bench.waitForStatus(QStringLiteral("KESTREL Connect Success")));
    for (int round = 0; round < 3; ++round) {
        bench.monitor.setSuspend();
        // The count is read right after setSuspend returns. A poll still running then would send
        // one more report and change it, so equality shows that setSuspend waits for the poll to
        // finish.
        const int at_suspend = bench.reports;
        pause(20);
        EXPECT_EQ(bench.reports, at_suspend);
        bench.monitor.setContinue();
        EXPECT_TRUE(waitUntil([&] { return bench.reports > at_suspend; }));
    }
}

// The hook wired as the window wires it: the run button's path, refused while busy.
struct AutoStartBench : MonitorBench {
    explicit AutoStartBench(sim::SimOptions options) : MonitorBench(std::move(options))
    {
        // The order matters: the chip is chosen from the loaded types, then given to the project,
        // and only then is the program added and the mode set.
        EXPECT_TRUE(chips.load(vkr386x_types()));
        EXPECT_TRUE(chips.setNameOfChip(chips.getChipNames().front()));
        EXPECT_TRUE(project.setChip(chips.chip_ctrl));
        EXPECT_TRUE(project.name.setName("Auto"));
        Program program({.addr = 0, .size = std::int64_t(data.size()), .data = data, .align = 4096});
        program.resetProgramCrc();
        EXPECT_TRUE(project.program.addProgram(program).ok);
        EXPECT_TRUE(project.dld_mode.setMode(DLD_CHIP));
        // The switch is read each time the monitor asks, so a test can turn it on after the bench
        // is built.
        monitor.setAutoStart([this] { return project.auto_start.getEnable(); },
                             [this] {
                                 if (!run.isBusy()) {
                                     view.setLogView(QString(), true);
                                     run.start();
                                 }
                             });
    }
    // The polling thread calls into the run: it ends first.
    ~AutoStartBench()
    {
        // The base destructor stops the monitor too, but by then the project, the log and the run
        // of this struct are already gone, and the polling thread could still call into them.
        monitor.stopCheck();
        EXPECT_TRUE(waitUntil([&] { return !monitor.isBusy(); }));
        run.wait();
    }

    // The wait is for the control to see the change, not just the simulator, so a poll has noticed
    // it on return. The monitor must therefore be running.
    void attach(bool on)
    {
        prog.edit([on](sim::SimState &s) { s.chip_attached = on; });
        EXPECT_TRUE(waitUntil([&] { return kestrel.isChipConnect() == on; }));
    }
    Bytes flashStart() const
    {
        // The flash goes into a local first, so that both iterators below belong to the same
        // object.
        const Bytes flash = prog.snapshot().chip.flash();
        return Bytes(flash.begin(), flash.begin() + static_cast<std::ptrdiff_t>(data.size()));
    }

    // 0x3C differs from the FF of erased flash, so finding these 2048 bytes in the chip proves
    // that they were programmed.
    const Bytes data = Bytes(0x800, 0x3C);
    ChipType chips;
    Project project;
    LogControl log{[this](const QString &html, bool clear) { view.setLogView(html, clear); }, language};
    // The run is declared last because it holds references to the members above. Its second
    // callback reports success without doing anything.
    DownloadRun run{[this]() -> Project & { return project; }, [](const Project &, QString &) { return true; },
                    chips, kestrel, monitor, log, language, view};
};

TEST(ConnectMonitor, NewlyConnectedChipStartsTheRunWhenSwitchedOn)
{
    sim::SimOptions options;
    // The chip is absent at first, so that attaching it later is a new connection and not the
    // state the monitor started with.
    options.chip_attached = false;
    AutoStartBench bench(options);
    bench.project.auto_start.setEnable(true);
    ASSERT_TRUE(bench.monitor.startCheck(0.005));
    // The monitor must have seen the missing chip before one is attached, or there would be no
    // change to react to.
    ASSERT_TRUE(bench.waitForStatus(QStringLiteral("Chip Connect Fail")));
    EXPECT_TRUE(bench.view.downloadOvers().empty());

    bench.attach(true);
    ASSERT_TRUE(waitUntil([&] { return bench.view.downloadOvers().size() == 1; }));
    // The run is reported as over from its own work, so the test waits for it to end before it
    // reads the result and the flash.
    bench.run.wait();
    EXPECT_EQ(bench.view.downloadOvers().front().first, DOWNLOAD_PASSED);
    EXPECT_EQ(bench.flashStart(), bench.data);
    // Polling goes on after the run, and a chip that stays does not start again.
    const int reports = bench.reports;
    pause(50);
    EXPECT_GT(bench.reports, reports);
    EXPECT_EQ(bench.view.downloadOvers().size(), 1u);

    // Gone for one poll, as a chip being reset is, it is the same chip.
    constexpr double away_s = 0.2;
    bench.monitor.setChipAwayTime(away_s);
    // Both calls return as soon as a poll has seen the change, a matter of milliseconds, so the
    // absence stays well under the 0.2 seconds set above.
    bench.attach(false);
    bench.attach(true);
    const int after_reset = bench.reports;
    // Counting 20 more reports proves that the monitor really polled the returned chip, which a
    // fixed pause would not.
    ASSERT_TRUE(waitUntil([&] { return bench.reports > after_reset + 20; }));
    EXPECT_EQ(bench.view.downloadOvers().size(), 1u);
    EXPECT_FALSE(bench.run.isBusy());

    // Taken away for longer, the next chip has its run.
    bench.attach(false);
    // 0.2 * 1000 + 50 gives 250 ms, clearly more than the 200 ms after which a chip counts as a
    // new one.
    pause(int(away_s * 1000) + 50);  // the absence itself is what is measured
    bench.attach(true);
    ASSERT_TRUE(waitUntil([&] { return bench.view.downloadOvers().size() == 2; }));
}

TEST(ConnectMonitor, NewlyConnectedChipWithSwitchOffStartsNothing)
{
    sim::SimOptions options;
    options.chip_attached = false;
    AutoStartBench bench(options);
    ASSERT_TRUE(bench.monitor.startCheck(0.005));
    ASSERT_TRUE(bench.waitForStatus(QStringLiteral("Chip Connect Fail")));
    bench.attach(true);
    // Waiting for the status proves that the monitor saw the new chip, so the missing run is due
    // to the switch and not to a missed connection.
    ASSERT_TRUE(bench.waitForStatus(QStringLiteral("Chip Connect Success")));
    pause(50);
    EXPECT_TRUE(bench.view.downloadOvers().empty());
    EXPECT_FALSE(bench.run.isBusy());
}

TEST(ConnectMonitor, FirmwareImageIsTheFileAfterTheBootloader)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The file is closed when the helper returns, so its bytes are on disk before the reader opens
    // it.
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QByteArray full(static_cast<qsizetype>(KST_BOOTLOADER_SIZE), '\xB0');
    full.append("APP!");
    // The bootloader's bytes are cut off the front and the four bytes after them come back
    // unchanged.
    EXPECT_EQ(KestrelConnectCtrl::readFirmwareImage(write("full.bin", full)), (Bytes{'A', 'P', 'P', '!'}));
    const QByteArray boot_only(static_cast<qsizetype>(KST_BOOTLOADER_SIZE), '\xB0');
    // A file exactly as long as the bootloader has nothing after it. It gives the same empty
    // result as a missing file, an empty name or a folder, so callers have one case to test for.
    EXPECT_TRUE(KestrelConnectCtrl::readFirmwareImage(write("boot.bin", boot_only)).empty());
    EXPECT_TRUE(KestrelConnectCtrl::readFirmwareImage(dir.filePath("none.bin")).empty());
    EXPECT_TRUE(KestrelConnectCtrl::readFirmwareImage(QString()).empty());
    EXPECT_TRUE(KestrelConnectCtrl::readFirmwareImage(dir.path()).empty());
}

}  // namespace
