/*
 * Runs KestrelControl's actions on the programmer itself, such as stored projects, offline
 * downloads, external flash, output voltage, trigger and ADC, against a simulated device. Each
 * test prepares the simulated store or flash, runs one or more actions to their end, then compares
 * the device state, the log lines, the dialogs and the kept OperationResult. Failure paths get the
 * same attention: a refused action must send no report and leave the monitor alone, while one that
 * fails on the device must still resume it. Project number 0 has a special meaning that depends on
 * the action: the current project for offline settings, all projects for deletion.
 */
#include "ops_bench.h"

#include "chip/kestrel_control.h"

namespace {

using Json = nlohmann::ordered_json;

struct KestrelControlBench : OpsBench {
    using OpsBench::OpsBench;
    // The arguments live in the OpsBench base, which is constructed before this member and
    // destroyed after it.
    KestrelControl ctrl{kestrel, monitor, log, language, view};

    // The outcome the last action kept; a failed expectation without one.
    OperationResult result() const
    {
        const std::optional<OperationResult> last = ctrl.lastResult();
        EXPECT_TRUE(last.has_value());
        // The default value keeps the test running after the failed expectation instead of reading
        // an empty optional.
        return last.value_or(OperationResult{});
    }

    // Runs one action to its end.
    template <typename F>
    void run(F action)
    {
        // The action may return before its work is done, so state, log and result are valid to
        // inspect only after the wait.
        action(ctrl);
        ctrl.wait();
        EXPECT_FALSE(ctrl.isBusy());
    }
    void putProject(int number, sim::StoredProject project = storedProject(pattern(256)))
    {
        // Storing under an existing number replaces that project, which later tests use to change
        // its counts or MAC block. The project is taken by value, so the caller's copy stays
        // usable for the next change.
        prog.edit([&](sim::SimState &s) { s.store.put(number, std::move(project)); });
    }
};

TEST(KestrelControl, WithoutProgrammerSendsNothing)
{
    KestrelControlBench bench;
    // The bench starts out connected; this marks the programmer as absent before the first action
    // runs.
    bench.kestrel.setKestrel(false, false);
    const std::vector<std::function<void(KestrelControl &)>> actions{
        [](KestrelControl &c) { c.setToCurrent(1); },
        [](KestrelControl &c) { c.readMac(0); },
        [](KestrelControl &c) { c.getOffline(0); },
        [](KestrelControl &c) { c.setStartOfflineDownload(); },
        [](KestrelControl &c) { c.eraseExtFlash(); },
        [](KestrelControl &c) { c.getAdc(); },
    };
    for (const auto &action : actions) {
        // Clearing first proves that each action leaves a result of its own; otherwise the failure
        // from the previous round could pass for it.
        bench.ctrl.clearResult();
        bench.run(action);
        const OperationResult result = bench.result();
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.data.empty()) << result.data.dump();
    }
    // One plain line per action is expected, without a step heading or an elapsed time.
    QStringList fails;
    for (std::size_t i = 0; i < actions.size(); ++i)
        fails << QStringLiteral("KESTREL Connect Fail");
    EXPECT_EQ(bench.view.logLines(), fails);
    EXPECT_TRUE(bench.view.logHtml().front().contains(QStringLiteral("#c80000")));
    EXPECT_EQ(bench.reports_sent, 0);
    // The connection is checked before the monitor is suspended, so there is nothing to resume on
    // this path.
    EXPECT_EQ(bench.monitor.suspends(), 0);
}

