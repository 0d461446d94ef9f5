// The command line without a programmer: usage, program files, project files,
// key files and the firmware export.
#include "cli_runner.h"

#include "config/tool_settings.h"
#include "project/key_file.h"
#include "project_image/elf_builder.h"

#include <QRegularExpression>

#include <functional>
#include <set>

#include <sys/stat.h>
#include <zlib.h>

namespace {

using Json = nlohmann::ordered_json;

// Each test works on names relative to the scratch directory: files written with writeFile are
// found by the command under the same bare name, and a name no test wrote, such as missing.hex,
// stands for a file that is absent.
class CliFiles : public CliFixture {
protected:
    // A JSON project file with one HEX program at 0 and a MAC in the INFO area.
    QString writeProject(const QString &name, const QString &program_file,
                         const QString &chip = QStringLiteral("VKR386x/VKR381x 256K"), bool mac = true)
    {
        // ordered_json keeps the keys in the order they are added here, so the file lists cur_chip
        // before project.
        Json file = Json::object();
        file["cur_chip"] = chip.toStdString();
        // Each program is a pair of address and file name, and the name goes in exactly as passed,
        // so a relative name stays relative in the file. The MAC's len of 6 has to match the six
        // bytes in data. With mac false the MAC fields are still written, but both select and
        // enable are off.
        file["project"] = {{"name", "Line 3"},
                           {"program", {{"er_full", false}, {"file", Json::array({Json::array({0, program_file.toStdString()})})}}},
                           {"mac", {{"select", mac}, {"enable", mac}, {"area", 1}, {"addr", 256}, {"len", 6},
                                    {"data", {1, 2, 3, 4, 5, 6}}, {"add", true}, {"sidx", 4}, {"eidx", 5}, {"step", 1}}},
                           {"rst", true},
                           {"mode", 2}};
        writeFile(name, QByteArray::fromStdString(file.dump(4)));
        return path(name);
    }
};

// The rows mix missing arguments, unknown words, out-of-range values and absent files, because all
// of them must end the same way. Scripts can then treat status 2 as a wrong call and show standard
// error as one message.
TEST_F(CliFiles, BadUsageEndsWithStatusTwoAndOneErrorLine)
{
    const std::vector<QStringList> cases = {
        {},
        {QStringLiteral("frobnicate")},
        {QStringLiteral("--lang"), QStringLiteral("fr"), QStringLiteral("adc")},
        {QStringLiteral("--rate"), QStringLiteral("9"), QStringLiteral("adc")},
        {QStringLiteral("chip"), QStringLiteral("read"), QStringLiteral("0")},
        {QStringLiteral("chip"), QStringLiteral("read"), QStringLiteral("0"), QStringLiteral("16"), QStringLiteral("--bogus")},
        {QStringLiteral("image-info"), QStringLiteral("missing.hex")},
        {QStringLiteral("project"), QStringLiteral("show"), QStringLiteral("missing.json")},
        {QStringLiteral("--simulator"), QStringLiteral("power"), QStringLiteral("vdd"), QStringLiteral("4.2")},
        {QStringLiteral("--simulator"), QStringLiteral("trigger"), QStringLiteral("0x1000000"), QStringLiteral("0")},
    };
    for (const QStringList &args : cases) {
        const CliRun run = cli(args);
        EXPECT_EQ(run.status, 2) << args.join(' ').toStdString();
        // An empty command line is held to the status alone, so it may print something longer than
        // one error line.
        if (!args.isEmpty()) {
            EXPECT_TRUE(run.err.startsWith(QStringLiteral("error: "))) << run.err.toStdString();
            // Counting newlines checks two things at once: the message does not spread over
            // several lines, and it is ended by a newline, since an unterminated line would count
            // 0.
            EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << run.err.toStdString();
        }
    }
}

TEST_F(CliFiles, CommandLineConventions)
{
    // A null out or err means that stream is not looked at, not that it must be empty. Several
    // rows sit just past a limit: 0x100000 is one above 0xFFFFF, and --mask 0x100 is 256, one
    // above 255. Moving a limit in the command means changing both the argument and the expected
    // text here.
    const struct {
        QStringList args;
        int status;
        const char *out;  // text standard output holds, or nullptr
        const char *err;  // text standard error holds, or nullptr
    } cases[] = {
        {{"chip", "raed"}, 2, nullptr, "did you mean \"chip read\"?"},
        {{"downlaod", "p.json"}, 2, nullptr, "did you mean \"download\"?"},
        {{"chip", "read", "0"}, 2, nullptr, "chip read: SIZE is required"},
        {{"chip"}, 2, nullptr, "chip needs a command: lock, unlock"},
        {{"--version"}, 0, "vkr38xx-cli vkr38xx download tool V", nullptr},
        {{"-h"}, 0, "\nCommands:\n", nullptr},
        {{"chip", "--help"}, 0, "\n  chip read       ADDR SIZE", nullptr},
        {{"chip", "read", "-h"}, 0, "\nArguments:\n  ADDR ", nullptr},
        // Global options after the command, values after "=".
        {{"chip", "read", "--area=info", "0x100", "16", "--simulator", "--lang=en"}, 0, "000100:", nullptr},
        // Arguments are checked before anything connects: no programmer is
        // attached, yet the answer is the bad argument, not exit 3.
        {{"chip", "read", "0x100000", "16"}, 2, nullptr, "ADDR: takes a number from 0x0 to 0xFFFFF"},
        {{"triads", "load", "missing.txt"}, 2, nullptr, "no such file: missing.txt"},
        {{"power", "vdd", "4.2"}, 2, nullptr, "takes 1.8, 2.6, 3.3 or 5"},
        {{"self-test", "--mask", "0x100"}, 2, nullptr, "--mask: takes a number from 0 to 255"},
        {{"download", "p.json", "--mode", "3"}, 2, nullptr, "--mode: takes a number from 0 to 2"},
        {{"--quiet", "--verbose", "adc"}, 2, nullptr, "excludes"},
    };
    for (const auto &c : cases) {
        const CliRun run = cli(c.args);
        // Built once per row, so that every failed check below shows the arguments together with
        // both streams.
        const std::string shown = c.args.join(' ').toStdString() + "\n" + run.out.toStdString() + run.err.toStdString();
        EXPECT_EQ(run.status, c.status) << shown;
        if (c.out) {
            EXPECT_TRUE(run.out.contains(QString::fromUtf8(c.out))) << shown;
        }
        if (c.err) {
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.err))) << shown;
        }
        // The one-line rule holds for refusals only; the rows with status 0 print help or data of
        // many lines.
        if (c.status == 2) {
            EXPECT_EQ(run.err.count(QLatin1Char('\n')), 1) << shown;
        }
    }
}

