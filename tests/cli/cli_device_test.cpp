// The command line against the embedded simulator and against kestrel-sim on
// a programmer-link socket.
#include "cli_runner.h"

#include "kestrel/kestrel2_codes.h"

#include <csignal>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Json = nlohmann::ordered_json;

// Puts both options ahead of the command: the simulator embedded in the tool stands in for a
// programmer, and JSON output is what CliRun::objects() parses. Tests that need the chip or the
// project store to outlive one run use startSim and --link instead, because there a separate
// process holds the state.
QStringList simulator(const QStringList &args)
{
    return QStringList{QStringLiteral("--simulator"), QStringLiteral("--json")} + args;
}

// Fixture for runs that need a programmer. The exit statuses checked below form one scheme: 0
// done, 1 the run failed or a question was declined, 2 arguments or files refused, 3 no usable
// programmer, 4 the station could not write its output, 130 stopped by Ctrl-C. Scripts can depend
// on these numbers, so a changed status is a changed interface.
class CliDevice : public CliFixture {
protected:
    // Two programs (HEX at 0, BIN at 0x8000) and a MAC with auto add, in the given mode.
    QString writeDownloadProject(int mode) const
    {
        // The HEX data covers 0 to 0x176F and the BIN starts at 0x8000, so the two programs never
        // overlap. The MAC ends in 04 FF on purpose: adding one must carry into the next byte and
        // give 05 00, which a plain increment of the last byte would miss. Later tests open the
        // written project again as p.json and its second program as tab.bin.
        return writeLineProject({.programs = {{QStringLiteral("app.hex"), intelHex(0, pattern(6000, 5))},
                                              {QStringLiteral("tab.bin"), pattern(1000, 9), 0x8000}},
                                 .mac = {0xA0, 1, 2, 3, 4, 0xFF},
                                 .more = {{"rst", true}},
                                 .mode = mode});
    }
};

TEST_F(CliDevice, ProgrammerInfoReportsTheLinkCheck)
{
    // Hardware 2 with the firmware version the tool ships, so no update is offered.
    const QStringList info{QStringLiteral("--json"), QStringLiteral("programmer"), QStringLiteral("info")};
    // The list is read in order: hardware 2, firmware 10, then the supported chips 3860 and 3810.
    // The expectations below take the same four numbers back out of the JSON report.
    const QString socket = startSim({QStringLiteral("--firmware-version"), QStringLiteral("2,10,3860,3810")});
    const CliRun run = cli(QStringList{QStringLiteral("--link"), socket} + info);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const Json d = run.objects().at(0)["data"];
    EXPECT_EQ(d["hw"], 2);
    EXPECT_EQ(d["fw"], 10);
    EXPECT_EQ(d["chips"], Json::array({3860, 3810}));
    // With --no-chip missing, the simulated programmer has a chip attached and reports 1; the
    // second simulator below reports 0. A missing chip is a reported state, not an error, so
    // programmer info still ends with status 0 there.
    EXPECT_EQ(d["chip_state"], 1);

    const QString no_chip = startSim({QStringLiteral("--no-chip")});
    const CliRun bare = cli(QStringList{QStringLiteral("--link"), no_chip} + info);
    ASSERT_EQ(bare.status, 0) << bare.err.toStdString();
    EXPECT_EQ(bare.objects().at(0)["data"]["chip_state"], 0);
    // A chip command there fails and says why.
    const CliRun no_chip_read = cli({QStringLiteral("--link"), no_chip, QStringLiteral("chip"), QStringLiteral("info")});
    // Status 1 and not 3: the programmer itself was found and answered, and it is the chip command
    // that could not be done.
    EXPECT_EQ(no_chip_read.status, 1);
    EXPECT_TRUE(no_chip_read.err.contains(QStringLiteral("the programmer sees no chip on its connector")))
        << no_chip_read.err.toStdString();

    // Neither --link nor --simulator is given, so the search comes up empty. The whole error text
    // is compared, which also shows that no second message follows it.
    const CliRun none = cli({QStringLiteral("programmer"), QStringLiteral("info")});
    EXPECT_EQ(none.status, 3);
    EXPECT_EQ(none.err, QStringLiteral("error: no programmer found\n"));
}

TEST_F(CliDevice, ListenerThatNeverAcceptsIsNoProgrammerAndTheToolEnds)
{
    // Its queue fills after the first connections; a blocking connect would then wait for ever.
    const std::string socket = path(QStringLiteral("deaf.sock")).toStdString();
    // SOCK_CLOEXEC keeps the descriptor out of the tool started below, so this process alone holds
    // the listener and the close further down really ends it.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // A backlog of 0 keeps the queue of waiting connections as short as the system allows. Nothing
    // in this test calls accept, so a connection that gets into the queue is never answered.
    ASSERT_EQ(::listen(listener, 0), 0);
    // The listener has to stay open until the tool has ended. Closed earlier, the socket would
    // refuse connections, which is the different case tested by StaleLinkSocketIsNamedAsRefusing.
    const CliRun run = cli({QStringLiteral("--link"), QString::fromStdString(socket), QStringLiteral("programmer"),
                            QStringLiteral("info")});
    ::close(listener);
    // A silent listener is reported just like an absent programmer, with no mention of the socket.
    // That cli returns at all is half of the test, since a tool stuck in connect would not get
    // here.
    EXPECT_EQ(run.status, 3) << run.err.toStdString();
    EXPECT_EQ(run.err, QStringLiteral("error: no programmer found\n"));
}