TEST(KestrelControl, ActionSuspendsTheMonitorAndRestartsTheRecord)
{
    KestrelControlBench bench;
    bench.putProject(2);
    bench.run([](KestrelControl &c) { c.setToCurrent(2); });
    // The same action runs twice so that the second set of three lines, from index 3 on, can be
    // compared with the first.
    bench.run([](KestrelControl &c) { c.setToCurrent(2); });
    EXPECT_EQ(bench.monitor.suspends(), 2);
    // Suspends and continues must balance, or the connection monitor would stay off after an
    // action.
    EXPECT_EQ(bench.monitor.continues(), 2);
    EXPECT_FALSE(bench.monitor.suspended());
    const QStringList lines = bench.view.logLines();
    ASSERT_EQ(lines.size(), 6);
    // Every action numbers its steps from 1 again.
    EXPECT_EQ(lines[0], QStringLiteral("1. Set to KESTREL current PJ_ID"));
    EXPECT_EQ(lines[1], QStringLiteral(": => Project Number: 2"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral(": => Success! (")));
    EXPECT_EQ(lines[3], lines[0]);
    EXPECT_EQ(bench.state().store.current(), 2);
}

TEST(KestrelControl, DeleteAsksFirstAndNoStartsNothing)
{
    KestrelControlBench bench;
    bench.putProject(3);
    // The reply is queued ahead of the action, since deleteProject asks while it runs.
    bench.view.answerNext(false);
    bench.run([](KestrelControl &c) { c.deleteProject(3); });
    ASSERT_EQ(bench.view.messages().size(), 1u);
    const auto ask = bench.view.messages().front();
    EXPECT_EQ(ask.title, QStringLiteral("Delete Project"));
    EXPECT_EQ(ask.mode, MessageMode::YesNo);
    EXPECT_EQ(ask.icon, MessageIcon::Question);
    EXPECT_EQ(RecordingView::plainText(ask.text),
              QStringLiteral("Do you want to delete the KESTREL number 3 project?"));
    EXPECT_TRUE(bench.view.logLines().isEmpty());
    // Declining leaves no result at all, which a caller can tell apart from a result with ok set
    // to false.
    EXPECT_FALSE(bench.ctrl.lastResult().has_value());
    EXPECT_EQ(bench.reports_sent, 0);
    EXPECT_EQ(bench.state().store.projects().count(3), 1u);
}

TEST(KestrelControl, DeleteRemovesTheProjectOrSaysItDidNotExist)
{
    KestrelControlBench bench;
    bench.putProject(3);
    // A second project is stored to show that deleting number 3 does not touch its neighbours.
    bench.putProject(4);
    bench.view.answerNext(true);
    bench.run([](KestrelControl &c) { c.deleteProject(3); });
    EXPECT_EQ(bench.state().store.projects().count(3), 0u);
    EXPECT_EQ(bench.state().store.projects().count(4), 1u);
    QStringList lines = bench.view.logLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("1. Delete the KESTREL number 3 project"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral(": => Success!")));
    EXPECT_TRUE(bench.result().ok);
    EXPECT_EQ(bench.result().data, (Json{{"number", 3}, {"existed", true}}));

    bench.view.answerNext(true);
    bench.run([](KestrelControl &c) { c.deleteProject(3); });
    // Skips the two lines of the first deletion, so index 0 is the heading of the second.
    lines = bench.view.logLines().mid(2);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1], QStringLiteral(": => The project program does not exist, no need to delete!!!"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral(": => Success!")));
    // Deleting a project that is absent counts as success; only the existed member and the extra
    // log line tell the two cases apart.
    EXPECT_TRUE(bench.result().ok);
    EXPECT_EQ(bench.result().data, (Json{{"number", 3}, {"existed", false}}));

    bench.view.answerNext(true);
    // Number 0 deletes every stored project, so both the question and the heading use a different
    // text. Project 4 is still there at this point and must go too.
    bench.run([](KestrelControl &c) { c.deleteProject(0); });
    EXPECT_EQ(RecordingView::plainText(bench.view.messages().back().text),
              QStringLiteral("Do you want to delete all KESTREL project?"));
    EXPECT_TRUE(bench.view.logText().contains(QStringLiteral("1. Delete all project of KESTREL")));
    EXPECT_TRUE(bench.state().store.projects().empty());
}

