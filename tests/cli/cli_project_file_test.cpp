// Project files read and written by the command line as the window reads and
// writes them: file names relative to the working directory, the dictionary
// before the chip, the window's name rule and the catalogue's load texts.
#include "cli_runner.h"

#include "project/key_file.h"
#include "project/project.h"

namespace {

using Json = nlohmann::ordered_json;

// The chip most tests here use. Their expected results rest on its layout: 4 KiB sectors and a
// program area of [0, 0x3F000), so another chip in its place would change which addresses fit,
// overlap or are refused.
const char *const CHIP_256K = "VKR386x/VKR381x 256K";

// Fixture for the tests that run the command line on project files. Tests lay out files under
// dir_, write a project as JSON (writeProject) or through the Project class (writeIni), run a
// command, then look at its status and messages, the files it left, or what a second command reads
// back (show).
class CliProjectFile : public CliFixture {
protected:
    // The base set-up comes first, then the three directories are made under dir_. An ASSERT that
    // fails in here makes GoogleTest skip the test body, so no test runs with half of its
    // directories.
    void SetUp() override
    {
        CliFixture::SetUp();
        for (const char *sub : {"proj", "progs", "out"})
            ASSERT_TRUE(QDir(dir_.path()).mkpath(QLatin1String(sub)));
    }

    // A JSON project file with the given [address, file] pairs.
    void writeProject(const QString &name, const Json &pairs, const std::string &project_name = "Line 3",
                      const Json &encrypt = nullptr)
    {
        // ordered_json keeps keys in the order they are set, so cur_chip stands before project in
        // the text.
        Json file = Json::object();
        file["cur_chip"] = CHIP_256K;
        file["project"] = {{"name", project_name}, {"program", {{"er_full", false}, {"file", pairs}}}, {"mode", 2}};
        // With the default null the file gets no "encrypt" key at all, rather than one holding
        // null, which a strict type check could take for a wrong value.
        if (!encrypt.is_null())
            file["project"]["encrypt"] = encrypt;
        writeFile(name, QByteArray::fromStdString(file.dump(4)));
    }

    // What "project show" reads; err receives its warnings.
    Json show(const QString &file, QString *err = nullptr)
    {
        // A status other than 0 is reported with EXPECT because GoogleTest's ASSERT macros need a
        // function that returns void, and this one returns the parsed data.
        const CliRun run = cli({QStringLiteral("--json"), QStringLiteral("project"), QStringLiteral("show"), file});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        if (err)
            *err = run.err;
        const auto objects = run.objects();
        // The command must print exactly one JSON object. The caller gets its "data" member, not
        // the envelope around it.
        return objects.size() == 1 ? objects[0]["data"] : Json::object();
    }

    // [file, address, size] of each program shown.
    static std::vector<std::tuple<std::string, long long, long long>> programs(const Json &shown)
    {
        // The list keeps the order of the output, so a comparison with an expected vector also
        // checks the order of the programs.
        std::vector<std::tuple<std::string, long long, long long>> list;
        for (const Json &p : shown["programs"])
            list.emplace_back(p["file"].get<std::string>(), p["address"].get<long long>(), p["size"].get<long long>());
        return list;
    }