TEST_F(CliFiles, WithJsonEveryExitPrintsOneObject)
{
    // The rows cover both kinds of early exit: status 2 for a wrong call and status 3 when no
    // programmer can be reached. The last row names a socket that does not exist, so it fails
    // before any exchange.
    const struct {
        QStringList args;
        int status;
        const char *error;
    } cases[] = {
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"chip", "read", "0"}, 2, "SIZE is required"},
        {{"programmer", "info"}, 3, "no programmer found"},
        {{"project", "show", "missing.json"}, 2, "missing.json"},
        {{"--link", "nowhere.sock", "adc"}, 3, "the link socket nowhere.sock does not exist"},
    };
    for (const auto &c : cases) {
        // --json goes in front of the row's own arguments, so it has been read even when the word
        // after it is no known command.
        const CliRun run = cli(QStringList{QStringLiteral("--json")} + c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString();
        const auto objects = run.objects();
        // This has to stop the test rather than just record a failure, because the checks below
        // index the first object.
        ASSERT_EQ(objects.size(), 1u) << run.out.toStdString();
        // The defaults are chosen to fail: an object without "ok" counts as true here, and one
        // without "error" gives an empty string in which the expected text is not found.
        EXPECT_FALSE(objects[0].value("ok", true)) << run.out.toStdString();
        EXPECT_NE(objects[0].value("error", std::string()).find(c.error), std::string::npos) << run.out.toStdString();
    }
}

// The command names are taken from the help text itself, so a command added to the list is tested
// without a change here.
TEST_F(CliFiles, EveryCommandHasHelp)
{
    const CliRun all = cli({QStringLiteral("--help")});
    ASSERT_EQ(all.status, 0);
    const qsizetype listed = all.out.indexOf(QStringLiteral("\nCommands:\n"));
    ASSERT_GE(listed, 0) << all.out.toStdString();
    // Each entry: the name, then its arguments after two spaces or more.
    QStringList names;
    // The text is cut at the newline before the heading. Empty lines are dropped and mid(1) drops
    // the heading, so every line left is taken for a command; text printed after the list would be
    // read as one too. An entry like "  chip read       ADDR SIZE" gives "chip read", as the
    // single space inside the name does not split it.
    for (const QString &line : all.out.mid(listed).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1))
        names << line.trimmed().split(QRegularExpression(QStringLiteral("\\s{2,}"))).first();
    // Without a lower bound, a changed help layout that yields no names would let the loop below
    // pass without running.
    ASSERT_GT(names.size(), 20) << all.out.toStdString();
    for (const QString &command : names) {
        const CliRun one = cli(command.split(QLatin1Char(' ')) + QStringList{QStringLiteral("--help")});
        EXPECT_EQ(one.status, 0) << command.toStdString();
        // The character after the name must be a space, where arguments follow, or a newline,
        // where there are none. Comparing the name alone would also accept the usage of a longer
        // command that begins with it.
        EXPECT_TRUE(one.out.startsWith(QStringLiteral("Usage: vkr38xx-cli [global options] ") + command + QLatin1Char(' '))
                    || one.out.startsWith(QStringLiteral("Usage: vkr38xx-cli [global options] ") + command + QLatin1Char('\n')))
            << command.toStdString() << "\n" << one.out.toStdString();
        // More than one newline means the help says something beyond its usage line.
        EXPECT_GT(one.out.count(QLatin1Char('\n')), 1) << command.toStdString();
    }
}