TEST(KestrelControl, OfflinePasswordIsCutOrFilledToEightBytes)
{
    // The length is counted in bytes after encoding, not in typed characters. Three letters get
    // five zero bytes, eight digits fit exactly, and a ninth digit is dropped without an error.
    const struct {
        QString typed;
        Bytes sent;
    } cases[] = {
        {QStringLiteral("abc"), {'a', 'b', 'c', 0, 0, 0, 0, 0}},
        {QStringLiteral("12345678"), {'1', '2', '3', '4', '5', '6', '7', '8'}},
        {QStringLiteral("123456789"), {'1', '2', '3', '4', '5', '6', '7', '8'}},
        // Three bytes per character in UTF-8: the third one is cut through.
        {QStringLiteral("密码钥"), {0xE5, 0xAF, 0x86, 0xE7, 0xA0, 0x81, 0xE9, 0x92}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(KestrelControl::offlinePassword(c.typed), c.sent) << c.typed.toStdString();
}

TEST(KestrelControl, SetOfflineStoresCountAndPasswordWithoutShowingIt)
{
    KestrelControlBench bench;
    bench.putProject(3);
    bench.run([](KestrelControl &c) { c.setOffline(3, 5, QStringLiteral("s3cr")); });
    // p points into this copy of the state, so the copy has to be a named variable that outlives
    // the pointer.
    const sim::SimState state = bench.state();
    const sim::StoredProject *p = state.store.find(3);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->offline_total, 5u);
    EXPECT_EQ(p->offline_password, (Bytes{'s', '3', 'c', 'r', 0, 0, 0, 0}));
    const QStringList lines = bench.view.logLines();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("1. Set No. 3 Project Offline download configuration"));
    EXPECT_EQ(lines[1], QStringLiteral(": => Offline times: 5"));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral(": => Success!")));
    // Searches all that the view received, not just the log, because the password must not turn up
    // in a dialog either. The result below likewise holds only number and times.
    EXPECT_FALSE(bench.view.everything().contains(QStringLiteral("s3cr")));
    EXPECT_TRUE(bench.result().ok);
    EXPECT_EQ(bench.result().data, (Json{{"number", 3}, {"times", 5}}));

    // Number 0 is the programmer's current project.
    bench.putProject(4);
    // Project 4 is made current before the call, so 0 resolves to it: its total becomes 9 while
    // project 3 keeps the 5 set earlier.
    bench.prog.edit([](sim::SimState &s) { s.store.select(4); });
    bench.run([](KestrelControl &c) { c.setOffline(0, 9, QStringLiteral("x")); });
    const sim::SimState after = bench.state();
    EXPECT_EQ(after.store.find(4)->offline_total, 9u);
    EXPECT_EQ(after.store.find(3)->offline_total, 5u);
    EXPECT_TRUE(bench.view.logText().contains(
        QStringLiteral("1. Set the offline download configuration of the current project")));
}

TEST(KestrelControl, SetOfflineRefusesAnEmptyPassword)
{
    KestrelControlBench bench;
    bench.putProject(1);
    bench.run([](KestrelControl &c) { c.setOffline(1, 5, QString()); });
    ASSERT_EQ(bench.view.messages().size(), 1u);
    const auto box = bench.view.messages().front();
    EXPECT_EQ(box.title, QStringLiteral("Offline Set"));
    EXPECT_EQ(box.mode, MessageMode::Ok);
    EXPECT_EQ(box.icon, MessageIcon::Warning);
    EXPECT_EQ(RecordingView::plainText(box.text),
              QStringLiteral("Offline password cannot be empty, please set the password first!"));
    // The password is checked before any traffic, so the stored count stays 0. The result still
    // records the requested number and times, but with ok set to false.
    EXPECT_EQ(bench.reports_sent, 0);
    EXPECT_EQ(bench.monitor.suspends(), 0);
    EXPECT_EQ(bench.state().store.find(1)->offline_total, 0u);
    EXPECT_FALSE(bench.result().ok);
    EXPECT_EQ(bench.result().data, (Json{{"number", 1}, {"times", 5}}));
}