    // A file that cannot be opened reads as empty, the same as an empty file, so callers should
    // compare with content that is not empty.
    QByteArray readFile(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A project file with one program, for a chip of that name.
    void writeIni(const QString &name, const QString &chip, const QByteArray &data)
    {
        // The bytes go through a scratch file because the program is loaded by path. Each call
        // overwrites ini_data.bin in the working directory, and a test that uses writeIni should
        // keep that name free.
        writeFile(QStringLiteral("ini_data.bin"), data);
        Project project;
        // The name is stored as given, without a look-up here. That lets a test write a project
        // for a chip such as "VKR9999" and see the command line refuse it on loading.
        project.chip_name = chip;
        ASSERT_TRUE(project.name.setName(QStringLiteral("Ini")));
        // Every program carries the set's alignment, the chip's sector.
        project.program.setParam({.align = 4096});
        Program program({.align = 4096});
        // A failed ASSERT returns from this helper, not from the test that called it. The test's
        // later steps then fail on the project file that was not written.
        ASSERT_TRUE(program.loadProgramFile(path(QStringLiteral("ini_data.bin")), 0).ok);
        program.resetProgramCrc();
        ASSERT_TRUE(project.program.addProgram(program).ok);
        ASSERT_TRUE(project.saveToConfigFile(path(name)));
    }
};

// Covers the three ways a name is found: in both places with equal bytes, in the working directory
// alone, and beside the project file alone.
TEST_F(CliProjectFile, NamesAreFoundInTheWorkingDirectoryFirstThenBesideTheProjectFile)
{
    writeFile(QStringLiteral("app.bin"), pattern(100, 1));
    writeFile(QStringLiteral("proj/app.bin"), pattern(100, 1));  // the same bytes in both places: no doubt
    writeFile(QStringLiteral("progs/lib.bin"), pattern(300, 3));
    writeFile(QStringLiteral("proj/side.bin"), pattern(400, 4));  // only beside the project file
    writeProject(QStringLiteral("proj/p.json"),
                 Json::array({Json::array({0, "app.bin"}), Json::array({0x2000, "progs/lib.bin"}),
                              Json::array({0x4000, "side.bin"})}));

    QString err;
    const Json shown = show(QStringLiteral("proj/p.json"), &err);
    using P = std::tuple<std::string, long long, long long>;
    // Names come back relative to the working directory, whichever place they were found in:
    // side.bin, listed without a directory, is shown as proj/side.bin. The sizes 100, 300 and 400
    // differ, so a mix-up of files would show.
    EXPECT_EQ(programs(shown),
              (std::vector<P>{{"app.bin", 0, 100}, {"progs/lib.bin", 0x2000, 300}, {"proj/side.bin", 0x4000, 400}}));
    EXPECT_FALSE(err.contains(QLatin1String("warning"))) << err.toStdString();
}

TEST_F(CliProjectFile, NameOfTwoDifferentFilesIsRefused)
{
    // A stray app.bin in the working directory must not replace the project's own.
    writeFile(QStringLiteral("app.bin"), pattern(100, 1));
    // Same name and same length as the copy above, but other bytes: the choice between them has to
    // be refused on content, since the size gives no hint.
    writeFile(QStringLiteral("proj/app.bin"), pattern(100, 2));
    writeProject(QStringLiteral("proj/p.json"), Json::array({Json::array({0, "app.bin"})}));
    for (const char *command : {"show", "check"}) {
        const CliRun run = cli({QStringLiteral("project"), QLatin1String(command), QStringLiteral("proj/p.json")});
        EXPECT_EQ(run.status, 2) << command;
        // Both candidates must be named by full path, so that the user can tell which two files
        // are in conflict.
        EXPECT_TRUE(run.err.contains(path(QStringLiteral("app.bin")))) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(path(QStringLiteral("proj/app.bin")))) << run.err.toStdString();
    }
    // A download must stop on the same doubt before it reports any progress: its standard output
    // stays empty.
    const CliRun download = cli({QStringLiteral("--simulator"), QStringLiteral("download"), QStringLiteral("proj/p.json")});
    EXPECT_EQ(download.status, 2);
    EXPECT_TRUE(download.out.isEmpty()) << download.out.toStdString();
}

// Converts a project from proj/ to out/ and checks the text of the new file, the names stored in
// it, and that both files show the same programs and encryption settings.
TEST_F(CliProjectFile, ConvertWritesNamesAWindowInTheSameDirectoryReadsBack)
{
    writeFile(QStringLiteral("app.bin"), pattern(100, 1));
    writeFile(QStringLiteral("progs/lib.bin"), pattern(300, 3));
    writeFile(QStringLiteral("proj/side.bin"), pattern(400, 4));
    // A name outside ASCII, to check that it is escaped in the written text and still finds its
    // file when read back.
    writeFile(QString::fromUtf8("程序.bin"), pattern(500, 5));
    // The project's encrypt section names k.bin, so a real key file has to exist in the working
    // directory for the project to refer to.
    KeyFileParams keys;
    keys.debug_key = Bytes(8, 0x5A);
    ASSERT_TRUE(writeKeyFile(path(QStringLiteral("k.bin")), keys));
    writeProject(QStringLiteral("proj/p.json"),
                 Json::array({Json::array({0, "app.bin"}), Json::array({0x2000, "progs/lib.bin"}),
                              Json::array({0x4000, "side.bin"}), Json::array({0x6000, "程序.bin"})}),
                 "Line 3", {{"select", true}, {"enable", true}, {"file", "k.bin"}, {"hv_ignore", true}});
    const Json before = show(QStringLiteral("proj/p.json"));
    // Guards the comparison at the end: two empty lists would be equal too and would prove
    // nothing.
    ASSERT_EQ(before["programs"].size(), 4u);

    const CliRun convert = cli({QStringLiteral("project"), QStringLiteral("convert"), QStringLiteral("proj/p.json"),
                                QStringLiteral("out/q.json")});
    ASSERT_EQ(convert.status, 0) << convert.err.toStdString();
    const QByteArray text = readFile(QStringLiteral("out/q.json"));
    // Each byte must be below 0x80, so the file reads the same in whatever ASCII-compatible
    // encoding a reader assumes. The cast is needed because char may be signed, and bytes from
    // 0x80 up would then be negative and pass.
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
    EXPECT_TRUE(text.startsWith("{\n    \"cur_chip\": ")) << text.left(40).toStdString();
    EXPECT_TRUE(text.contains("\n        \"name\": \"Line 3\",\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\\u7a0b\\u5e8f.bin")) << text.toStdString();

    // Parsing turns the escapes back into UTF-8, which is why the fourth name can be compared with
    // the plain literal below.
    const Json written = Json::parse(text.toStdString());
    const Json &files = written["project"]["program"]["file"];
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0][1], "app.bin");
    EXPECT_EQ(files[1][1], "progs/lib.bin");
    // Found only beside the project file: absolute, so that it is found from anywhere.
    EXPECT_EQ(files[2][1], path(QStringLiteral("proj/side.bin")).toStdString());
    EXPECT_EQ(files[3][1], "程序.bin");
    EXPECT_EQ(written["project"]["encrypt"]["file"], "k.bin");

    // The new file lies in out/, so a search beside the project file no longer reaches proj/. The
    // side.bin program is still found through its absolute path, and all four entries must show
    // exactly as before.
    const Json after = show(QStringLiteral("out/q.json"));
    EXPECT_EQ(after["programs"], before["programs"]);
    EXPECT_EQ(after["project"]["encrypt"], before["project"]["encrypt"]);
}