// The commands the help lists: each one's words and the options of its syntax.
std::vector<std::pair<QStringList, QStringList>> listedCommands(const QString &help)
{
    // The list is parsed as in the test above, but the second column is kept as well. Callers
    // should check the size of the result before looping over it.
    std::vector<std::pair<QStringList, QStringList>> commands;
    const qsizetype listed = help.indexOf(QStringLiteral("\nCommands:\n"));
    for (const QString &line : help.mid(listed).split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1)) {
        // Column 0 is the name and column 1 the syntax. A command without arguments has no second
        // column, and value(1) then gives an empty string instead of failing.
        const QStringList columns = line.trimmed().split(QRegularExpression(QStringLiteral("\\s{2,}")));
        QStringList options;
        // An option is collected only where it directly follows an opening bracket, and the match
        // ends at the first character that is neither a lower-case letter nor a hyphen: "[--addr
        // X]" gives "--addr". Options written without a bracket are not collected.
        const QRegularExpression option(QStringLiteral("\\[(-[-a-z]+|-o)"));
        for (auto it = option.globalMatch(columns.value(1)); it.hasNext();)
            options << it.next().captured(1);
        commands.emplace_back(columns.first().split(QLatin1Char(' ')), options);
    }
    return commands;
}

TEST_F(CliFiles, BashCompletionKnowsEveryCommandAndOption)
{
    const QString script = QStringLiteral(SOURCE_DIR "/share/bash-completion/vkr38xx-cli");
    // Runs the completion function in a fresh bash, with the variables bash itself would set on
    // Tab, and returns the offered words. An empty last word asks for everything possible at that
    // place.
    const auto complete = [&](const QStringList &typed) {
        // The words typed so far; the last one is being completed.
        QStringList quoted;
        // The quotes keep an empty word as an array element; unquoted it would vanish and the
        // index would point past the end. Words must not contain a single quote themselves.
        for (const QString &word : typed)
            quoted << QLatin1Char('\'') + word + QLatin1Char('\'');
        QProcess bash;
        // COMP_WORDS starts with the program name at index 0, so the index of the last typed word
        // equals the number of typed words: for "chip" and an empty word the array has three
        // elements and COMP_CWORD is 2. printf puts one reply on each line, and the blank line it
        // prints when there are no replies is dropped when the output is split.
        bash.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("source '%1'; COMP_WORDS=(vkr38xx-cli %2); "
                                                                                 "COMP_CWORD=%3; _vkr38xx_cli; printf '%s\\n' \"${COMPREPLY[@]}\"")
                                                                      .arg(script, quoted.join(QLatin1Char(' ')))
                                                                      .arg(typed.size())});
        bash.waitForFinished(10000);
        return QString::fromUtf8(bash.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    };
    const auto commands = listedCommands(cli({QStringLiteral("--help")}).out);
    // Guards the loop against an empty or badly parsed list, with which it would prove nothing.
    ASSERT_GT(commands.size(), 30u);
    for (const auto &[words, options] : commands) {
        const std::string name = words.join(' ').toStdString();
        // Commands are completed word by word: first the opening word from nothing, then the
        // second word after the first. Only the first two words of a name are tested this way.
        EXPECT_TRUE(complete({QString()}).contains(words.first())) << name;
        if (words.size() > 1) {
            EXPECT_TRUE(complete({words.first(), QString()}).contains(words[1])) << name;
        }
        // With the whole command typed and a hyphen begun, its own options must be offered. --json
        // is checked apart, because it is a global option and need not appear in the command's
        // syntax.
        const QStringList offered = complete(words + QStringList{QStringLiteral("-")});
        for (const QString &option : options)
            EXPECT_TRUE(offered.contains(option)) << name << " " << option.toStdString();
        EXPECT_TRUE(offered.contains(QStringLiteral("--json"))) << name;
    }
}