TEST(KestrelControl, GetOfflineShowsTotalUsedAndRemain)
{
    KestrelControlBench bench;
    sim::StoredProject p = OpsBench::storedProject(pattern(256));
    p.offline_total = 10;
    p.offline_used = 3;
    bench.putProject(1, p);
    // getOffline(0) reads the selected project, so a selection has to exist first. The result
    // keeps the 0 that was asked for, not the number it resolved to.
    bench.prog.edit([](sim::SimState &s) { s.store.select(1); });
    bench.run([](KestrelControl &c) { c.getOffline(0); });
    const QStringList lines = bench.view.logLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("1. Read the offline download configuration of the current project"));
    // Skips the heading and the result line; the remaining count is 10 - 3 = 7.
    EXPECT_EQ(lines.mid(2), (QStringList{": => Total times: 10", ": => Used times: 3", ": => Remain times: 7"}));
    EXPECT_TRUE(bench.result().ok);
    EXPECT_EQ(bench.result().data, (Json{{"number", 0}, {"total", 10}, {"used", 3}, {"remain", 7}}));

    // More used than total leaves none, in the log and the result alike.
    p.offline_used = 12;
    bench.putProject(1, p);
    bench.run([](KestrelControl &c) { c.getOffline(1); });
    EXPECT_EQ(bench.view.logLines().last(), QStringLiteral(": => Remain times: 0"));
    EXPECT_EQ(bench.result().data["remain"], 0);
}

TEST(KestrelControl, FailedCommandsShowFailureAndNoData)
{
    // Each row names the command to be failed and an action that depends on it. The external flash
    // and ADC reads share one command code, since both fetch their data through it.
    const struct {
        const char *what;
        int code;
        std::function<void(KestrelControl &)> action;
    } cases[] = {
        {"get offline", KST_PJ_OFFL_CTRL_CMD, [](KestrelControl &c) { c.getOffline(1); }},
        {"read MAC", KST_PJ_MAC_CMD, [](KestrelControl &c) { c.readMac(1); }},
        {"set to current", SET_TO_PJ_PG_CMD, [](KestrelControl &c) { c.setToCurrent(1); }},
        {"read external flash", READ_DATA_START_CMD, [](KestrelControl &c) { c.readExtFlash(0, 64, 0); }},
        {"ADC", READ_DATA_START_CMD, [](KestrelControl &c) { c.getAdc(); }},
    };
    for (const auto &c : cases) {
        // A new bench per row keeps faults, log lines and monitor counts from carrying over.
        KestrelControlBench bench;
        sim::StoredProject p = OpsBench::storedProject(pattern(256));
        // The project has a full 40-byte MAC block, so the read can fail only because of the
        // injected fault and not for want of data.
        p.mac = Bytes(40, 1);
        bench.putProject(1, p);
        bench.prog.addFault(failCommand(c.code));
        bench.run(c.action);
        const QStringList lines = bench.view.logLines();
        ASSERT_FALSE(lines.isEmpty()) << c.what;
        EXPECT_TRUE(lines.back().startsWith(QStringLiteral(": => Failure!"))) << c.what;
        // Checking the last line alone would miss a success shown too early, so no line may
        // contain the word.
        EXPECT_EQ(lines.filter(QStringLiteral("Success!")).size(), 0) << c.what;
        EXPECT_EQ(bench.monitor.continues(), 1) << c.what;
        const OperationResult result = bench.result();
        EXPECT_FALSE(result.ok) << c.what;
        // These are members that the successful actions fill in: total for offline, area for MAC,
        // data for the reads and ad1 for the ADC. After a failure none may appear, so a caller
        // cannot mistake a default for a measured value.
        for (const char *read : {"total", "area", "data", "ad1"})
            EXPECT_FALSE(result.data.contains(read)) << c.what << " " << read;
    }
}

