// Exit statuses by class, stop signals and the command line's habits
// (-o -, short options, sizes), against kestrel-sim on a link socket.
#include "cli_runner.h"

#include "cli_args.h"

#include <QRegularExpression>

#include <csignal>
#include <sys/types.h>

namespace {

using Json = nlohmann::ordered_json;

// Points XDG_CONFIG_HOME at a folder for the lifetime of the guard, so that
// the runs read the tool settings written there.
class ConfigHome {
public:
    // The old value is saved in the initializer, before the body overwrites the variable. An unset
    // variable reads as an empty array and is put back as empty, which the XDG rules treat like
    // unset.
    explicit ConfigHome(const QString &dir) : before_(qgetenv("XDG_CONFIG_HOME"))
    {
        // This changes the environment of the test process itself, so the guard has to exist
        // before a run that needs the settings is started.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir));
    }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", before_); }
    // A copy would restore the variable at its own destruction and end the override while the
    // first guard is still alive.
    ConfigHome(const ConfigHome &) = delete;
    ConfigHome &operator=(const ConfigHome &) = delete;

private:
    QByteArray before_;
};

// Projects built here use the same pattern seed and the address 4096, so a test can read the chip
// back at 4K and compare with pattern(size, 3).
class CliExit : public CliFixture {
protected:
    // A chip-only project with a MAC that counts up and a program of size bytes at 4K.
    QString writeProject(int size = 3000) const
    {
        return writeLineProject({.name = "Exit 1",
                                 .programs = {{QStringLiteral("app.bin"), pattern(size, 3), 4096}},
                                 .mac = {0xC0, 1, 2, 3, 4, 0x10}});
    }
    // Whether the process waits in a read of its standard input.
    static bool readsStandardInput(qint64 pid)
    {
        // Linux shows the system call a process is blocked in as its number followed by its
        // arguments in hex. A process that is running, or blocked in another call such as poll,
        // gives a different text, and a process that has gone fails the open; each of these yields
        // false. The space after 0x0 keeps longer descriptor numbers from matching.
        QFile syscall(QStringLiteral("/proc/%1/syscall").arg(pid));
        // The read system call (0) on file descriptor 0.
        return syscall.open(QIODevice::ReadOnly) && syscall.readAll().startsWith("0 0x0 ");
    }
};

// Every failure exits with its class, and the JSON error object names it.
TEST_F(CliExit, EachFailureExitsWithItsClass)
{
    // One project file serves both simulators. The link socket answers normally, the failing one
    // carries a fault that breaks the download at end verification, and gone names a socket that
    // no simulator serves.
    const QString project = writeProject();
    const QStringList link{QStringLiteral("--link"), startSim()};
    const QStringList failing{QStringLiteral("--link"), startSim({QStringLiteral("--fault"), QStringLiteral("fail:0x42")})};
    const QStringList gone{QStringLiteral("--link"), path(QStringLiteral("gone.sock"))};
    // The expected error is a fragment, since full messages can hold paths that change from run to
    // run. The read of 0x200000 bytes is over the limit of 0x100000 and so counts as usage, not as
    // a chip failure. The export goes to /proc because Linux lets no user create files there, so
    // the write fails even for root.
    const struct {
        QStringList args;
        int status;
        const char *kind;
        const char *error;
    } cases[] = {
        {failing + QStringList{QStringLiteral("download"), project}, 1, "chip", "the step \"Download to chip End verification\" failed"},
        {link + QStringList{QStringLiteral("chip"), QStringLiteral("read"), QStringLiteral("0"), QStringLiteral("0x200000")}, 2,
         "usage", "SIZE: takes a number from 0x1 to 0x100000"},
        {link + QStringList{QStringLiteral("download"), path(QStringLiteral("missing.json"))}, 2, "usage", "missing.json"},
        {gone + QStringList{QStringLiteral("adc")}, 3, "no-programmer", "the link socket"},
        {link + QStringList{QStringLiteral("--device"), QStringLiteral("NOPE"), QStringLiteral("adc")}, 3, "no-programmer",
         "no programmer has the path or serial number \"NOPE\""},
        {{QStringLiteral("programmer"), QStringLiteral("export-firmware"), QStringLiteral("/proc")}, 4, "station", "cannot write /proc/"},
    };
    for (const auto &c : cases) {
        const CliRun run = cli(QStringList{QStringLiteral("--json")} + c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(QLatin1Char(' ')).toStdString() << "\n" << run.err.toStdString();
        const auto objects = run.objects();
        // The count is asserted, not just expected, because the lines below index the first
        // object.
        ASSERT_EQ(objects.size(), 1u) << run.out.toStdString();
        EXPECT_FALSE(objects[0]["ok"].get<bool>());
        EXPECT_EQ(objects[0]["kind"], c.kind) << objects[0].dump();
        EXPECT_NE(objects[0]["error"].get<std::string>().find(c.error), std::string::npos) << objects[0].dump();
    }
}

// A download on one programmer ends with one verdict line, after every note.
TEST_F(CliExit, SingleDownloadEndsWithItsVerdict)
{
    // Each row gives the last line standard output must have. The --quiet row shows that the
    // failure verdict is still printed when other output is held back.
    const QString project = writeProject();
    const QStringList link{QStringLiteral("--link"), startSim()};
    const QStringList failing{QStringLiteral("--link"), startSim({QStringLiteral("--fault"), QStringLiteral("fail:0x42:0")})};
    const struct {
        QStringList args;
        int status;
        const char *verdict;
    } cases[] = {
        {link + QStringList{QStringLiteral("download"), project}, 0, "download: passed"},
        {link + QStringList{QStringLiteral("download"), project, QStringLiteral("--verify")}, 0, "download: passed"},
        {failing + QStringList{QStringLiteral("download"), project}, 1, "download: failed (chip)"},
        {QStringList{QStringLiteral("--quiet")} + failing + QStringList{QStringLiteral("download"), project}, 1, "download: failed (chip)"},
        // Refused as given: nothing ran, the error line says why.
        {link + QStringList{QStringLiteral("download"), path(QStringLiteral("missing.json"))}, 2, ""},
    };
    for (const auto &c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        // Skipping empty parts drops the piece after the final newline, so last() is the last
        // printed line.
        const QStringList lines = run.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // When nothing was printed, a null string stands in for the last line; Qt treats it as
        // equal to the empty verdict of the refused case.
        EXPECT_EQ(lines.isEmpty() ? QString() : lines.last(), QString::fromLatin1(c.verdict)) << run.out.toStdString();
        // Counting the prefix over the whole output catches a second verdict further up, which the
        // last-line check would miss. An empty verdict has the terminator as its first character,
        // so the expected count becomes 0.
        EXPECT_EQ(run.out.count(QStringLiteral("download: ")), *c.verdict ? 1 : 0) << run.out.toStdString();
    }
}

// A tool setting of the wrong type is refused naming the file and the key,
// before any programmer is opened; read as unset it would let a download
// take the project's MAC instead of the line's pool.
TEST_F(CliExit, WrongTypedToolSettingIsRefusedNamingFileAndKey)
{
    const QString project = writeProject();
    // The project's bytes are kept from before the runs for the comparison at the end. A failed
    // open gives an empty array, which cannot match the written project later, so the test would
    // fail and not pass by accident.
    const QByteArray before = [&] {
        QFile f(project);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("config/vkr38xx"))));
    // The file is valid JSON and the key is a known one; only the type of its value is wrong, so
    // the refusal comes from the type check and not from parsing.
    writeFile(QStringLiteral("config/vkr38xx/tool_settings.json"), R"({"record_database": 5})");
    const ConfigHome home(path(QStringLiteral("config")));
    const QString file = path(QStringLiteral("config/vkr38xx/tool_settings.json"));
    const QStringList link{QStringLiteral("--link"), startSim()};
    // One command works on a programmer and the other only on records, so both ways into the
    // settings are covered. The error is compared whole, unlike the fragments used elsewhere,
    // because naming the file and the key is the point of this test.
    for (const QStringList &args : {link + QStringList{QStringLiteral("download"), project},
                                    QStringList{QStringLiteral("records"), QStringLiteral("export")}}) {
        const CliRun run = cli(QStringList{QStringLiteral("--json")} + args);
        EXPECT_EQ(run.status, 2) << args.join(QLatin1Char(' ')).toStdString() << run.err.toStdString();
        ASSERT_EQ(run.objects().size(), 1u) << run.out.toStdString();
        EXPECT_EQ(run.objects()[0]["kind"], "usage");
        EXPECT_EQ(run.objects()[0]["error"],
                  QStringLiteral("%1: the key \"record_database\" holds a number; it takes a text").arg(file).toStdString());
    }
    QFile f(project);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << "no MAC was taken";
}