TEST_F(CliFiles, SchemaDescribesWhatTheStrictReaderTakes)
{
    QFile schema_file(QStringLiteral(SOURCE_DIR "/share/schema/vkr38xx-project.schema.json"));
    ASSERT_TRUE(schema_file.open(QIODevice::ReadOnly));
    const Json schema = Json::parse(schema_file.readAll().toStdString());
    QFile example_file(QStringLiteral(SOURCE_DIR "/examples/example.json"));
    ASSERT_TRUE(example_file.open(QIODevice::ReadOnly));
    const QByteArray example_text = example_file.readAll();
    const Json example = Json::parse(example_text.toStdString());

    // The schema's keys are the keys of the complete example, and it closes every object.
    std::set<std::string> described;
    std::set<std::string> given;
    // The walkers call themselves, which a lambda held in auto cannot do by name, hence
    // std::function. Each records dotted paths: the key "len" inside "mac" inside "project"
    // becomes "project.mac.len", so equal names in different objects stay apart.
    std::function<void(const Json &, const std::string &)> walk_schema = [&](const Json &node, const std::string &at) {
        if (!node.contains("properties"))
            return;
        // A missing additionalProperties counts as true, which is what JSON Schema means by
        // leaving it out, so an object that forgets to close itself fails here.
        EXPECT_EQ(node.value("additionalProperties", true), false) << at;
        for (const auto &[key, child] : node["properties"].items()) {
            described.insert(at + key);
            walk_schema(child, at + key + ".");
        }
    };
    std::function<void(const Json &, const std::string &)> walk_example = [&](const Json &node, const std::string &at) {
        for (const auto &[key, child] : node.items()) {
            given.insert(at + key);
            // Only objects are entered. Arrays such as the program list count as a single key,
            // which matches the schema walk, where only "properties" is followed.
            if (child.is_object())
                walk_example(child, at + key + ".");
        }
    };
    walk_schema(schema, "");
    walk_example(example, "");
    // Equality works both ways: a key the schema lacks fails, and so does a key described there
    // but left out of the example. A new project key therefore has to be added to both files.
    EXPECT_EQ(described, given);

    // The example passes the strict reading and its check, and the README shows it whole.
    const CliRun check = cli({QStringLiteral("project"), QStringLiteral("check"), QStringLiteral(SOURCE_DIR "/examples/example.json")});
    EXPECT_EQ(check.status, 0) << check.err.toStdString();
    // The README's copy is the indented block after its introduction; a
    // download keeps the next MAC in the file, so the MAC value may differ.
    QFile readme(QStringLiteral(SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype intro = text.indexOf(QStringLiteral("The complete example `examples/example.json`:\n\n"));
    ASSERT_GE(intro, 0);
    const qsizetype start = text.indexOf(QStringLiteral("    {"), intro);
    // The closing brace is found by its exact indent of four spaces; the braces of nested objects
    // are indented further and do not match.
    const qsizetype end = text.indexOf(QStringLiteral("\n    }\n"), start);
    ASSERT_TRUE(start > 0 && end > start);
    // end points at the newline before the closing brace. Newline, four spaces and brace are 6
    // characters, so adding 6 takes in the brace. The last argument turns exceptions off, so bad
    // JSON gives a discarded value for the check below.
    Json shown = Json::parse(text.mid(start, end - start + 6).toStdString(), nullptr, false);
    Json expected = example;
    ASSERT_FALSE(shown.is_discarded());
    // Dropped from both sides, so that only the MAC value may differ. The comparison of
    // ordered_json also depends on key order, so the README must list the keys in the example's
    // order.
    shown["project"]["mac"].erase("data");
    expected["project"]["mac"].erase("data");
    EXPECT_EQ(shown, expected);
}

TEST_F(CliFiles, ImageInfoLoadsAsTheProgramFileDialog)
{
    const QByteArray data = pattern(5000, 3);
    writeFile(QStringLiteral("app.hex"), intelHex(0x1000, data));
    writeFile(QStringLiteral("app.bin"), data);
    // S-records and an ELF file, even one named as raw binary, carry their start as HEX does.
    ASSERT_EQ(QProcess::execute(QStringLiteral("objcopy"), {QStringLiteral("-I"), QStringLiteral("ihex"), QStringLiteral("-O"),
                                QStringLiteral("srec"), path(QStringLiteral("app.hex")), path(QStringLiteral("app.s19"))}), 0);
    // The content has to decide the format here, since the name says raw binary. The bytes are
    // kept in a variable because one of them is changed further down.
    Bytes elf = ElfBuilder(false).load(0x1000, Bytes(data.begin(), data.end())).build();
    writeFile(QStringLiteral("elf.bin"), QByteArray(reinterpret_cast<const char *>(elf.data()), static_cast<qsizetype>(elf.size())));

    // Checksums over the data padded with 0xFF to the 4 KiB sector.
    QByteArray aligned = data;
    // 5000 bytes fill one sector of 4096 and part of a second, so the padded size is 8192 and 3192
    // bytes of 0xFF are added.
    aligned.append(QByteArray(8192 - data.size(), char(0xFF)));
    std::uint32_t sum = 0;
    // A zero byte counts as 256 in this sum, so a run of zeros still changes it. The cast is
    // needed where char is signed: 0xFF would otherwise add -1 instead of 255.
    for (char c : aligned)
        sum += static_cast<unsigned char>(c) == 0 ? 256u : static_cast<unsigned char>(c);
    const auto crc32_value = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef *>(aligned.constData()), static_cast<uInt>(aligned.size())));

    // file_start is the start the file carries and address is where the data go. They differ only
    // when --addr moves a file that has its own start; a raw binary has none, so both follow
    // --addr, or are 0 without it.
    struct Case {
        QStringList args;
        long long file_start;
        long long address;
    };
    const std::vector<Case> cases = {
        // A HEX file's own start becomes the program address...
        {{QStringLiteral("app.hex")}, 0x1000, 0x1000},
        // ...unless an address is given; the data then sit there.
        {{QStringLiteral("app.hex"), QStringLiteral("--addr"), QStringLiteral("0x3000")}, 0x1000, 0x3000},
        {{QStringLiteral("app.bin"), QStringLiteral("--addr"), QStringLiteral("0x2000")}, 0x2000, 0x2000},
        {{QStringLiteral("app.bin")}, 0, 0},
        {{QStringLiteral("app.s19")}, 0x1000, 0x1000},
        {{QStringLiteral("elf.bin")}, 0x1000, 0x1000},
    };
    for (const Case &c : cases) {
        const CliRun run = cli(QStringList{QStringLiteral("--json"), QStringLiteral("image-info")} + c.args);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        const auto objects = run.objects();
        ASSERT_EQ(objects.size(), 1u);
        const Json &d = objects[0]["data"];
        EXPECT_EQ(d["file_start"], c.file_start) << c.args.join(' ').toStdString();
        EXPECT_EQ(d["address"], c.address);
        EXPECT_EQ(d["size"], 5000);
        EXPECT_EQ(d["aligned_size"], 8192);
        EXPECT_EQ(d["crc"], sum);
        EXPECT_EQ(d["crc32"], crc32_value);
    }

    // The record announces 0x10, that is 16 data bytes, but the line ends after two more bytes.
    writeFile(QStringLiteral("broken.hex"), ":10000000FFFF\n");
    EXPECT_EQ(cli({QStringLiteral("image-info"), QStringLiteral("broken.hex")}).status, 2);
    // Index 5 of an ELF file is the byte that states its data order. The rest of the file is
    // unchanged, so this byte alone must cause the refusal, and the message must name it.
    elf[5] = 2;  // big-endian
    writeFile(QStringLiteral("big.elf"), QByteArray(reinterpret_cast<const char *>(elf.data()), static_cast<qsizetype>(elf.size())));
    const CliRun big = cli({QStringLiteral("image-info"), QStringLiteral("big.elf")});
    EXPECT_EQ(big.status, 2);
    EXPECT_TRUE(big.err.contains(QStringLiteral("big-endian"))) << big.err.toStdString();
    // The file itself loads, as shown above, so only the unknown chip name can cause this status.
    EXPECT_EQ(cli({QStringLiteral("image-info"), QStringLiteral("app.bin"), QStringLiteral("--chip"), QStringLiteral("VKR9")}).status, 2);
}