// An .ini project carries the program bytes itself, while the JSON form names files. Converting
// therefore has to write the data out, here next to the new project file and under a name made
// from it.
TEST_F(CliProjectFile, DataFromAProjectFileGoToAFreeSideFile)
{
    const QByteArray data = pattern(3000, 7);
    writeIni(QStringLiteral("p.ini"), QString::fromLatin1(CHIP_256K), data);
    // Occupies the first name the conversion would pick, out/q_program1.bin. The existing file
    // must stay as it is and the data go to out/q_program1_1.bin.
    writeFile(QStringLiteral("out/q_program1.bin"), "keep me");

    const CliRun convert = cli({QStringLiteral("project"), QStringLiteral("convert"), QStringLiteral("p.ini"),
                                QStringLiteral("out/q.json")});
    ASSERT_EQ(convert.status, 0) << convert.err.toStdString();
    EXPECT_EQ(readFile(QStringLiteral("out/q_program1.bin")), "keep me");
    const Json written = Json::parse(readFile(QStringLiteral("out/q.json")).toStdString());
    EXPECT_EQ(written["project"]["program"]["file"][0][1], "out/q_program1_1.bin");
    EXPECT_EQ(readFile(QStringLiteral("out/q_program1_1.bin")), data);
    // Reading the result back shows that the name stored in it, relative to the working directory,
    // leads to the new side file with its 3000 bytes.
    const Json shown = show(QStringLiteral("out/q.json"));
    ASSERT_EQ(shown["programs"].size(), 1u);
    EXPECT_EQ(shown["programs"][0]["size"], 3000);
}