TEST_F(CliDevice, StaleLinkSocketIsNamedAsRefusing)
{
    // Bound and closed: the socket file stays, nothing listens on it.
    const std::string socket = path(QStringLiteral("stale.sock")).toStdString();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    // bind creates the socket file, and closing the descriptor does not remove it. With listen
    // left out, a later connect finds the file and is refused at once, as after a simulator that
    // died without cleaning up.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(listener);
    const CliRun run = cli({QStringLiteral("--link"), QString::fromStdString(socket), QStringLiteral("adc")});
    EXPECT_EQ(run.status, 3);
    // Unlike the silent listener above, a refusal is certain knowledge about one path, so the
    // message names the socket. It is compared in full, path included.
    EXPECT_EQ(run.err, QStringLiteral("error: no programmer found: the link socket %1 refuses connections\n")
                           .arg(QString::fromStdString(socket)));
}

TEST_F(CliDevice, DownloadWithVerifyFindsProgramsAndMacInTheChip)
{
    // Modes 0 and 2 both write the chip, so both leave something for --verify to read back. Mode 1
    // does not, and DownloadFailuresEndWithStatusOne covers its refusal.
    for (int mode : {0, 2}) {
        const QString project = writeDownloadProject(mode);
        const CliRun run = cli(simulator({QStringLiteral("download"), project, QStringLiteral("--verify")}));
        ASSERT_EQ(run.status, 0) << "mode " << mode << run.err.toStdString();
        // The read-back is the run's last step: one report, one verdict.
        const auto objects = run.objects();
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0]["command"], "download");
        EXPECT_EQ(objects[0]["result"], 1);
        // The value written was A0 01 02 03 04 FF; the next chip gets ...05 00.
        EXPECT_EQ(objects[0]["data"]["mac"], "A0 01 02 03 04 FF");
        // The report carries two MACs: the one now in the chip and the one the next run will use.
        // Adding one to 04 FF carries, so the last two bytes become 05 00.
        EXPECT_EQ(objects[0]["data"]["next_mac"], "A0 01 02 03 05 00");
        EXPECT_EQ(objects[0]["data"]["verify"], "matches");
        const Json ranges = objects[0]["data"]["ranges"];
        // One range for each of the two programs and a third for the MAC. The MAC comes last,
        // which is why index 2 is compared with its bytes below.
        ASSERT_EQ(ranges.size(), 3u);
        for (const Json &range : ranges)
            EXPECT_TRUE(range["match"].get<bool>()) << range.dump();
        EXPECT_EQ(ranges[2]["data"], "A0 01 02 03 04 FF");
    }
}

TEST_F(CliDevice, DownloadFailuresEndWithStatusOne)
{
    // Mode 1 writes the programmer only: a verify would have nothing to read
    // back, so it is refused before anything is written, by --mode or by the file.
    for (const QStringList &args : std::vector<QStringList>{
             {QStringLiteral("download"), writeDownloadProject(0), QStringLiteral("--mode"), QStringLiteral("1"),
              QStringLiteral("--verify")},
             {QStringLiteral("download"), writeDownloadProject(1), QStringLiteral("--verify")},
         }) {
        const CliRun stored = cli(simulator(args));
        // Status 2 marks a refusal of the request itself. The missing "log" further down supports
        // it: no step was run, so there are no step messages to report.
        EXPECT_EQ(stored.status, 2) << args.join(' ').toStdString();
        // Nothing ran: the one JSON object is the error's.
        const auto objects = stored.objects();
        ASSERT_EQ(objects.size(), 1u) << stored.out.toStdString();
        EXPECT_FALSE(objects[0]["ok"].get<bool>());
        EXPECT_FALSE(objects[0].contains("log"));
        EXPECT_TRUE(stored.err.contains(QStringLiteral("--verify"))) << stored.err.toStdString();
    }

    // A program file gone is refused before anything is sent, naming it.
    QFile::remove(path(QStringLiteral("tab.bin")));
    // Uses the p.json left by the calls above, which still names the tab.bin just removed. The
    // project file itself is intact, so the refusal has to come from looking for the program
    // files.
    const CliRun lost = cli(simulator({QStringLiteral("download"), path(QStringLiteral("p.json"))}));
    EXPECT_EQ(lost.status, 2);
    const Json result = lost.objects().at(0);
    EXPECT_FALSE(result["ok"].get<bool>());
    EXPECT_NE(result["error"].get<std::string>().find("tab.bin"), std::string::npos) << result.dump();
    EXPECT_FALSE(result.contains("log"));

    // A run that fails in the chip fails the command and names its step.
    const CliRun refused = cli({QStringLiteral("--json"), QStringLiteral("--link"),
                                startSim({QStringLiteral("--fault"), QStringLiteral("fail:0x42")}),
                                QStringLiteral("download"), writeDownloadProject(2)});
    // The simulator is told to fail command 0x42, and the tool has to translate that into the step
    // a user knows, "Download to chip End verification". The result value 2 is the counterpart of
    // the 1 seen after a passed download.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.objects().at(0)["result"], 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("error: download not done: the step \"Download to chip End verification\" failed")))
        << refused.err.toStdString();

    // The project is good and the programmer is what is lacking, so this ends with 3. It shows
    // that a missing programmer is kept apart from a failed download.
    EXPECT_EQ(cli({QStringLiteral("download"), writeDownloadProject(2)}).status, 3);
    // The writeDownloadProject calls above have put tab.bin back, so the file check can't be the
    // cause here: status 2 comes from 7 not being a mode.
    EXPECT_EQ(cli(simulator({QStringLiteral("download"), path(QStringLiteral("p.json")), QStringLiteral("--mode"),
                             QStringLiteral("7")})).status, 2);
}