// SIGTERM and SIGHUP stop a download at its next step as Ctrl-C does: the
// record says "stopped", the JSON error names the class and the MAC sent,
// and the programmer answers the next command.
TEST_F(CliExit, TerminationStopsADownloadAtItsNextStep)
{
    // 96 * 1024 bytes, against the default 3000, keep the programming step going long enough for a
    // signal to arrive in the middle of it.
    const QString project = writeProject(96 * 1024);
    // The pool runs from 07 00 to 07 FF in the last two bytes, which is 256 addresses, more than
    // enough for the two downloads below. It must be set up before them, since each report has to
    // name the MAC that was sent.
    ASSERT_EQ(cli(QStringList{QStringLiteral("records"), QStringLiteral("pool"), project, QStringLiteral("--next"),
                              QStringLiteral("C0 01 02 03 07 00"), QStringLiteral("--last"), QStringLiteral("C0 01 02 03 07 FF")}
                  + record())
                  .status,
              0);
    // Both signals are tried against this one simulator, so the second download also shows that
    // the first stop left the programmer working.
    const QString socket = startSim({QStringLiteral("--time-scale"), QStringLiteral("0.5")});
    const int stop_signals[] = {SIGTERM, SIGHUP};
    for (const int signal : stop_signals) {
        // The line reader is given standard error, where progress and error lines appear; standard
        // output stays unread until the JSON report is parsed from it after the exit.
        RunningCli run(dir_.path(),
                       QStringList{QStringLiteral("--json"), QStringLiteral("--progress-lines"), QStringLiteral("--link"), socket,
                                   QStringLiteral("download"), project}
                           + record(),
                       QProcess::StandardError);
        // The flag outlives each call of the predicate: progress lines count only once the
        // programming step has been named, so the progress of an earlier step cannot trigger the
        // signal.
        bool programming = false;
        ASSERT_TRUE(run.waitForLine([&](const QString &line) {
            programming = programming || line.contains(QStringLiteral("Download the program to chip"));
            // "progress: 0%" is turned down because the step has only begun, while "progress: 10%"
            // is accepted and shows that data is moving. Lines such as 5% are passed over.
            return programming && line.endsWith(QStringLiteral("0%")) && line != QStringLiteral("progress: 0%");
        })) << run.lines().join(QLatin1Char('\n')).toStdString();
        ::kill(static_cast<pid_t>(run.process().processId()), signal);
        ASSERT_TRUE(run.finish());
        // QProcess reports CrashExit for a process that a signal killed, so NormalExit proves that
        // the command caught the signal and ended by itself.
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
        // 143 is 128 + 15, the shell's status for SIGTERM. SIGHUP is signal 1 but gives 143 here
        // as well, so only the message checked below tells the two apart.
        EXPECT_EQ(run.process().exitCode(), 143) << run.lines().join(QLatin1Char('\n')).toStdString();
        const QString name = signal == SIGTERM ? QStringLiteral("SIGTERM") : QStringLiteral("SIGHUP");
        EXPECT_TRUE(run.lines().contains(
            QStringLiteral("error: download stopped by %1 at its next step; the programmer is left usable").arg(name)))
            << run.lines().join(QLatin1Char('\n')).toStdString();
        // With exceptions turned off, text that does not parse gives a discarded value, which the
        // is_object check then reports as an ordinary test failure.
        const Json report = Json::parse(run.process().readAllStandardOutput().trimmed().toStdString(), nullptr, false);
        ASSERT_TRUE(report.is_object());
        EXPECT_EQ(report["kind"], "stopped");
        EXPECT_TRUE(report["data"]["mac"].is_string()) << report.dump();
    }
    // One record is expected for each signal: a stopped download must leave its entry just as a
    // finished one does.
    const Json records = exported();
    ASSERT_EQ(records.size(), 2u);
    for (const Json &r : records)
        EXPECT_EQ(r["result"], "stopped") << r.dump();
    EXPECT_EQ(cli({QStringLiteral("--link"), socket, QStringLiteral("programmer"), QStringLiteral("info")}).status, 0);
}