// One program that cannot be placed or loaded makes the whole project fail; it is not dropped with
// the others kept.
TEST_F(CliProjectFile, EveryProgramMustLoad)
{
    // Placed unaligned first, [0x100, 0x110) and [0, 0x10) both fit; the chip's
    // 4 KiB sectors then keep the lower one and drop the other.
    writeFile(QStringLiteral("a.bin"), pattern(16, 1));
    writeFile(QStringLiteral("b.bin"), pattern(16, 2));
    // The record announces 0x10 = 16 data bytes, but just two bytes follow its header, so the file
    // cannot be parsed as Intel HEX.
    writeFile(QStringLiteral("bad.hex"), ":10000000FFFF\n");
    // Each case names the file at fault and the reason expected in the message. In the second one
    // b.bin is fine and gone.bin alone must be blamed; in the last one 0x3F000 is the first
    // address past the 256K chip's program area.
    const struct {
        Json pairs;
        const char *named;
        const char *reason;
    } cases[] = {
        {Json::array({Json::array({0x100, "a.bin"}), Json::array({0, "b.bin"})}), "a.bin", "overlaps"},
        {Json::array({Json::array({0, "b.bin"}), Json::array({0x8000, "gone.bin"})}), "gone.bin", "no such file"},
        {Json::array({Json::array({0x9000, "bad.hex"})}), "bad.hex", "does not load"},
        {Json::array({Json::array({0x3F000, "b.bin"})}), "b.bin", "outside the program area"},
    };
    for (const auto &c : cases) {
        writeProject(QStringLiteral("p.json"), c.pairs);
        for (const char *command : {"show", "check"}) {
            const CliRun run = cli({QStringLiteral("project"), QLatin1String(command), QStringLiteral("p.json")});
            EXPECT_EQ(run.status, 2) << c.named << " " << command;
            // A single line break means a single message: the failure is reported once, without
            // follow-up errors or warnings.
            EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QLatin1String(c.named))) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QLatin1String(c.reason))) << run.err.toStdString();
        }
    }
}

// Each case spoils one spot of a project that is otherwise valid, so the message can come from
// that spot alone. The expected texts give the full dotted path of the key.
TEST_F(CliProjectFile, UnknownKeysWrongTypesAndRefusedValuesAreNamed)
{
    writeFile(QStringLiteral("app.bin"), pattern(64, 1));
    const auto project = [](const Json &change) {
        Json file = {{"cur_chip", CHIP_256K},
                     {"project", {{"name", "Strict"}, {"program", {{"er_full", false}, {"file", Json::array({Json::array({0, "app.bin"})})}}},
                                  {"mode", 2}}}};
        // A merge patch goes down into nested objects and replaces other values, so {"project":
        // {"mode": 7}} alters the mode and leaves the name and programs alone. A null in a change
        // would delete the key instead of setting it.
        file.merge_patch(change);
        return file;
    };
    // Three unknown keys, three values of the wrong type and two of the right type but not
    // allowed. In the data list 300 is the one entry above 255; 0x7FFFFFFF fits a signed 32-bit
    // integer, so it is refused as an address and not as a number.
    const struct {
        Json change;
        const char *named;
    } cases[] = {
        {{{"project", {{"rts", true}}}}, "unknown key \"project.rts\""},
        {{{"project", {{"mac", {{"adr", 256}}}}}}, "unknown key \"project.mac.adr\""},
        {{{"extra", 1}}, "unknown key \"extra\""},
        {{{"project", {{"mode", "2"}}}}, "\"project.mode\" must be a whole number"},
        {{{"project", {{"rst", 1}}}}, "\"project.rst\" must be true or false"},
        {{{"project", {{"mac", {{"data", {1, 2, 300}}}}}}}, "\"project.mac.data\" must be a list of numbers 0-255"},
        {{{"project", {{"mode", 7}}}}, "\"project.mode\": 7 is out of range"},
        {{{"project", {{"mac", {{"area", 1}, {"addr", 0x7FFFFFFF}}}}}}, "\"project.mac.addr\""},
    };
    for (const auto &c : cases) {
        writeFile(QStringLiteral("s.json"), QByteArray::fromStdString(project(c.change).dump()));
        const CliRun run = cli({QStringLiteral("project"), QStringLiteral("check"), QStringLiteral("s.json")});
        EXPECT_EQ(run.status, 2) << c.named;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.named))) << run.err.toStdString();
    }
    // A key given twice, which no parsed value shows: the text as written.
    const std::string base = project(Json::object()).dump();
    const auto twice = [&](const std::string &after, const std::string &member) {
        std::string text = base;
        // The extra member goes right after the first match, ahead of the key's regular entry. For
        // "{" the first match is the brace that opens the whole file, so cur_chip is doubled at
        // the top level. Each inserted member has to end with a comma.
        text.insert(text.find(after) + after.size(), member);
        return text;
    };
    const struct {
        std::string text;
        const char *named;
    } texts[] = {
        {twice("{", "\"cur_chip\": \"VKR386x/VKR381x 1M\", "), "the key \"cur_chip\" is given twice"},
        {twice("\"project\":{", "\"mode\": 1, "), "the key \"project.mode\" is given twice"},
        {twice("\"program\":{", "\"er_full\": true, "), "the key \"project.program.er_full\" is given twice"},
    };
    for (const auto &c : texts) {
        writeFile(QStringLiteral("s.json"), QByteArray::fromStdString(c.text));
        const CliRun run = cli({QStringLiteral("project"), QStringLiteral("check"), QStringLiteral("s.json")});
        EXPECT_EQ(run.status, 2) << c.text;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.named))) << c.text << "\n" << run.err.toStdString();
    }
    // The same file without the change passes.
    writeFile(QStringLiteral("s.json"), QByteArray::fromStdString(base));
    EXPECT_EQ(cli({QStringLiteral("project"), QStringLiteral("check"), QStringLiteral("s.json")}).status, 0);
}