TEST_F(CliDevice, ChipReadSavesWhatTheDownloadWrote)
{
    // One simulator serves the whole test. The download and the reads are separate runs of the
    // tool, and the data compared below passes between them through the chip this process holds.
    const QString socket = startSim();
    const QStringList link{QStringLiteral("--link"), socket};
    const CliRun download = cli(link + QStringList{QStringLiteral("download"), writeDownloadProject(2)});
    ASSERT_EQ(download.status, 0) << download.err.toStdString() << download.out.toStdString();

    // The chip of the kestrel-sim process keeps its content between runs.
    const CliRun read = cli(link + QStringList{QStringLiteral("--json"), QStringLiteral("chip"), QStringLiteral("read"),
                                               QStringLiteral("0x8000"), QStringLiteral("1000"), QStringLiteral("-o"),
                                               QStringLiteral("back.bin")});
    ASSERT_EQ(read.status, 0) << read.err.toStdString();
    QFile back(path(QStringLiteral("back.bin")));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    // The tool resolves the relative name after -o in the test's folder, so path() finds the file.
    // It holds raw bytes, equal to what tab.bin held, with no address or hex formatting.
    EXPECT_EQ(back.readAll(), pattern(1000, 9));
    // With -o the JSON report still carries the bytes, as upper-case hex without blanks. The MAC
    // fields of a download report are written with blanks between the bytes, so the two forms
    // can't be compared directly.
    EXPECT_EQ(read.objects().at(0)["data"]["data"], pattern(1000, 9).toHex().toUpper().toStdString());

    // -o writes the file instead of printing the dump, and before the result.
    const CliRun quiet_read = cli(link + QStringList{QStringLiteral("chip"), QStringLiteral("read"), QStringLiteral("0x8000"),
                                                     QStringLiteral("16"), QStringLiteral("-o"), QStringLiteral("head.bin")});
    EXPECT_EQ(quiet_read.status, 0) << quiet_read.err.toStdString();
    // "008000:" is how a dump line for this address would begin. Its absence, together with the
    // "written to" line, shows that the file took the place of the dump.
    EXPECT_FALSE(quiet_read.out.contains(QStringLiteral("008000:"))) << quiet_read.out.toStdString();
    EXPECT_TRUE(quiet_read.out.contains(QStringLiteral("written to"))) << quiet_read.out.toStdString();
    // A folder that is not there is refused before the programmer is opened;
    // one where nothing can be written fails the station, not the chip.
    const struct {
        // Two targets that fail at different moments. The first names a folder that does not
        // exist, which is a usage error. /proc does exist, so the second passes the folder check
        // and fails when the file is created, even for root.
        const char *target;
        int status;
        const char *kind;
        const char *error;
    } outputs[] = {
        {"no/such/dir/x.bin", 2, "usage", "-o: no such folder: "},
        {"/proc/vkr38xx-read.bin", 4, "station", "cannot write /proc/vkr38xx-read.bin"},
    };
    for (const auto &o : outputs) {
        const CliRun unwritable = cli(link + QStringList{QStringLiteral("--json"), QStringLiteral("chip"), QStringLiteral("read"),
                                                         QStringLiteral("0x8000"), QStringLiteral("16"), QStringLiteral("-o"),
                                                         QString::fromLatin1(o.target)});
        EXPECT_EQ(unwritable.status, o.status) << o.target;
        // Even a failed command prints exactly one JSON object, so a script can read "kind" and
        // "error" without searching the output.
        ASSERT_EQ(unwritable.objects().size(), 1u) << unwritable.out.toStdString();
        EXPECT_FALSE(unwritable.objects()[0]["ok"].get<bool>());
        EXPECT_EQ(unwritable.objects()[0]["kind"], o.kind) << o.target;
        EXPECT_NE(unwritable.objects()[0]["error"].get<std::string>().find(o.error), std::string::npos)
            << unwritable.objects()[0].dump();
    }

    const CliRun mac = cli(link + QStringList{QStringLiteral("chip"), QStringLiteral("read-mac")});
    ASSERT_EQ(mac.status, 0);
    // The dump begins at address 0x100, where the download put the MAC.
    // EachDownloadKeepsTheNextMacInTheProjectFile cuts the MAC out of this same line by its
    // "000100: " label.
    EXPECT_TRUE(mac.out.contains(QStringLiteral("000100: A0 01 02 03 04 FF"))) << mac.out.toStdString();


}