TEST_F(CliFiles, ProjectShowCheckAndConvertRoundTrip)
{
    writeFile(QStringLiteral("app.hex"), intelHex(0, pattern(3000, 1)));
    const QString project = writeProject(QStringLiteral("p.json"), QStringLiteral("app.hex"));

    const CliRun check = cli({QStringLiteral("project"), QStringLiteral("check"), project});
    EXPECT_EQ(check.status, 0) << check.err.toStdString();

    const CliRun show = cli({QStringLiteral("--json"), QStringLiteral("project"), QStringLiteral("show"), project});
    ASSERT_EQ(show.status, 0) << show.err.toStdString();
    const Json shown = show.objects().at(0)["data"];
    EXPECT_EQ(shown["cur_chip"], "VKR386x/VKR381x 256K");
    EXPECT_EQ(shown["project"]["name"], "Line 3");
    ASSERT_EQ(shown["programs"].size(), 1u);
    EXPECT_EQ(shown["programs"][0]["size"], 3000);
    // 3000 bytes round up to one sector of 4096.
    EXPECT_EQ(shown["programs"][0]["aligned_size"], 4096);

    // JSON -> project file -> JSON, into another directory: the program is still found,
    // and names stay relative to the working directory.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("out")));
    EXPECT_EQ(cli({QStringLiteral("project"), QStringLiteral("convert"), project, QStringLiteral("p.ini")}).status, 0);
    const CliRun back = cli({QStringLiteral("project"), QStringLiteral("convert"), QStringLiteral("p.ini"), QStringLiteral("out/q.json")});
    ASSERT_EQ(back.status, 0) << back.err.toStdString();
    const CliRun reread = cli({QStringLiteral("--json"), QStringLiteral("project"), QStringLiteral("show"), QStringLiteral("out/q.json")});
    ASSERT_EQ(reread.status, 0) << reread.err.toStdString();
    const Json again = reread.objects().at(0)["data"];
    ASSERT_EQ(again["programs"].size(), 1u);
    // The MAC settings must survive both conversions unchanged, and an equal CRC-32 shows that the
    // program data did too, although they now come from another file.
    EXPECT_EQ(again["project"]["mac"], shown["project"]["mac"]);
    EXPECT_EQ(again["programs"][0]["crc32"], shown["programs"][0]["crc32"]);
    // The project file keeps the data but not the file name: the data come back as a BIN file.
    EXPECT_EQ(again["project"]["program"]["file"][0][1], "out/q_program1.bin");
    QFile bin(path(QStringLiteral("out/q_program1.bin")));
    ASSERT_TRUE(bin.open(QIODevice::ReadOnly));
    // The BIN file holds exactly the 3000 original bytes, without the padding to the sector.
    EXPECT_EQ(bin.readAll(), pattern(3000, 1));
    // From JSON to JSON the program stays a reference. Its name is still "app.hex" although the
    // new file lies in out, because names count from the working directory and not from the
    // project file.
    ASSERT_EQ(cli({QStringLiteral("project"), QStringLiteral("convert"), project, QStringLiteral("out/r.json")}).status, 0);
    QFile direct(path(QStringLiteral("out/r.json")));
    ASSERT_TRUE(direct.open(QIODevice::ReadOnly));
    EXPECT_EQ(Json::parse(direct.readAll().toStdString())["project"]["program"]["file"][0][1], "app.hex");

    // The ending decides the format whatever its case.
    for (const QString &name : {QStringLiteral("UP.JSON"), QStringLiteral("UP.Ini")}) {
        const CliRun upper = cli({QStringLiteral("project"), QStringLiteral("convert"), project, name});
        ASSERT_EQ(upper.status, 0) << name.toStdString() << upper.err.toStdString();
        // Reading the file back shows that the reader applies the same rule to the ending as the
        // writer.
        EXPECT_EQ(cli({QStringLiteral("project"), QStringLiteral("show"), name}).status, 0) << name.toStdString();
    }
    EXPECT_EQ(cli({QStringLiteral("project"), QStringLiteral("convert"), project, QStringLiteral("p.txt")}).status, 2);
}