TEST_F(CliProjectFile, MacInTheChipsInfoAreaKeepsItsAddress)
{
    // 0xC00 lies in the chip's INFO area but outside the MAC's range before any chip.
    Json file = Json::object();
    file["cur_chip"] = CHIP_256K;
    // There is no "program" section, so the MAC is the project's content and no program can
    // conflict with it. The numbers are decimal: 2, 56, 96, 0, 0, 1 is 02 38 60 00 00 01, six
    // bytes to match len.
    file["project"] = {{"name", "Mac line"},
                       {"mac", {{"select", true}, {"enable", true}, {"area", 1}, {"addr", 0xC00}, {"len", 6},
                                {"data", {2, 56, 96, 0, 0, 1}}}},
                       {"mode", 2}};
    writeFile(QStringLiteral("proj/mac.json"), QByteArray::fromStdString(file.dump(4)));
    // Each project file form written from the last one reads back with the same MAC.
    const QString forms[] = {QStringLiteral("proj/mac.json"), QStringLiteral("proj/c.ini"), QStringLiteral("proj/c2.ini")};
    // The first pass reads the hand-written JSON; the second converts JSON to .ini and the third
    // .ini to .ini. An address checked before the chip is known would be lost or refused in one of
    // these steps.
    for (std::size_t i = 0; i < std::size(forms); ++i) {
        if (i > 0) {
            const CliRun convert = cli({QStringLiteral("project"), QStringLiteral("convert"), forms[i - 1], forms[i]});
            ASSERT_EQ(convert.status, 0) << forms[i].toStdString() << ": " << convert.err.toStdString();
        }
        const Json shown = show(path(forms[i]));
        EXPECT_EQ(shown["project"]["mac"]["addr"], 0xC00) << forms[i].toStdString();
        EXPECT_EQ(shown["project"]["mac"]["data"], Json({2, 56, 96, 0, 0, 1})) << forms[i].toStdString();
    }
    // Reading an .ini project and writing it again must give the same bytes, so repeated
    // conversions do not alter the file.
    EXPECT_EQ(readFile(QStringLiteral("proj/c.ini")), readFile(QStringLiteral("proj/c2.ini")));
}

// app.bin exists only in proj/ and pw.txt only in the working directory. A run that changed into
// proj/ to find the program could no longer open the password file.
TEST_F(CliProjectFile, DownloadKeepsTheWorkingDirectoryForItsOtherFiles)
{
    writeFile(QStringLiteral("proj/app.bin"), pattern(64, 1));
    writeFile(QStringLiteral("pw.txt"), "pW0rd7x\n");
    Json file = Json::object();
    file["cur_chip"] = CHIP_256K;
    file["project"] = {{"name", "Offline"},
                       {"program", {{"er_full", false}, {"file", Json::array({Json::array({0, "app.bin"})})}}},
                       {"mode", 1},
                       {"offline", {{"enable", true}, {"times", 5}}}};
    writeFile(QStringLiteral("proj/p.json"), QByteArray::fromStdString(file.dump(4)));
    const CliRun run = cli({QStringLiteral("--simulator"), QStringLiteral("download"), QStringLiteral("proj/p.json"),
                            QStringLiteral("--password-file"), QStringLiteral("pw.txt")});
    EXPECT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
}