// A stop signal while the command waits for typed input ends it at once:
// nothing is under way, and a read of the terminal would not return.
TEST_F(CliExit, TerminationWhileWaitingForInputEndsAtOnce)
{
    // The "-" makes the command take the password from standard input, and the test writes nothing
    // there, so the command stays blocked in its read.
    RunningCli run(dir_.path(),
                   {QStringLiteral("--json"), QStringLiteral("tool"), QStringLiteral("set-password"), QStringLiteral("functions"),
                    QStringLiteral("--password-file"), QStringLiteral("-")},
                   QProcess::StandardError);
    const auto until = std::chrono::steady_clock::now() + LINE_WAIT;
    // The signal may only be sent once the read has begun; earlier it would meet the command in
    // another state and the message would differ. waitForReadyRead serves as a pause of up to 10
    // ms between two looks at /proc.
    while (!readsStandardInput(run.process().processId()) && std::chrono::steady_clock::now() < until)
        run.process().waitForReadyRead(10);
    // The loop also ends on timeout, so the state is checked once more before the signal is sent.
    ASSERT_TRUE(readsStandardInput(run.process().processId()));
    ::kill(static_cast<pid_t>(run.process().processId()), SIGTERM);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process().exitCode(), 143);
    // The wording sets this stop apart from the download's, which is reported as "at its next
    // step".
    EXPECT_TRUE(run.lines().contains(QStringLiteral("error: tool set-password stopped by SIGTERM while it waited for input")))
        << run.lines().join(QLatin1Char('\n')).toStdString();
    const Json report = Json::parse(run.process().readAllStandardOutput().trimmed().toStdString(), nullptr, false);
    EXPECT_EQ(report["kind"], "stopped") << report.dump();
}