TEST_F(CliFiles, ProjectFailingItsCheckIsNotWrittenAsProjectFile)
{
    // Without programs and MAC there is nothing to download.
    Json empty = {{"cur_chip", "VKR386x/VKR381x 256K"},
                  {"project", {{"name", "Line 3"}, {"program", {{"er_full", false}, {"file", Json::array()}}}, {"mode", 2}}}};
    writeFile(QStringLiteral("p.json"), QByteArray::fromStdString(empty.dump()));
    const QString project = path(QStringLiteral("p.json"));
    // A project that fails its check is bad input, as download takes it.
    const CliRun check = cli({QStringLiteral("--json"), QStringLiteral("project"), QStringLiteral("check"), project});
    EXPECT_EQ(check.status, 2);
    const Json result = check.objects().at(0);
    EXPECT_FALSE(result["ok"].get<bool>());
    EXPECT_EQ(result["kind"], "usage");
    EXPECT_EQ(result["error"], "Download item is not selected, please set download item and try again!");
    // The message appears twice in the object: as the general error that every failed command has,
    // and in the data that belong to the check.
    EXPECT_EQ(result["data"]["message"], "Download item is not selected, please set download item and try again!");

    const CliRun convert = cli({QStringLiteral("project"), QStringLiteral("convert"), project, QStringLiteral("p.ini")});
    EXPECT_EQ(convert.status, 2);
    // The check comes before the output is created, so a refused conversion leaves no file behind.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("p.ini"))));

    writeFile(QStringLiteral("app.hex"), intelHex(0, pattern(64, 1)));
    // The program file exists and is valid, so the chip name is the only thing wrong with this
    // project.
    const QString unknown_chip = writeProject(QStringLiteral("c.json"), QStringLiteral("app.hex"), QStringLiteral("VKR9999"));
    EXPECT_EQ(cli({QStringLiteral("project"), QStringLiteral("check"), unknown_chip}).status, 2);
    // This parses as JSON but names no chip, so a reader that checked only the syntax would let it
    // through.
    writeFile(QStringLiteral("junk.json"), "{\"project\": {}}");
    EXPECT_EQ(cli({QStringLiteral("project"), QStringLiteral("show"), QStringLiteral("junk.json")}).status, 2);
}