TEST_F(CliDevice, EachDownloadKeepsTheNextMacInTheProjectFile)
{
    // The kept MAC has to be written back in either file format. Each pass rewrites the project
    // and starts a new simulator, so both begin again at 04 FF with a fresh chip.
    for (const char *kind : {"json", "ini"}) {
        SCOPED_TRACE(kind);
        QString project = writeDownloadProject(2);
        // The converted file replaces the JSON one for the rest of the pass. The downloads then
        // update p.ini, and kept() reads p.ini as well.
        if (QLatin1String(kind) == QLatin1String("ini")) {
            ASSERT_EQ(cli({QStringLiteral("project"), QStringLiteral("convert"), project, QStringLiteral("p.ini")}).status, 0);
            project = path(QStringLiteral("p.ini"));
        }
        const QStringList link{QStringLiteral("--link"), startSim()};
        // Reads the MAC from the chip through a run of its own. section() returns the text after
        // the "000100: " label, and left(17) cuts it to six bytes: 12 hex digits and 5 blanks.
        const auto written = [&] {
            const CliRun mac = cli(link + QStringList{QStringLiteral("chip"), QStringLiteral("read-mac")});
            return mac.out.section(QStringLiteral("000100: "), 1, 1).left(17);
        };
        // Reads the MAC from the project file through "project show", so one check serves JSON and
        // INI alike. A failed run gives a null value, which equals none of the expected arrays and
        // so fails the comparison.
        const auto kept = [&] {
            const CliRun shown = cli({QStringLiteral("--json"), QStringLiteral("project"), QStringLiteral("show"), project});
            return shown.status == 0 ? shown.objects().at(0)["data"]["project"]["mac"]["data"] : Json();
        };
        ASSERT_EQ(cli(link + QStringList{QStringLiteral("download"), project}).status, 0);
        EXPECT_EQ(written(), QStringLiteral("A0 01 02 03 04 FF"));
        // The chip got 04 FF while the file already holds its successor 05 00. The file states the
        // MAC for the next chip, not the last one written.
        EXPECT_EQ(kept(), Json({0xA0, 1, 2, 3, 5, 0}));
        // A second run of the same file gives the next chip the next MAC.
        ASSERT_EQ(cli(link + QStringList{QStringLiteral("download"), project}).status, 0);
        EXPECT_EQ(written(), QStringLiteral("A0 01 02 03 05 00"));
        EXPECT_EQ(kept(), Json({0xA0, 1, 2, 3, 5, 1}));

        // A run that fails once the chip may hold its MAC uses it up rather than risk it twice.
        const QStringList failing{QStringLiteral("--link"), startSim({QStringLiteral("--fault"), QStringLiteral("fail:0x42")})};
        // This simulator is a different process with its own chip, yet the run takes 05 01. The
        // sequence therefore lives in the project file and carries on across programmers.
        const CliRun failed = cli(failing + QStringList{QStringLiteral("download"), project});
        EXPECT_EQ(failed.status, 1);
        EXPECT_TRUE(failed.err.contains(QStringLiteral("the MAC A0 01 02 03 05 01 is used"))) << failed.err.toStdString();
        // The file moves on from 05 01 to 05 02 although the run failed. A skipped address costs
        // one number, while a repeated one would put two devices on the same MAC.
        EXPECT_EQ(kept(), Json({0xA0, 1, 2, 3, 5, 2}));
    }
}

TEST_F(CliDevice, OfflinePasswordSources)
{
    const QString socket = startSim();
    const QStringList link{QStringLiteral("--link"), socket};
    // Mode 1 stores the project in the programmer. The "offline set 0 5" runs below address stored
    // project 0, so without this download they would have nothing to change.
    ASSERT_EQ(cli(link + QStringList{QStringLiteral("download"), writeDownloadProject(1)}).status, 0);
    writeFile(QStringLiteral("long.txt"), "123456789\n");
    // The list ends with --password-file, and each case below appends the source: "-" for standard
    // input, or a file name.
    const QStringList set{QStringLiteral("offline"), QStringLiteral("set"), QStringLiteral("0"), QStringLiteral("5"),
                          QStringLiteral("--password-file")};
    // A null err means that no message is checked. The refused passwords have nine bytes, one more
    // than fits, so they test the limit at its edge, once from a file and once from standard
    // input.
    const struct {
        QStringList args;
        QByteArray input;
        int status;
        const char *err;
    } cases[] = {
        {link + set + QStringList{QStringLiteral("-")}, "pw1234\n", 0, nullptr},
        // Cut to eight bytes it would be a password nobody chose.
        {link + set + QStringList{QStringLiteral("long.txt")}, {}, 2, "longer than the 8 bytes"},
        {link + set + QStringList{QStringLiteral("-")}, "123456789\n", 2, "longer than the 8 bytes"},
        // Checked before connecting: no programmer is needed to refuse it.
        {set + QStringList{QStringLiteral("long.txt")}, {}, 2, "longer than the 8 bytes"},
        {set + QStringList{QStringLiteral("none.txt")}, {}, 2, "no such file: none.txt"},
    };
    for (const auto &c : cases) {
        const CliRun run = cli(c.args, c.input);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString() << run.err.toStdString();
        if (c.err) {
            EXPECT_TRUE(run.err.contains(QLatin1String(c.err))) << run.err.toStdString();
        }
    }

    // A chip-only run never sends the offline password: it is not asked for.
    writeDownloadProject(2);
    QFile in(path(QStringLiteral("p.json")));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    Json file = Json::parse(in.readAll().toStdString());
    in.close();
    // Turns on the offline limit without giving a password. In mode 2 the project goes to the chip
    // and not into the store, so the run has to pass with no password source at all.
    file["project"]["offline"] = {{"enable", true}, {"times", 5}};
    writeFile(QStringLiteral("p.json"), QByteArray::fromStdString(file.dump()));
    const CliRun chip_only = cli(link + QStringList{QStringLiteral("download"), path(QStringLiteral("p.json"))});
    EXPECT_EQ(chip_only.status, 0) << chip_only.err.toStdString();
}