TEST(KestrelControl, ReadMacShowsTheBlockAndItsIncrement)
{
    // The block's layout as used here: byte 0 holds area and increment, bytes 1 to 3 the address,
    // byte 4 the length, the data follows from byte 5, and bytes 37 to 39 describe the increment.
    Bytes block(40, 0);
    block[0] = 0x01;  // INFO area, no increment
    block[1] = 0x00;
    block[2] = 0x01;
    block[4] = 6;
    for (int i = 0; i < 6; ++i)
        block[5 + i] = static_cast<std::uint8_t>(0xA0 + i);
    // With length 6 the data ends at byte 10, so byte 11 is the first that must stay hidden.
    block[11] = 0x77;  // beyond the length: never shown

    KestrelControlBench bench;
    sim::StoredProject p = OpsBench::storedProject(pattern(256));
    p.mac = block;
    bench.putProject(2, p);
    bench.run([](KestrelControl &c) { c.readMac(2); });
    QStringList lines = bench.view.logLines();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("1. Read KESTREL number (2) project MAC information"));
    EXPECT_EQ(lines.mid(2), (QStringList{": => (INFO area) Address: 0x000100", ": => Length: 6",
                                         ": => Data: A0 A1 A2 A3 A4 A5"}));
    EXPECT_EQ(bench.result().data, (Json{{"number", 2}, {"area", "info"}, {"address", 0x100}, {"length", 6},
                                         {"data", "A0 A1 A2 A3 A4 A5"}, {"auto_add", false}}));

    // The low digit changes from 1 to 2, which moves the target from the INFO area to the program
    // area, and the added 0x10 switches the increment on. Address, length and data stay as they
    // were.
    block[0] = 0x12;  // program area, increment on
    block[37] = 2;
    block[38] = 5;
    block[39] = 3;
    p.mac = block;
    bench.putProject(2, p);
    bench.run([](KestrelControl &c) { c.readMac(2); });
    // Drops the five lines of the first read. The second has nine: the same five kinds of line,
    // then the increment heading and its three nested values.
    lines = bench.view.logLines().mid(5);
    ASSERT_EQ(lines.size(), 9);
    EXPECT_EQ(lines[2], QStringLiteral(": => (Program area) Address: 0x000100"));
    EXPECT_EQ(lines.mid(5), (QStringList{": => Auto add", ": --=> Start data index: 2", ": --=> End data index: 5",
                                         ": --=> Step: 3"}));
    const Json data = bench.result().data;
    EXPECT_EQ(data["area"], "flash");
    EXPECT_TRUE(data["auto_add"].get<bool>());
    EXPECT_EQ(data["start_index"], 2);
    EXPECT_EQ(data["end_index"], 5);
    EXPECT_EQ(data["step"], 3);
}

TEST(KestrelControl, OfflineDownloadProgramsTheChipAndUsesOneCount)
{
    KestrelControlBench bench;
    const Bytes program = pattern(512);
    sim::StoredProject p = OpsBench::storedProject(program);
    // Two downloads are allowed, so one run must raise the used count to 1 and leave one over.
    p.offline_total = 2;
    bench.putProject(1, p);
    bench.prog.edit([](sim::SimState &s) { s.store.select(1); });
    bench.run([](KestrelControl &c) { c.setStartOfflineDownload(); });

    const sim::SimState s = bench.state();
    EXPECT_EQ(s.store.find(1)->offline_used, 1u);
    // Comparing the flash with the stored program shows that the chip was really written, not just
    // that the programmer answered success.
    EXPECT_EQ(Bytes(s.chip.flash().begin(), s.chip.flash().begin() + 512), program);
    const QStringList lines = bench.view.logLines();
    // The action logs two numbered steps, each followed by its own result: the answer to the start
    // command and then the outcome of the download.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("1. Start offline download"));
    EXPECT_EQ(lines[2], QStringLiteral("2. Downloading ..."));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral(": => Success!")));
    EXPECT_TRUE(bench.result().ok);
    EXPECT_EQ(bench.result().data, (Json{{"started", true}, {"result", "done"}}));
    ASSERT_FALSE(bench.view.progress().empty());
    EXPECT_EQ(bench.view.progress().back(), std::make_pair(100, 100));
}