TEST_F(CliProjectFile, BlankNameIsLoadedAndTheCheckRefusesIt)
{
    writeFile(QStringLiteral("app.bin"), pattern(64, 1));
    // Three spaces count as a name when loading, so show returns them unchanged and the check is
    // what refuses them. A name with no characters already fails on loading, as
    // LoadFailuresEndWithTheCatalogueText tests.
    writeProject(QStringLiteral("p.json"), Json::array({Json::array({0, "app.bin"})}), "   ");
    EXPECT_EQ(show(QStringLiteral("p.json"))["project"]["name"], "   ");
    const CliRun check = cli({QStringLiteral("--json"), QStringLiteral("project"), QStringLiteral("check"), QStringLiteral("p.json")});
    EXPECT_EQ(check.status, 2) << check.err.toStdString();
    ASSERT_EQ(check.objects().size(), 1u);
    EXPECT_EQ(check.objects()[0]["data"]["message"], "The project name cannot be empty or full space!");
}

TEST_F(CliProjectFile, MacInsideAProgramIsNamedAsBadInput)
{
    writeFile(QStringLiteral("app.bin"), pattern(256, 1));
    // The 256-byte program at 0x1000 ends at 0x10FF. The six MAC bytes at 0x1010 end at 0x1015,
    // well inside it.
    Json file = {{"cur_chip", CHIP_256K},
                 {"project",
                  {{"name", "Mac line"},
                   {"program", {{"er_full", false}, {"file", Json::array({Json::array({0x1000, "app.bin"})})}}},
                   {"mac", {{"select", true}, {"enable", true}, {"area", 0}, {"addr", 0x1010}, {"len", 6},
                            {"data", {2, 56, 96, 0, 0, 1}}}},
                   {"mode", 2}}}};
    writeFile(QStringLiteral("p.json"), QByteArray::fromStdString(file.dump(4)));
    const CliRun check = cli({QStringLiteral("--json"), QStringLiteral("project"), QStringLiteral("check"), QStringLiteral("p.json")});
    EXPECT_EQ(check.status, 2) << check.err.toStdString();
    ASSERT_EQ(check.objects().size(), 1u);
    // The reason stands in "error", at the top level of the object and not under "data". It has to
    // hold both the general conflict text and the two address ranges.
    const std::string error = check.objects()[0]["error"];
    EXPECT_NE(error.find("MAC data conflicts with program data store!"), std::string::npos) << error;
    EXPECT_NE(error.find("the MAC at 0x001010 ~ 0x001015 lies in program 1 (0x001000 ~ 0x0010FF)"), std::string::npos)
        << error;

    // Moved past the program, the same MAC passes.
    file["project"]["mac"]["addr"] = 0x1100;
    writeFile(QStringLiteral("p.json"), QByteArray::fromStdString(file.dump(4)));
    EXPECT_EQ(cli({QStringLiteral("project"), QStringLiteral("check"), QStringLiteral("p.json")}).status, 0);
}

// Each failure must give one line that holds the detail, such as the file or chip name, and ends
// with the general text for that kind of failure.
TEST_F(CliProjectFile, LoadFailuresEndWithTheCatalogueText)
{
    writeFile(QStringLiteral("app.bin"), pattern(64, 1));
    writeFile(QStringLiteral("p.txt"), "{}");
    // Valid JSON, but without cur_chip, so it fails on its content and not on its syntax.
    writeFile(QStringLiteral("junk.json"), "{\"project\": {}}");
    writeProject(QStringLiteral("noname.json"), Json::array({Json::array({0, "app.bin"})}), "");
    {
        // Starts from the nameless project and gives it a name, which leaves the unknown chip as
        // its one fault.
        Json file = Json::parse(readFile(QStringLiteral("noname.json")).toStdString());
        file["cur_chip"] = "VKR9999";
        file["project"]["name"] = "Fine";
        writeFile(QStringLiteral("chip.json"), QByteArray::fromStdString(file.dump(4)));
    }
    writeFile(QStringLiteral("broken.ini"), QByteArray(64, 'x'));
    writeIni(QStringLiteral("chip.ini"), QStringLiteral("VKR9999"), pattern(64, 1));
    writeFile(QStringLiteral("broken.hex"), ":10000000FFFF\n");

    // Project commands are expected to end with the load text, image-info with the program file
    // text. The case with --lang zh checks that this ending follows the chosen language while the
    // chip name stays in the line.
    struct Case {
        QStringList args;
        const char *named;  // in the line with the detail
        QString ends;
    };
    const QString load_fail = QStringLiteral("Load failed!\n");
    const QString pg_err = QStringLiteral("Failed to load program file!\n");
    const std::vector<Case> cases = {
        {{"project", "show", "missing.json"}, "missing.json", load_fail},
        {{"project", "show", "p.txt"}, ".ini or .json", load_fail},
        {{"project", "show", "junk.json"}, "cur_chip", load_fail},
        {{"project", "show", "noname.json"}, "no name", load_fail},
        {{"project", "check", "chip.json"}, "VKR9999", load_fail},
        {{"project", "show", "broken.ini"}, "broken.ini", load_fail},
        {{"project", "convert", "chip.ini", "x.json"}, "VKR9999", load_fail},
        {{"--lang", "zh", "project", "show", "chip.ini"}, "VKR9999", QString::fromUtf8("加载失败！\n")},
        {{"image-info", "missing.hex"}, "missing.hex", pg_err},
        {{"image-info", "broken.hex"}, "broken.hex", pg_err},
    };
    for (const Case &c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, 2) << c.args.join(' ').toStdString();
        EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.named))) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(c.ends)) << run.err.toStdString();
    }
    // The convert case above failed on its input, so it must not leave an output file behind.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.json"))));
}