TEST_F(CliDevice, CtrlCStopsTheDownloadAtItsNextStep)
{
    // A large program over a link with link time per report leaves time to interrupt the data phase.
    writeFile(QStringLiteral("big.bin"), pattern(0x30000, 3));
    // The program has 0x30000 bytes (192 KB), which fits the 252 KB program area of the 256K chip.
    // It is large so that the data phase lasts long enough to be interrupted, and er_full is off.
    Json file = {{"cur_chip", "VKR386x/VKR381x 256K"},
                 {"project", {{"name", "Big"}, {"program", {{"er_full", false}, {"file", Json::array({Json::array({0, "big.bin"})})}}},
                              {"mode", 2}}}};
    writeFile(QStringLiteral("big.json"), QByteArray::fromStdString(file.dump()));
    const QString socket = startSim({QStringLiteral("--report-delay"), QStringLiteral("1")});

    // cli() hands back a finished run, but this test needs the process id while the download is
    // still going, so it starts the tool itself and passes --no-usb to keep real programmers out
    // of the search.
    TestProcess run;
    run.setWorkingDirectory(dir_.path());
    run.start(QStringLiteral(VKR_CLI_PATH), {QStringLiteral("--no-usb"), QStringLiteral("--link"), socket,
                                             QStringLiteral("download"), QStringLiteral("big.json")});
    ASSERT_TRUE(run.waitForStarted(5000));
    QByteArray out;
    // Collects output until the data step is announced. A signal sent earlier could arrive before
    // the download has begun and would test something else. The 20 second limit turns a tool that
    // hangs into a failed test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!out.contains("Download the program to chip") && std::chrono::steady_clock::now() < until) {
        run.waitForReadyRead(100);
        out += run.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("Download the program to chip")) << out.toStdString();
    ::kill(static_cast<pid_t>(run.processId()), SIGINT);
    ASSERT_TRUE(run.waitForFinished(20000));
    // If the signal had simply killed the tool, QProcess would report CrashExit. NormalExit shows
    // that the tool caught it, ended the download itself and returned.
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    // The shell convention for a run ended by a signal: 128 plus SIGINT, which is 2.
    EXPECT_EQ(run.exitCode(), 130);
    const QString err = QString::fromUtf8(run.readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("download stopped by Ctrl-C"))) << err.toStdString();

    // The programmer answers the next command.
    const CliRun next = cli({QStringLiteral("--link"), socket, QStringLiteral("programmer"), QStringLiteral("info")});
    // The simulator was left in the middle of a data transfer. A new run must still get its link
    // check answered, so a stopped download does not block the programmer for the next user.
    EXPECT_EQ(next.status, 0) << next.err.toStdString();
}

TEST_F(CliDevice, QuietShowsResultsAndErrorsOnlyAndVerboseTheProgrammer)
{
    const QString project = writeDownloadProject(2);
    const CliRun quiet = cli({QStringLiteral("--quiet"), QStringLiteral("--simulator"), QStringLiteral("download"), project});
    EXPECT_EQ(quiet.status, 0) << quiet.err.toStdString();
    // Quiet, a download shows its verdict alone.
    EXPECT_EQ(quiet.out, QStringLiteral("download: passed\n")) << quiet.out.toStdString();
    EXPECT_TRUE(quiet.err.isEmpty()) << quiet.err.toStdString();
    const CliRun shown = cli({QStringLiteral("--quiet"), QStringLiteral("project"), QStringLiteral("show"), project});
    // What a command was asked to show counts as its result, so --quiet leaves the project listing
    // alone.
    EXPECT_TRUE(shown.out.startsWith(QStringLiteral("Project:    Line 7\n"))) << shown.out.toStdString();
    // The 256K chip, whatever the settings choose.
    const CliRun failed_read = cli({QStringLiteral("--quiet"), QStringLiteral("--simulator"), QStringLiteral("--sim-chip"), QStringLiteral("0"), QStringLiteral("chip"),
                                    QStringLiteral("read"), QStringLiteral("0x3E000"), QStringLiteral("0x2000")});
    // The program area ends at 0x3F000. The read starts inside it, but 0x3E000 + 0x2000 is
    // 0x40000, so it runs past the end and is refused as a wrong argument with status 2.
    EXPECT_EQ(failed_read.status, 2);
    EXPECT_TRUE(failed_read.out.isEmpty()) << failed_read.out.toStdString();
    EXPECT_TRUE(failed_read.err.startsWith(QStringLiteral("error: chip read: "))) << failed_read.err.toStdString();
    // Quiet, what a step found is still the command's result.
    const CliRun info = cli({QStringLiteral("--quiet"), QStringLiteral("--simulator"), QStringLiteral("--sim-chip"), QStringLiteral("0"), QStringLiteral("chip"), QStringLiteral("info")});
    EXPECT_EQ(info.status, 0) << info.err.toStdString();
    // The two areas add up to the chip: 0x3F000 + 0x1000 = 0x40000, or 256 KB. The whole output is
    // compared, so a progress line slipping through --quiet would fail here.
    EXPECT_EQ(info.out, QStringLiteral(": => Chip: VKR38xx 256K\n: => Program area: 0x3F000 (252 KB)\n: => INFO area: 0x1000 (4 KB)\n"));
    const CliRun read = cli({QStringLiteral("-q"), QStringLiteral("--simulator"), QStringLiteral("--sim-chip"), QStringLiteral("0"), QStringLiteral("chip"), QStringLiteral("read"),
                             QStringLiteral("0"), QStringLiteral("16")});
    // The embedded simulator starts with an erased chip, so the first 16 bytes all read FF.
    EXPECT_EQ(read.out, QStringLiteral(": => 000000: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n")) << read.out.toStdString();

    const CliRun verbose = cli({QStringLiteral("--verbose"), QStringLiteral("--simulator"), QStringLiteral("adc")});
    EXPECT_EQ(verbose.status, 0);
    // The detail about the programmer goes to standard error, so --verbose does not mix it into
    // results a script reads from standard output.
    EXPECT_TRUE(verbose.err.contains(QStringLiteral("using the programmer sim:"))) << verbose.err.toStdString();
}