TEST(KestrelControl, OfflineDownloadAtDeviceTimeIsWaitedForWithProgress)
{
    // 32 KiB take the programmer about half a second: several polls without a result.
    sim::SimOptions options;
    // This setting makes the simulated programmer take as long as a real one, so the waiting loop
    // goes round several times.
    options.time_scale = 1;
    KestrelControlBench bench(options);
    const Bytes program = pattern(0x8000);
    sim::StoredProject p = OpsBench::storedProject(program);
    p.offline_total = 1;
    bench.putProject(1, p);
    bench.prog.edit([](sim::SimState &s) { s.store.select(1); });
    bench.run([](KestrelControl &c) { c.setStartOfflineDownload(); });

    EXPECT_TRUE(bench.result().ok);
    const sim::SimState s = bench.state();
    EXPECT_EQ(s.store.find(1)->offline_used, 1u);
    EXPECT_EQ(Bytes(s.chip.flash().begin(), s.chip.flash().begin() + 0x8000), program);
    const auto progress = bench.view.progress();
    // At least three steps are needed, so that the one before last was certainly reported while
    // waiting and the index below is valid.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.back(), std::make_pair(100, 100));
    // While waiting, the bar shows the elapsed part of the time allowed.
    EXPECT_EQ(progress[progress.size() - 2].first, 20000);
    EXPECT_GT(progress[progress.size() - 2].second, 200);
}

TEST(KestrelControl, OfflineDownloadWithoutCountWaitsForNothing)
{
    KestrelControlBench bench;
    bench.putProject(1);  // no offline count
    bench.prog.edit([](sim::SimState &s) { s.store.select(1); });
    bench.run([](KestrelControl &c) { c.setStartOfflineDownload(); });
    const QStringList lines = bench.view.logLines();
    ASSERT_EQ(lines.size(), 3);
    // The start command is refused, so the failure is followed by a hint without an elapsed time,
    // and the second step with its waiting and progress never begins.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral(": => Failure!")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral(": => KESTREL currently has no offline program")));
    EXPECT_FALSE(lines[2].endsWith(QStringLiteral("s)")));
    EXPECT_TRUE(bench.view.progress().empty());
    EXPECT_EQ(bench.state().auto_downloads, 0);
    EXPECT_FALSE(bench.result().ok);
    // There is no result member here, because no download was started that could have one.
    EXPECT_EQ(bench.result().data, (Json{{"started", false}}));
}

TEST(KestrelControl, OfflineDownloadFailureAndTimeout)
{
    {
        KestrelControlBench bench;
        sim::StoredProject p = OpsBench::storedProject(pattern(256));
        p.offline_total = 1;
        // Flipping a byte while the rest of the project stays as stored makes the programmer's own
        // check fail after the start was accepted.
        p.data[0][0] ^= 0xFF;  // the stored program no longer verifies
        bench.putProject(1, p);
        bench.prog.edit([](sim::SimState &s) { s.store.select(1); });
        bench.run([](KestrelControl &c) { c.setStartOfflineDownload(); });
        const QStringList lines = bench.view.logLines();
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines[3].startsWith(QStringLiteral(": => Failure!")));
        // A failed download does not use up one of the allowed runs.
        EXPECT_EQ(bench.state().store.find(1)->offline_used, 0u);
        EXPECT_FALSE(bench.result().ok);
        EXPECT_EQ(bench.result().data["result"], "failed");
    }
    {
        KestrelControlBench bench;
        sim::StoredProject p = OpsBench::storedProject(pattern(256));
        p.offline_total = 1;
        bench.putProject(1, p);
        bench.prog.edit([](sim::SimState &s) { s.store.select(1); });
        sim::SimFault drop;
        drop.kind = sim::SimFault::Kind::DropReport;
        drop.code = SET_AUTO_DLD_CMD;
        drop.occurrence = 2;  // the result after the start answer
        bench.prog.addFault(drop);
        // Shortens the wait to 0.3 seconds so the lost result is noticed quickly. The same limit
        // shows up as the progress total of 300 milliseconds below.
        bench.ctrl.setOfflineResultWait(0.3);
        bench.run([](KestrelControl &c) { c.setStartOfflineDownload(); });
        const QStringList lines = bench.view.logLines();
        ASSERT_EQ(lines.size(), 4);
        EXPECT_TRUE(lines[3].startsWith(QStringLiteral(": => Timeout failed! (")));
        // A timeout ends the action like any other failure, with the monitor resumed exactly once.
        EXPECT_EQ(bench.monitor.continues(), 1);
        EXPECT_FALSE(bench.result().ok);
        EXPECT_EQ(bench.result().data["result"], "timeout");
        ASSERT_FALSE(bench.view.progress().empty());
        EXPECT_EQ(bench.view.progress().back().first, 300);
    }
}