TEST_F(CliFiles, KeyFileHoldsTheKeysAndNoOutputShowsThem)
{
    // 32 hex digits make a key of 16 bytes; the debug key's 16 digits make 8. One comes from a
    // file and the other from standard input, so a single run covers both ways in.
    const QString aes = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    const QString debug = QStringLiteral("0123456789ABCDEF");
    writeFile(QStringLiteral("aes.txt"), aes.toLatin1() + "\n");
    for (const QString &name : {QStringLiteral("k.bin"), QStringLiteral("k.yaml")}) {
        const CliRun run = cli({QStringLiteral("keyfile"), QStringLiteral("make"), name, QStringLiteral("--aes-key-file"),
                                QStringLiteral("aes.txt"), QStringLiteral("--debug-key-file"), QStringLiteral("-"),
                                QStringLiteral("--secure"), QStringLiteral("--offset"), QStringLiteral("0x2000")},
                               debug.toLatin1() + "\n");
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        for (const QString &text : {run.out, run.err}) {
            // Hex digits may be printed in either case, so a comparison by exact case could miss a
            // key shown in lower case.
            EXPECT_FALSE(text.contains(aes, Qt::CaseInsensitive));
            EXPECT_FALSE(text.contains(debug, Qt::CaseInsensitive));
        }
        // The result is read back with the project's own readers, each chosen by the ending, to
        // show that both formats hold the same keys and options. Anti-injection was not asked for
        // and must stay off.
        const auto read = name.endsWith(QLatin1String(".bin")) ? readBinKeyFile(path(name)) : readYamlKeyFile(path(name));
        ASSERT_TRUE(read.has_value()) << name.toStdString();
        EXPECT_EQ(read->encrypt_key, *hexToBytes(aes));
        EXPECT_EQ(read->debug_key, *hexToBytes(debug));
        EXPECT_TRUE(read->secure_enable);
        EXPECT_FALSE(read->anti_injection_enable);
        EXPECT_EQ(read->encrypt_flash_offset, 0x2000);
    }
    // Four digits are only 2 bytes where the AES key needs 16. The two calls after this one fail
    // for other reasons: no key at all, and an ending that is neither of the two formats.
    writeFile(QStringLiteral("short.txt"), "0011");
    EXPECT_EQ(cli({QStringLiteral("keyfile"), QStringLiteral("make"), QStringLiteral("x.bin"), QStringLiteral("--aes-key-file"),
                   QStringLiteral("short.txt")}).status, 2);
    EXPECT_EQ(cli({QStringLiteral("keyfile"), QStringLiteral("make"), QStringLiteral("x.bin")}).status, 2);
    EXPECT_EQ(cli({QStringLiteral("keyfile"), QStringLiteral("make"), QStringLiteral("x.txt"), QStringLiteral("--aes-key-file"),
                   QStringLiteral("aes.txt")}).status, 2);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.bin"))));
}

TEST_F(CliFiles, KeyAndPasswordInputsAreBoundedRegularFiles)
{
    // A FIFO reports size 0 and would block the read; it is refused unopened.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo"))).constData(), 0600), 0);
    // 2000 digits are far beyond the 32 of a key. The file and the line on standard input are
    // tested separately, since the limit has to hold for both sources.
    writeFile(QStringLiteral("long.txt"), QByteArray(2000, '0'));
    const QByteArray long_line = QByteArray(2000, 'A') + "\n";
    // input is what the command gets on standard input; it is empty in the rows that name a file.
    // The "." row is a directory, which can exist and still is no regular file.
    const struct {
        QStringList args;
        QByteArray input;
    } cases[] = {
        {{QStringLiteral("keyfile"), QStringLiteral("make"), QStringLiteral("x.bin"), QStringLiteral("--aes-key-file"),
          QStringLiteral("fifo")}, {}},
        {{QStringLiteral("keyfile"), QStringLiteral("make"), QStringLiteral("x.bin"), QStringLiteral("--aes-key-file"),
          QStringLiteral("long.txt")}, {}},
        {{QStringLiteral("keyfile"), QStringLiteral("make"), QStringLiteral("x.bin"), QStringLiteral("--aes-key-file"),
          QStringLiteral("-")}, long_line},
        {{QStringLiteral("keyfile"), QStringLiteral("make"), QStringLiteral("x.bin"), QStringLiteral("--aes-key-file"),
          QStringLiteral(".")}, {}},
        {{QStringLiteral("--simulator"), QStringLiteral("offline"), QStringLiteral("set"), QStringLiteral("0"),
          QStringLiteral("5"), QStringLiteral("--password-file"), QStringLiteral("fifo")}, {}},
        {{QStringLiteral("--simulator"), QStringLiteral("offline"), QStringLiteral("set"), QStringLiteral("0"),
          QStringLiteral("5"), QStringLiteral("--password-file"), QStringLiteral("long.txt")}, {}},
    };
    for (const auto &c : cases) {
        // No process writes to the FIFO, so a command that opened it for reading would wait here
        // instead of returning with status 2.
        const CliRun run = cli(c.args, c.input);
        EXPECT_EQ(run.status, 2) << c.args.join(' ').toStdString() << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith(QStringLiteral("error: "))) << run.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.bin"))));
}