TEST_F(CliDevice, SeveralProgrammersAreListedAndOneIsPicked)
{
    const QString first = startSim({QStringLiteral("--serial"), QStringLiteral("LINE-A")});
    const QString second = startSim({QStringLiteral("--serial"), QStringLiteral("LINE-B"), QStringLiteral("--no-chip")});
    // The two simulators differ in serial and in chip: LINE-A has one attached and LINE-B does
    // not. The chip_state of a later run therefore tells which of them was really opened.
    const QStringList links{QStringLiteral("--link"), first, QStringLiteral("--link"), second, QStringLiteral("--json")};

    const CliRun list = cli(links + QStringList{QStringLiteral("programmer"), QStringLiteral("list")});
    ASSERT_EQ(list.status, 0) << list.err.toStdString();
    const Json found = list.objects().at(0)["data"]["programmers"];
    ASSERT_EQ(found.size(), 2u) << found.dump();
    // The entries come in the order of the --link options. The path taken from entry 0 below
    // relies on that to mean LINE-A.
    EXPECT_EQ(found[0]["serial"], "LINE-A");
    EXPECT_EQ(found[1]["serial"], "LINE-B");
    EXPECT_EQ(found[1]["mode"], "application");

    // Never a guess between two programmers.
    const CliRun ambiguous = cli(links + QStringList{QStringLiteral("programmer"), QStringLiteral("info")});
    EXPECT_EQ(ambiguous.status, 2);
    EXPECT_TRUE(ambiguous.err.contains(QStringLiteral("--device"))) << ambiguous.err.toStdString();

    // --device accepts a serial or a path from the list. The unknown serial must end with 3 and
    // not fall back to another programmer. Its chip_state of -1 is never compared, since that
    // check runs just for status 0.
    const struct {
        QString device;
        int status;
        int chip_state;
    } cases[] = {
        {QStringLiteral("LINE-B"), 0, 0},
        {QString::fromStdString(found[0]["path"].get<std::string>()), 0, 1},
        {QStringLiteral("LINE-C"), 3, -1},
    };
    for (const auto &c : cases) {
        const CliRun run = cli(links + QStringList{QStringLiteral("--device"), c.device, QStringLiteral("programmer"),
                                                   QStringLiteral("info")});
        EXPECT_EQ(run.status, c.status) << c.device.toStdString() << run.err.toStdString();
        if (c.status == 0) {
            EXPECT_EQ(run.objects().at(0)["data"]["chip_state"], c.chip_state) << c.device.toStdString();
        }
    }
}

TEST_F(CliDevice, QuestionsAreAnsweredNoWithoutTerminalAndYesWithTheOption)
{
    const CliRun declined = cli(simulator({QStringLiteral("chip"), QStringLiteral("erase")}));
    EXPECT_EQ(declined.status, 1);
    // The tool runs here without a terminal, so the question before an erase can't be put to
    // anyone and counts as declined. The empty log shows that no step was started.
    EXPECT_TRUE(declined.err.contains(QStringLiteral("answered No")));
    EXPECT_TRUE(declined.objects().at(0)["log"].empty());

    // The same command with --yes in front goes through, and its log now holds the steps that ran.
    const CliRun erased = cli(QStringList{QStringLiteral("--yes")} + simulator({QStringLiteral("chip"), QStringLiteral("erase")}));
    EXPECT_EQ(erased.status, 0) << erased.err.toStdString();
    EXPECT_FALSE(erased.objects().at(0)["log"].empty());
}