// -o - puts the bytes alone on standard output; sizes take K and M; a read
// past the chip's end is refused naming the chip's size.
TEST_F(CliExit, ReadsGoToStandardOutputAndStopAtTheChipsEnd)
{
    const QString project = writeProject(1000);
    const QStringList link{QStringLiteral("--link"), startSim()};
    // This download must succeed first, because the read below compares the chip's content with
    // the project's program.
    ASSERT_EQ(cli(link + QStringList{QStringLiteral("download"), project}).status, 0);

    // 4K is 4096, the address of the program in the project, and 1000 is its whole length in
    // bytes.
    const CliRun read = cli(link + QStringList{QStringLiteral("chip"), QStringLiteral("read"), QStringLiteral("4K"),
                                               QStringLiteral("1000"), QStringLiteral("-o"), QStringLiteral("-")});
    ASSERT_EQ(read.status, 0) << read.err.toStdString();
    EXPECT_EQ(read.out_bytes, pattern(1000, 3));
    // The summary has to be on standard error; on standard output it would mix with the bytes.
    EXPECT_TRUE(read.err.contains(QStringLiteral("1000 bytes from 0x001000 written to standard output"))) << read.err.toStdString();
    const CliRun external = cli(link + QStringList{QStringLiteral("ext-flash"), QStringLiteral("read"), QStringLiteral("0"),
                                                   QStringLiteral("1K"), QStringLiteral("-o"), QStringLiteral("-")});
    ASSERT_EQ(external.status, 0) << external.err.toStdString();
    EXPECT_EQ(external.out_bytes.size(), 1024);

    // The program area has 0x3F000 = 258048 bytes, so 0x3EFFF is its last address: one byte there
    // is read, two run over. 252K is 252 * 1024 = 258048, the first address outside, so even one
    // byte is refused. In the INFO area 0xFFF + 2 = 4097 passes 4096.
    const struct {
        QStringList args;
        int status;
        const char *error;
    } edges[] = {
        {{QStringLiteral("0x3EFFF"), QStringLiteral("1")}, 0, ""},
        {{QStringLiteral("0x3EFFF"), QStringLiteral("2")}, 2,
         "chip read: 2 bytes from 0x3EFFF run past the end of the program area: the VKR38xx 256K has 258048 bytes there (0x3F000)"},
        {{QStringLiteral("252K"), QStringLiteral("1")}, 2, "the VKR38xx 256K has 258048 bytes there"},
        {{QStringLiteral("0xFFF"), QStringLiteral("2"), QStringLiteral("--area"), QStringLiteral("info")}, 2,
         "run past the end of the INFO area: the VKR38xx 256K has 4096 bytes there (0x1000)"},
    };
    for (const auto &e : edges) {
        const CliRun run = cli(link + QStringList{QStringLiteral("chip"), QStringLiteral("read")} + e.args);
        EXPECT_EQ(run.status, e.status) << e.args.join(QLatin1Char(' ')).toStdString() << run.err.toStdString();
        // An empty fragment is contained in every string, so for the successful read this line
        // checks nothing and the status alone decides.
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(e.error))) << run.err.toStdString();
    }
    // Standard output cannot hold the bytes and the JSON objects both.
    const CliRun both = cli(link + QStringList{QStringLiteral("--json"), QStringLiteral("chip"), QStringLiteral("read"),
                                               QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("-o"), QStringLiteral("-")});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.objects().at(0)["kind"], "usage");
}