TEST_F(CliProjectFile, ImageInfoDataLiesInTheProgramArea)
{
    writeFile(QStringLiteral("app.bin"), pattern(64, 1));
    // Two bytes where the 1M chip's flash is mapped on other chips, not in its program area.
    writeFile(QStringLiteral("far.srec"), "S307080000000102ED\nS70500000000FA\n");
    // Gives near.hex a start address of its own, 0x3E000, the last sector of the 256K chip's
    // program area. Without --addr it has to fit there.
    writeFile(QStringLiteral("near.hex"), intelHex(0x3E000, pattern(64, 2)));
    // The addresses sit at the edges. At 0x3E000 the sector ends exactly at 0x3F000 and fits; from
    // 0x3EFFF, 64 bytes run up to 0x3F03F and do not. 0xFFFFFFFF + 64 would wrap round to 0x3F in
    // 32 bits, so a sum taken that way would wrongly look inside. 0x3F000 is refused on the 256K
    // chip and accepted on the 1M one.
    struct Case {
        const char *file;
        const char *chip;
        const char *addr;  // none: the file's own start
        int status;
    };
    // The 256K chip's program area is [0, 0x3F000), the 1M chip's [0, 0xFF000);
    // a 64-byte program takes a whole 4 KiB sector.
    const Case cases[] = {
        {"app.bin", CHIP_256K, "0x3E000", 0},
        {"app.bin", CHIP_256K, "0x3EFFF", 2},
        {"app.bin", CHIP_256K, "0x3F000", 2},
        {"app.bin", CHIP_256K, "0xFFFFFFFF", 2},
        {"app.bin", "VKR386x/VKR381x 1M", "0x3F000", 0},
        {"app.bin", "VKR386x/VKR381x 1M", "0xFF000", 2},
        {"near.hex", CHIP_256K, nullptr, 0},
        {"far.srec", "VKR386x/VKR381x 1M", nullptr, 2},
        {"far.srec", "VKR386x/VKR381x 1M", "0x1000", 0},
    };
    for (const Case &c : cases) {
        QStringList args{QStringLiteral("image-info"), QLatin1String(c.file), QStringLiteral("--chip"), QLatin1String(c.chip)};
        // The option is left out, not passed empty, when the file's own addresses are to be used.
        // far.srec fails that way, and passes once --addr moves it to 0x1000.
        if (c.addr)
            args << QStringLiteral("--addr") << QLatin1String(c.addr);
        const CliRun run = cli(args);
        EXPECT_EQ(run.status, c.status) << c.file << " " << c.chip << " " << (c.addr ? c.addr : "-") << "\n"
                                        << run.err.toStdString();
        if (c.status == 2) {
            EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QLatin1String("outside the program area"))) << run.err.toStdString();
        }
    }
}

} // namespace