TEST_F(CliDevice, OfflinePasswordNeverAppearsInOutput)
{
    const QString socket = startSim();
    const QStringList link{QStringLiteral("--link"), socket, QStringLiteral("--json")};
    ASSERT_EQ(cli(link + QStringList{QStringLiteral("download"), writeDownloadProject(1)}).status, 0);
    // Exactly eight bytes, the longest password allowed. The file adds a newline as a ninth byte
    // and the command still succeeds, so the line ending does not count towards the length.
    const QString secret = QStringLiteral("s3cr3tPw");
    writeFile(QStringLiteral("pw.txt"), secret.toUtf8() + "\n");

    const CliRun set = cli(link + QStringList{QStringLiteral("offline"), QStringLiteral("set"), QStringLiteral("0"),
                                              QStringLiteral("25"), QStringLiteral("--password-file"), QStringLiteral("pw.txt")});
    EXPECT_EQ(set.status, 0) << set.err.toStdString() << set.out.toStdString();
    const CliRun get = cli(link + QStringList{QStringLiteral("offline"), QStringLiteral("get"), QStringLiteral("0")});
    EXPECT_EQ(get.status, 0);
    EXPECT_TRUE(get.out.contains(QStringLiteral("Total times: 25"))) << get.out.toStdString();
    // Both runs and both streams are searched: neither setting the password nor reading the
    // offline settings back may show it. The runs use --json, so the JSON report is covered too.
    for (const CliRun &run : {set, get}) {
        EXPECT_FALSE(run.out.contains(secret));
        EXPECT_FALSE(run.err.contains(secret));
    }
    // Without a terminal or a file there is no password to send.
    EXPECT_EQ(cli(link + QStringList{QStringLiteral("offline"), QStringLiteral("set"), QStringLiteral("0"), QStringLiteral("5")}).status, 2);
}

TEST_F(CliDevice, SelfTestReportsEachTest)
{
    const CliRun pass = cli(simulator({QStringLiteral("self-test")}));
    ASSERT_EQ(pass.status, 0) << pass.err.toStdString();
    // One entry for each of the self-test bits 0 to 6 of the simulator, since without --mask all
    // seven run.
    EXPECT_EQ(pass.objects().at(0)["data"]["tests"].size(), 7u);

    // The failure value 0x2 sets bit 1, and the mask 0x03 selects tests 0 and 1. The report must
    // then hold two entries, the first passed and the second failed.
    const CliRun fail = cli({QStringLiteral("--json"), QStringLiteral("--link"), startSim({QStringLiteral("--self-test-fail"), QStringLiteral("0x2")}),
                             QStringLiteral("self-test"), QStringLiteral("--mask"), QStringLiteral("0x03")});
    EXPECT_EQ(fail.status, 1);
    const Json data = fail.objects().at(0)["data"];
    EXPECT_EQ(data["result"], 2);
    ASSERT_EQ(data["tests"].size(), 2u);
    EXPECT_TRUE(data["tests"][0]["pass"].get<bool>());
    EXPECT_FALSE(data["tests"][1]["pass"].get<bool>());

    // Test 1's report is lost (the first self-test report answers the command).
    const QString lost = startSim({QStringLiteral("--fault"), QStringLiteral("drop:%1:3").arg(SELF_TEST_CMD)});
    // The mask 0x07 asks for tests 0, 1 and 2. Counting the reports of this command, the first is
    // the answer, the second is test 0 and the third is test 1, so dropping number 3 loses test 1,
    // the UART.
    const CliRun missing = cli({QStringLiteral("--link"), lost, QStringLiteral("self-test"), QStringLiteral("--mask"),
                                QStringLiteral("0x07")});
    // A test without a report must not pass by silence: it is listed as not reported and the whole
    // run fails.
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.out.contains(QStringLiteral("UART: not reported"))) << missing.out.toStdString();
    EXPECT_TRUE(missing.out.contains(QStringLiteral("\nFAIL"))) << missing.out.toStdString();
}