TEST(KestrelControl, ExternalFlashReadDumpsSixteenBytesPerLine)
{
    KestrelControlBench bench;
    const Bytes data = pattern(40, 0x10);
    bench.prog.edit([&](sim::SimState &s) { s.ext_flash.write(0x100, data); });
    bench.run([](KestrelControl &c) { c.readExtFlash(0x100, 40, 0); });
    const QStringList lines = bench.view.logLines();
    // Heading, result and three rows: 40 bytes split into 16, 16 and 8, so the last row is shorter
    // and is not padded.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], QStringLiteral("1. 读取外挂 Flash 数据"));
    EXPECT_EQ(lines[2], QStringLiteral(": => 0100: ") + spacedHex(Bytes(data.begin(), data.begin() + 16)));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral(": => 0110: ")));
    EXPECT_EQ(lines[4], QStringLiteral(": => 0120: ") + spacedHex(Bytes(data.begin() + 32, data.end())));
    EXPECT_EQ(bench.result().data, (Json{{"address", 0x100}, {"size", 40}, {"mode", 0},
                                         {"data", spacedHex(data).remove(QLatin1Char(' ')).toStdString()}}));
}

TEST(KestrelControl, LongExternalFlashReadShowsItsProgress)
{
    KestrelControlBench bench;
    // Two full chunks and 100 bytes more force a short third chunk, whose progress step must stop
    // at the total and not at three times the chunk size.
    const Bytes data = pattern(EXT_FLASH_READ_CHUNK * 2 + 100, 0x21);
    bench.prog.edit([&](sim::SimState &s) { s.ext_flash.write(0x3000, data); });
    bench.run([&](KestrelControl &c) { c.readExtFlash(0x3000, static_cast<std::uint32_t>(data.size()), 0); });
    const int size = static_cast<int>(data.size());
    using Steps = std::vector<std::pair<int, int>>;
    EXPECT_EQ(bench.view.progress(), (Steps{{size, int(EXT_FLASH_READ_CHUNK)}, {size, int(EXT_FLASH_READ_CHUNK) * 2}, {size, size}}));
    EXPECT_EQ(bench.result().data["data"], spacedHex(data).remove(QLatin1Char(' ')).toStdString());
}

TEST(KestrelControl, ExternalFlashEraseClearsIt)
{
    KestrelControlBench bench;
    // Written first so that the 0xFF bytes after the erase are a change and not merely the flash's
    // initial content.
    bench.prog.edit([](sim::SimState &s) { s.ext_flash.write(0x2000, pattern(16)); });
    bench.run([](KestrelControl &c) { c.eraseExtFlash(); });
    EXPECT_EQ(bench.state().ext_flash.read(0x2000, 16), Bytes(16, 0xFF));
    EXPECT_TRUE(bench.view.logLines().last().startsWith(QStringLiteral(": => Success!")));
}