namespace {

// Fixture for runs that compete for one project file. It lets a test hold one run at a known
// point, its password prompt, while another runs to the end.
class CliMacTurns : public CliFixture {
protected:
    // Whether the process waits in a read of its standard input.
    static bool readsStandardInput(qint64 pid)
    {
        // On Linux this file starts with the number of the system call the process is blocked in,
        // then its arguments in hexadecimal. On x86-64 read is call 0 and standard input is
        // descriptor 0, hence "0 0x0 ". A process that is running or gone gives false.
        QFile syscall(QStringLiteral("/proc/%1/syscall").arg(pid));
        return syscall.open(QIODevice::ReadOnly) && syscall.readAll().startsWith("0 0x0 ");
    }
};

// Two downloads on one project file at once never give two chips one MAC:
// the one that finds its value taken by the other meanwhile sends nothing.
TEST_F(CliMacTurns, RunWhoseMacAnotherRunTookMeanwhileSendsNothing)
{
    writeFile(QStringLiteral("pw.txt"), "line-7\n");
    const QString project = writeLineProject({.name = "Turns",
                                              .programs = {{QStringLiteral("app.hex"), intelHex(0, pattern(2048, 6))}},
                                              .mac = {0xC0, 1, 2, 3, 4, 0x10},
                                              .more = {{"offline", {{"enable", true}, {"times", 5}}}},
                                              .mode = 0,
                                              .indent = 4});
    // Each run gets a simulated chip of its own, so the project file is the one thing they share
    // and the first chip can be examined alone at the end.
    const QStringList waiting{QStringLiteral("--link"), startSim({QStringLiteral("--time-scale"), QStringLiteral("0")})};
    const QStringList other{QStringLiteral("--link"), startSim({QStringLiteral("--time-scale"), QStringLiteral("0")})};
    // This run has read the file and waits for its password...
    RunningCli run(dir_.path(), waiting + QStringList{QStringLiteral("download"), project, QStringLiteral("--password-file"),
                                                      QStringLiteral("-")});
    const auto until = std::chrono::steady_clock::now() + LINE_WAIT;
    // Polls in steps of up to 10 ms until the run blocks on its standard input or LINE_WAIT is
    // over. A fixed delay could let the other run start before this one has read the project file.
    while (!readsStandardInput(run.process().processId()) && std::chrono::steady_clock::now() < until)
        run.process().waitForReadyRead(10);
    // Without this the order of the two runs would not be certain, and the rest of the test would
    // prove nothing.
    ASSERT_TRUE(readsStandardInput(run.process().processId()));
    // ...while another one takes the file's next MAC for its chip.
    const CliRun taken = cli(other + QStringList{QStringLiteral("download"), project, QStringLiteral("--password-file"),
                                                 path(QStringLiteral("pw.txt"))});
    // The other run has to succeed, as that is what moves the file's next MAC from ...10 to ...11.
    ASSERT_EQ(taken.status, 0) << taken.err.toStdString();
    QFile kept(project);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The file as the other run left it, kept to compare with its content after the waiting run
    // has ended.
    const QByteArray left = kept.readAll();
    kept.close();

    // The password lets the waiting run go on, now with an outdated MAC in hand. Closing the
    // channel gives it the end of its input.
    run.process().write("line-7\n");
    run.process().closeWriteChannel();
    ASSERT_TRUE(run.finish());
    const QString err = QString::fromUtf8(run.process().readAllStandardError());
    EXPECT_EQ(run.status(), 4) << err.toStdString();
    // The message sets the value now in the file, ending in 11, against the one this run had read,
    // ending in 10.
    EXPECT_TRUE(err.contains(QStringLiteral("holds C0 01 02 03 04 11 as the next MAC, not C0 01 02 03 04 10: another run took it meanwhile")))
        << err.toStdString();
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), left) << "the file keeps the other run's next value";
    // Nothing reached the waiting run's chip.
    const CliRun chip = cli(waiting + QStringList{QStringLiteral("--json"), QStringLiteral("chip"), QStringLiteral("read"),
                                                  QStringLiteral("0x100"), QStringLiteral("6")});
    ASSERT_EQ(chip.status, 0) << chip.err.toStdString();
    // 0x100 lies inside the 2048-byte image at 0 to 0x7FF, so a download would have put program
    // bytes there. Six times FF means the flash is still erased.
    EXPECT_TRUE(chip.out.contains(QStringLiteral("FF FF FF FF FF FF"))) << chip.out.toStdString();
}

}  // namespace