TEST_F(CliDevice, StoreCommandsReachTheProgrammer)
{
    // Each line is one 26-byte record in 52 hex digits. The second has a blank inside, which the
    // loader must accept, and differs from the first in the sixth byte and the last one, so the
    // two count as separate records.
    writeFile(QStringLiteral("triads.txt"), QByteArray("00112233445566778899AABBCCDDEEFF00112233445566778899\n")
                                                + "0011223344AA6677 8899AABBCCDDEEFF00112233445566778800\n");
    const QString socket = startSim();
    const QStringList link{QStringLiteral("--link"), socket, QStringLiteral("--yes")};
    EXPECT_EQ(cli(link + QStringList{QStringLiteral("triads"), QStringLiteral("load"), QStringLiteral("triads.txt")}).status, 0);
    const CliRun read = cli(link + QStringList{QStringLiteral("--json"), QStringLiteral("triads"), QStringLiteral("read")});
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.objects().at(0)["data"]["have"], 2) << read.out.toStdString();
    // The same file again would give two chips one identity.
    const CliRun again = cli(link + QStringList{QStringLiteral("triads"), QStringLiteral("load"), QStringLiteral("triads.txt")});
    // The store still holds both records from the first load, so the repeat is turned down with
    // status 1. After the clear below, loading a missing file gives 2 because the argument is at
    // fault.
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.out.contains(QStringLiteral("already stored in KESTREL"))) << again.out.toStdString();
    EXPECT_EQ(cli(link + QStringList{QStringLiteral("triads"), QStringLiteral("clear")}).status, 0);
    EXPECT_EQ(cli(link + QStringList{QStringLiteral("triads"), QStringLiteral("load"), QStringLiteral("none.txt")}).status, 2);

    // One run for each of several command groups against the same simulator, to show that the
    // command reaches the programmer and ends in "Success!". Their detailed results are not
    // checked here.
    for (const QStringList &args : std::vector<QStringList>{
             {QStringLiteral("adc")},
             {QStringLiteral("power"), QStringLiteral("vdd"), QStringLiteral("3.3")},
             {QStringLiteral("trigger"), QStringLiteral("100"), QStringLiteral("1")},
             {QStringLiteral("ext-flash"), QStringLiteral("read"), QStringLiteral("0x100"), QStringLiteral("40")},
             {QStringLiteral("chip"), QStringLiteral("info")},
             {QStringLiteral("chip"), QStringLiteral("read-info")},
             {QStringLiteral("chip"), QStringLiteral("lock")},
         }) {
        const CliRun run = cli(link + args);
        EXPECT_EQ(run.status, 0) << args.join(' ').toStdString() << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("Success!"))) << args.join(' ').toStdString();
    }
    const CliRun saved = cli(link + QStringList{QStringLiteral("ext-flash"), QStringLiteral("read"), QStringLiteral("0x100"),
                                                QStringLiteral("40"), QStringLiteral("-o"), QStringLiteral("ext.bin")});
    EXPECT_EQ(saved.status, 0) << saved.err.toStdString();
    EXPECT_TRUE(saved.out.contains(QStringLiteral("40 bytes from 0x000100 written to"))) << saved.out.toStdString();
    EXPECT_EQ(QFileInfo(path(QStringLiteral("ext.bin"))).size(), 40);
    // No stored project with that number.
    const CliRun select = cli(link + QStringList{QStringLiteral("projects"), QStringLiteral("select"), QStringLiteral("9")});
    // Status 1 and not 2: 9 is a well-formed number, and the refusal concerns what the store
    // holds.
    EXPECT_EQ(select.status, 1);
}

TEST_F(CliDevice, OutdatedFirmwareIsUpdatedOnlyWhenAskedFor)
{
    // Firmware 9 is one behind the 10 that ProgrammerInfoReportsTheLinkCheck uses as the current
    // version, so the tool sees this programmer as outdated.
    const QStringList outdated{QStringLiteral("--firmware-version"), QStringLiteral("2,9,3860,3810")};
    const QStringList info{QStringLiteral("programmer"), QStringLiteral("info")};
    // Asks the simulator for its firmware in a separate run without any update option. Such a run
    // is refused while the firmware is old, so a returned 10 also shows that the programmer is
    // usable again. A failed run gives -1, which matches no expected version.
    const auto firmware = [&](const QString &socket) {
        const CliRun run = cli(QStringList{QStringLiteral("--json"), QStringLiteral("--link"), socket} + info);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        return run.status == 0 ? run.objects().at(0)["data"]["fw"].get<int>() : -1;
    };

    // --yes answers the command's questions, never the update: the command stops.
    const QString socket = startSim(outdated);
    const QStringList link{QStringLiteral("--link"), socket};
    // No usable programmer until its firmware is current.
    const CliRun refused = cli(link + QStringList{QStringLiteral("--yes")} + info);
    EXPECT_EQ(refused.status, 3);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("firmware must be updated"))) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--update-firmware"))) << refused.err.toStdString();
    // Nothing on standard output: the command stopped before giving any result, so a script can't
    // take a partial answer for a real one.
    EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();

    const CliRun update = cli(QStringList{QStringLiteral("--json")} + link
                              + QStringList{QStringLiteral("programmer"), QStringLiteral("update-firmware")});
    ASSERT_EQ(update.status, 0) << update.err.toStdString();
    EXPECT_TRUE(update.objects().at(0)["data"]["updated"].get<bool>());
    // The number comes from the simulator process after the updating run has ended, so the update
    // was stored in the programmer and not merely reported.
    EXPECT_EQ(firmware(socket), 10);

    // A programmer waiting in its bootloader: the declined question is named.
    const CliRun in_bootloader = cli({QStringLiteral("--yes"), QStringLiteral("--link"), startSim({QStringLiteral("--bootloader")}),
                                      QStringLiteral("adc")});
    // --yes does not agree to an update here either. The programmer stays in its bootloader, adc
    // can't run, and the status is again 3.
    EXPECT_EQ(in_bootloader.status, 3);
    EXPECT_TRUE(in_bootloader.err.contains(QStringLiteral("detected as the bootloader program"))) << in_bootloader.err.toStdString();

    // The global option updates before any command.
    const QString other = startSim(outdated);
    // The option is also accepted after the command. With it, one run updates the firmware and
    // then carries out programmer info, so it ends with 0 where the same command was refused
    // above.
    const CliRun updated = cli({QStringLiteral("--link"), other, QStringLiteral("programmer"), QStringLiteral("info"),
                                QStringLiteral("--update-firmware")});
    EXPECT_EQ(updated.status, 0) << updated.err.toStdString();
    EXPECT_EQ(firmware(other), 10);
}

} // namespace