TEST(KestrelControl, VddVoltageTriggerAndAdc)
{
    KestrelControlBench bench;
    bench.run([](KestrelControl &c) { c.setVddOutVoltage(0); });
    EXPECT_EQ(bench.state().io.vdd_level, 0);
    // Each of the first three actions in this test logs three lines, so their detail lines are at
    // 1, 4 and 7 and the ADC record starts at 9.
    EXPECT_EQ(bench.view.logLines()[1], QStringLiteral(": => 电压: 1.8V"));
    EXPECT_EQ(bench.result().data, (Json{{"index", 0}, {"voltage", "1.8V"}}));

    bench.run([](KestrelControl &c) { c.sendTriger(1500, 0); });
    EXPECT_EQ(bench.state().io.last_trigger_delay_us, 1500u);
    EXPECT_EQ(bench.view.logLines()[4], QStringLiteral(": => 低电平 ↑ 拉高 延时(1500us) ↓ 拉低"));
    EXPECT_EQ(bench.result().data, (Json{{"delay_us", 1500}, {"mode", 0}}));
    // Mode 1 inverts the pulse: the line rests high, is pulled low for the delay and goes back up,
    // where mode 0 starts and ends low.
    bench.run([](KestrelControl &c) { c.sendTriger(7, 1); });
    EXPECT_EQ(bench.view.logLines()[7], QStringLiteral(": => 高电平 ↓ 拉低 延时(7us) ↑ 拉高"));

    bench.run([](KestrelControl &c) { c.getAdc(); });
    const QStringList adc = bench.view.logLines().mid(9);
    ASSERT_EQ(adc.size(), 4);
    EXPECT_EQ(adc[0], QStringLiteral("1. 读取 ADC 值"));
    // Accepts a voltage with at most three decimals. The pattern allows either channel, so the
    // checks of the prefix and of the result members tie each line to its own.
    const QRegularExpression volts(QStringLiteral("^: => AD[12]: \\d+(\\.\\d{1,3})? V$"));
    EXPECT_TRUE(volts.match(adc[2]).hasMatch()) << adc[2].toStdString();
    EXPECT_TRUE(adc[2].startsWith(QStringLiteral(": => AD1: ")));
    EXPECT_TRUE(volts.match(adc[3]).hasMatch()) << adc[3].toStdString();
    // The result holds the values the log shows.
    const OperationResult result = bench.result();
    EXPECT_TRUE(result.ok);
    for (const auto &[member, line] : {std::pair{"ad1", adc[2]}, std::pair{"ad2", adc[3]}}) {
        // Split at spaces, a line such as ": => AD1: 1.25 V" has the fields ":", "=>", "AD1:",
        // "1.25" and "V", so index 3 is the number.
        const double shown = line.section(QLatin1Char(' '), 3, 3).toDouble();
        // The tolerance is far below the last shown decimal, so the result must hold the rounded
        // value from the log and not the raw reading.
        EXPECT_NEAR(result.data[member].get<double>(), shown, 1e-9) << member;
    }
}

TEST(KestrelControl, TriggerDelayBeyondTwentyFourBitsIsRefused)
{
    KestrelControlBench bench;
    // 0x1000000 is the smallest value that needs a 25th bit. It is refused before any step heading
    // is logged, so the error is the only line.
    bench.run([](KestrelControl &c) { c.sendTriger(0x1000000, 0); });
    EXPECT_EQ(bench.view.logLines(), QStringList{QStringLiteral("输入参数错误")});
    EXPECT_FALSE(bench.result().ok);
    EXPECT_EQ(bench.reports_sent, 0);
    EXPECT_EQ(bench.monitor.suspends(), 0);

    // The largest 24-bit delay, 16777215 microseconds, must still pass and reach the device
    // unchanged.
    bench.run([](KestrelControl &c) { c.sendTriger(0xFFFFFF, 0); });
    EXPECT_EQ(bench.state().io.last_trigger_delay_us, 0xFFFFFFu);
}

}  // namespace
