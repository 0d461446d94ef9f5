// Every writer of the tool on a full file system: each one fails visibly,
// leaves the old file byte for byte and no temporary file, and a download
// whose MAC write-back fails programs nothing.
#include "cli_runner.h"
#include "support/small_filesystem.h"

#include "config/face_config.h"
#include "config/tool_settings.h"

#include <functional>

namespace {

// Inputs are made in the roomy temporary folder and only the target of each write lies on small_,
// so a failure can come from nothing but the output running out of space.
class FullDisk : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        // GTEST_SKIP leaves SetUp and gtest then does not run the test body, so a machine that
        // cannot mount the small file system reports a skip with its reason, not a failure.
        if (!small_.mounted())
            GTEST_SKIP() << small_.whyNot();
        writeFile(QStringLiteral("aes.txt"), "00112233445566778899AABBCCDDEEFF\n");
        // The JSON text is kept in project_ because a later row puts the same project on the small
        // file system and compares it byte for byte after the failed download.
        project_ = read(writeLineProject({.name = "Full disk",
                                          .programs = {{QStringLiteral("app.hex"), intelHex(0, pattern(3000, 4))}},
                                          .mac = {0xB0, 1, 2, 3, 4, 0x10},
                                          .indent = 4}));
        // The conversion gives the same project in the second format, for the project file row. It
        // has to run while there is room, and a failure here stops the test before its body.
        ASSERT_EQ(cli({QStringLiteral("project"), QStringLiteral("convert"), path(QStringLiteral("p.json")),
                       path(QStringLiteral("p.ini"))})
                      .status,
                  0);
    }

    // The file at path on the small file system, with content.
    QString put(const QString &name, const QByteArray &content) const
    {
        // A successful write() may only have reached QFile's buffer. The destructor flushes and
        // closes the file on return, so the content is on disk before the caller fills the file
        // system.
        QFile file(small_.path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(content), content.size());
        return small_.path(name);
    }
    // An unreadable file gives a marker text, so a deleted file cannot pass for an empty one when
    // the old content is compared.
    static QByteArray read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Hidden files are listed too, as a temporary file left behind could have a name that starts
    // with a dot.
    QStringList smallFiles() const
    {
        return QDir(small_.path(QString())).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    SmallFilesystem small_;
    QByteArray project_;
};

// What a writer says when it fails; ok true when it claims success.
struct Outcome {
    bool ok = false;
    QString said;
};

// Each row puts an old file in place, lists the folder, uses up the space, runs one writer and
// then compares exit, message, old bytes and folder listing.
TEST_F(FullDisk, EveryWriterFailsVisiblyAndKeepsTheOldFile)
{
    const QString sim = startSim({QStringLiteral("--time-scale"), QStringLiteral("0")});
    const QStringList link{QStringLiteral("--link"), sim};
    // Both output streams are joined, so a row finds its reason whichever of them the command
    // used.
    const auto run = [this](const QStringList &args) {
        const CliRun r = cli(args);
        return Outcome{r.status == 0, r.out + r.err};
    };
    // The name the firmware export writes, from an export where there is room.
    const CliRun exported = cli({QStringLiteral("--json"), QStringLiteral("programmer"), QStringLiteral("export-firmware"),
                                 dir_.path()});
    ASSERT_EQ(exported.status, 0) << exported.err.toStdString();
    // The export is handed a folder and picks the file name itself. The row must place its old
    // file under exactly that name, or the export would not be replacing anything.
    const QString firmware = QFileInfo(QString::fromStdString(exported.objects().at(0)["data"]["file"])).fileName();

    struct Row {
        const char *name;
        QString target;  // on the small file system
        QByteArray old;
        std::function<Outcome(const QString &)> write;
        // Rows whose writer reports a plain bool override this text, since no system reason
        // reaches the caller.
        const char *reason = "No space left on device";
        bool write_back = false;
    };
    const Row rows[] = {
        {"JSON project save", QStringLiteral("q.json"), "old json",
         [&](const QString &t) { return run({QStringLiteral("project"), QStringLiteral("convert"), path(QStringLiteral("p.json")), t}); }},
        {"project file save", QStringLiteral("q.ini"), "old ini",
         [&](const QString &t) { return run({QStringLiteral("project"), QStringLiteral("convert"), path(QStringLiteral("p.json")), t}); }},
        {"key file", QStringLiteral("k.bin"), "old keys",
         [&](const QString &t) {
             return run({QStringLiteral("keyfile"), QStringLiteral("make"), t, QStringLiteral("--aes-key-file"),
                         path(QStringLiteral("aes.txt"))});
         }},
        {"chip read", QStringLiteral("chip.bin"), "old chip bytes",
         [&](const QString &t) {
             return run(link + QStringList{QStringLiteral("chip"), QStringLiteral("read"), QStringLiteral("0"),
                                           QStringLiteral("0x100"), QStringLiteral("-o"), t});
         }},
        {"external flash read", QStringLiteral("flash.bin"), "old flash bytes",
         [&](const QString &t) {
             return run(link + QStringList{QStringLiteral("ext-flash"), QStringLiteral("read"), QStringLiteral("0"),
                                           QStringLiteral("0x100"), QStringLiteral("-o"), t});
         }},
        {"firmware export", firmware, "old firmware",
         [&](const QString &t) {
             // Only the folder of the target is passed on; the file name learned from the trial
             // export makes both meet at the same file.
             return run({QStringLiteral("programmer"), QStringLiteral("export-firmware"), QFileInfo(t).absolutePath()});
         }},
        {"interface settings", QStringLiteral("vkr38xx download tool.temp"), "{\"language\": 1}",
         [](const QString &t) { return Outcome{FaceConfig().saveToFile(t), QStringLiteral("returned false")}; },
         "returned false"},
        {"tool settings", QStringLiteral("tool_settings.json"), "{}",
         [](const QString &t) {
             // This writer is called in the test's own process, so the system's reason has to
             // arrive through the error argument.
             Outcome out;
             out.ok = ToolSettings().saveToFile(t, &out.said);
             return out;
         }},
        {"MAC write-back of a JSON project", QStringLiteral("p.json"), project_,
         [&](const QString &t) { return run(link + QStringList{QStringLiteral("download"), t}); }, "No space left on device",
         true},
        {"MAC write-back of a project file", QStringLiteral("p.ini"), read(path(QStringLiteral("p.ini"))),
         [&](const QString &t) { return run(link + QStringList{QStringLiteral("download"), t}); }, "No space left on device",
         true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The old file has to be written before fill(), while there is still room for it.
        const QString target = put(row.target, row.old);
        // The listing is taken before the write, and the name of the file that fill() adds is
        // appended by hand. Sorting puts it where the later listing has it, so one extra or
        // missing name fails the comparison.
        QStringList expected = smallFiles() << QStringLiteral("filler");
        expected.sort();
        ASSERT_TRUE(small_.fill());
        const Outcome outcome = row.write(target);
        EXPECT_FALSE(outcome.ok);
        EXPECT_TRUE(outcome.said.contains(QLatin1String(row.reason))) << outcome.said.toStdString();
        // Comparing content and not just existence catches a writer that truncates the old file
        // before it finds the disk full.
        EXPECT_EQ(read(target), row.old);
        if (row.write_back) {
            // The next address must not be announced when it could not be stored, or the operator
            // would count on a number the project does not hold.
            EXPECT_FALSE(outcome.said.contains(QStringLiteral("Next MAC"))) << outcome.said.toStdString();
        }
        QStringList now = smallFiles();
        now.sort();
        EXPECT_EQ(now, expected);
        // This gives the next row room for its old file. Targets of earlier rows stay in the
        // folder and are part of the next listing.
        small_.unfill();
    }

    // Neither download sent anything: the chip is as blank as it came.
    const CliRun chip = cli(link + QStringList{QStringLiteral("--json"), QStringLiteral("chip"), QStringLiteral("read"),
                                               QStringLiteral("0"), QStringLiteral("16")});
    ASSERT_EQ(chip.status, 0) << chip.err.toStdString();
    // FF is the erased state of flash. The project's program starts at address 0 and the downloads
    // used this same simulator, so a programmed chip would show other bytes in these first 16.
    EXPECT_TRUE(chip.out.contains(QStringLiteral("FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF"))) << chip.out.toStdString();
}

} // namespace