TEST_F(CliFiles, ToolPasswordsAreSetAsHashesAndNeverShown)
{
    // The user's settings live under XDG_CONFIG_HOME: here, the scratch directory.
    const QByteArray config_before = qgetenv("XDG_CONFIG_HOME");
    // The variable is set in the test's own process because both sides need it: the command
    // inherits it, and defaultPath below must lead to the same file.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path(QStringLiteral("config"))));
    const QString secret = QStringLiteral("N3w-Fun-Pw");
    const struct {
        const char *which;
        ToolSettings::PasswordKind kind;
    } cases[] = {
        {"functions", ToolSettings::PasswordKind::ToolFunctions},
        {"dialog", ToolSettings::PasswordKind::PasswordDialog},
    };
    for (const auto &c : cases) {
        const CliRun run = cli({QStringLiteral("tool"), QStringLiteral("set-password"), QLatin1String(c.which),
                                QStringLiteral("--password-file"), QStringLiteral("-")},
                               secret.toUtf8() + "\n");
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains(secret) || run.err.contains(secret));
        // A new object on each pass means the password is verified against what the command
        // stored, not against anything left in memory.
        ToolSettings settings(ToolSettings::minimumCost());
        ASSERT_TRUE(settings.loadFromFile(ToolSettings::defaultPath()));
        EXPECT_TRUE(settings.verifyPassword(c.kind, secret)) << c.which;
        QFile stored(ToolSettings::defaultPath());
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        // The raw bytes are searched, so the password may not appear under any key of the file.
        EXPECT_FALSE(stored.readAll().contains(secret.toUtf8()));
    }
    // Both are kept: setting one leaves the other.
    ToolSettings settings(ToolSettings::minimumCost());
    // The dialog password was set last and has just been verified in the loop, so the one left to
    // check is the functions password set before it.
    ASSERT_TRUE(settings.loadFromFile(ToolSettings::defaultPath()));
    EXPECT_TRUE(settings.verifyPassword(ToolSettings::PasswordKind::ToolFunctions, secret));

    EXPECT_EQ(cli({QStringLiteral("tool"), QStringLiteral("set-password"), QStringLiteral("root")}).status, 2);
    // A lone newline gives an empty password, which is refused even though input was supplied.
    EXPECT_EQ(cli({QStringLiteral("tool"), QStringLiteral("set-password"), QStringLiteral("dialog"),
                   QStringLiteral("--password-file"), QStringLiteral("-")}, "\n").status, 2);
    // Without a terminal or a file there is no new password.
    EXPECT_EQ(cli({QStringLiteral("tool"), QStringLiteral("set-password"), QStringLiteral("dialog")}).status, 2);
    // If the variable was unset before, this sets it to an empty string, which the XDG rules treat
    // like an unset one.
    qputenv("XDG_CONFIG_HOME", config_before);
}

TEST_F(CliFiles, FirmwareExportCopiesTheShippedImageUnderTheVersionedName)
{
    // The target directory has to exist beforehand; the last check of this test shows that a
    // missing one is refused rather than created.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("fw")));
    const CliRun run = cli({QStringLiteral("--json"), QStringLiteral("programmer"), QStringLiteral("export-firmware"), QStringLiteral("fw")});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QString file = path(QStringLiteral("fw/KESTREL_V2.0010.3860.3810.bin"));
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(QFileInfo(file).size(), run.objects().at(0)["data"]["size"].get<qint64>());
    QFile copied(file);
    QFile shipped(QStringLiteral(FIRMWARE_FILE));
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray bytes = copied.readAll();
    // Two empty or cut-off files would also compare equal, so the image must first be larger than
    // 0xA000, that is 40960 bytes.
    EXPECT_GT(bytes.size(), 0xA000);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both images byte by byte.
    EXPECT_TRUE(bytes == shipped.readAll());
    EXPECT_EQ(cli({QStringLiteral("programmer"), QStringLiteral("export-firmware"), QStringLiteral("nowhere")}).status, 2);
}

} // namespace