// -q, -v and -V stand for --quiet, --verbose and --version.
TEST_F(CliExit, ShortOptionsDoWhatTheLongOnesDo)
{
    const QStringList link{QStringLiteral("--link"), startSim()};
    const QStringList info{QStringLiteral("chip"), QStringLiteral("info")};
    // The version pair has an empty command, so -V must work with no programmer given.
    const struct {
        QString short_form;
        QString long_form;
        QStringList command;
    } pairs[] = {
        {QStringLiteral("-q"), QStringLiteral("--quiet"), link + info},
        {QStringLiteral("-v"), QStringLiteral("--verbose"), link + info},
        {QStringLiteral("-V"), QStringLiteral("--version"), {}},
    };
    // The same lines, but for the times steps took.
    const auto untimed = [](QString text) { return text.remove(QRegularExpression(QStringLiteral(" \\([0-9.]+s\\)"))); };
    for (const auto &p : pairs) {
        const CliRun short_run = cli(QStringList{p.short_form} + p.command);
        const CliRun long_run = cli(QStringList{p.long_form} + p.command);
        EXPECT_EQ(short_run.status, 0) << p.short_form.toStdString() << short_run.err.toStdString();
        // Without this check, two runs that both printed nothing would count as equal.
        EXPECT_FALSE(short_run.out.isEmpty()) << p.short_form.toStdString();
        EXPECT_EQ(untimed(short_run.out), untimed(long_run.out)) << p.short_form.toStdString();
        // Only standard output is stripped of times; standard error has to match exactly.
        EXPECT_EQ(short_run.err, long_run.err) << p.short_form.toStdString();
    }
    // The pairs prove only that the two forms agree, so -v is also held to a line that shows it
    // took effect.
    EXPECT_TRUE(cli(QStringList{QStringLiteral("-v")} + link + info).err.contains(QStringLiteral("using the programmer link:")));
    EXPECT_EQ(cli({QStringLiteral("-V")}).out.count(QLatin1Char('\n')), 1);
    // Quiet and verbose contradict each other, so giving both is a usage error and neither wins
    // over the other.
    EXPECT_EQ(cli(QStringList{QStringLiteral("-q"), QStringLiteral("-v")} + link + info).status, 2);
}

// This calls the parser directly, without the fixture, so no command or simulator is started.
TEST(CliNumbers, SizesTakeKAndM)
{
    // The suffix multiplies hex as well as decimal: 0x10K is 16 * 1024 = 16384. A suffix without
    // digits, a sign, a space, a longer or unknown unit all give no value. The last entry is the
    // largest 64-bit signed number, which parses by itself but overflows when multiplied by 1024,
    // and must be refused, not wrapped.
    const struct {
        const char *text;
        std::optional<long long> value;
    } cases[] = {
        {"4096", 4096},   {"0x10", 16},     {"4K", 4096},         {"4k", 4096},    {"1M", 1048576},
        {"0x10K", 16384}, {"252K", 258048}, {"K", std::nullopt},  {"-4K", std::nullopt},
        {"4 K", std::nullopt}, {"4KB", std::nullopt}, {"4G", std::nullopt}, {"9223372036854775807K", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseNumber(QString::fromLatin1(c.text)), c.value) << c.text;
}

}  // namespace