namespace {

// This fixture is separate from FullDisk because it needs no small file system and so is not
// skipped where none can be mounted.
class LostOutput : public CliFixture {};

// Output sent to a full disk, or to a descriptor the caller closed, fails the
// command naming why: never an empty file and a success. A closed descriptor
// is kept closed to writes, never handed to whatever the command opens next.
TEST_F(LostOutput, OutputThatCannotBeWrittenFailsTheCommand)
{
    // Both export commands need an existing record database; without it they would fail for
    // another reason than the lost output.
    ASSERT_EQ(cli({QStringLiteral("records"), QStringLiteral("init"), QStringLiteral("--record"), path(QStringLiteral("line.db"))})
                  .status,
              0);
    writeFile(QStringLiteral("app.hex"), intelHex(0, pattern(64, 1)));
    // Writes to /dev/full fail with the same error as a full disk, while the second redirect
    // closes descriptor 1 before the tool starts.
    const struct {
        const char *redirect;
        const char *reason;
    } outputs[] = {{"> /dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
    const QStringList commands[] = {
        {QStringLiteral("records"), QStringLiteral("export"), QStringLiteral("--csv"), QStringLiteral("--record"), path(QStringLiteral("line.db"))},
        {QStringLiteral("--json"), QStringLiteral("records"), QStringLiteral("export"), QStringLiteral("--record"), path(QStringLiteral("line.db"))},
        {QStringLiteral("image-info"), path(QStringLiteral("app.hex"))},
        {QStringLiteral("--help")},
    };
    for (const auto &output : outputs)
        for (const QStringList &command : commands) {
            SCOPED_TRACE(output.redirect + (" " + command.join(QLatin1Char(' ')).toStdString()));
            ProcessOptions options;
            options.working_dir = dir_.path();
            // With sh -c, the first argument after the script becomes $0, here the tool's path,
            // and the rest arrive unchanged as "$@". Only the redirect is pasted into the script,
            // and exec makes the exit status the tool's own.
            const ProcessRun run = runProcess(QStringLiteral("sh"),
                                              QStringList{QStringLiteral("-c"),
                                                          QStringLiteral("exec \"$0\" --no-usb \"$@\" %1").arg(QLatin1String(output.redirect)),
                                                          QStringLiteral(VKR_CLI_PATH)}
                                                  + command,
                                              options);
            ASSERT_TRUE(run.finished);
            EXPECT_EQ(run.status, 4);
            EXPECT_TRUE(run.err.contains(QByteArray("error: cannot write to standard output: ") + output.reason)) << run.err.toStdString();
        }
}

}  // namespace
