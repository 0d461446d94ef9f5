// The data member of --json reports: what each operation read or set, as
// values, and never a password or a triad secret.
#include "cli_runner.h"

#include <QSet>

namespace {

using Json = nlohmann::ordered_json;

// Every member of expected is in actual with the same value.
::testing::AssertionResult hasMembers(const Json &actual, const Json &expected)
{
    // Only the top level is a subset check: further members of actual are ignored, but a nested
    // object such as first_triad is compared as a whole, so an extra member inside it fails. An
    // empty expected object matches anything.
    for (const auto &[key, value] : expected.items()) {
        // The key is looked up before it is indexed, because operator[] on a const JSON object
        // must not be used with a missing key.
        if (!actual.contains(key))
            return ::testing::AssertionFailure() << "no \"" << key << "\" in " << actual.dump();
        if (actual[key] != value)
            return ::testing::AssertionFailure()
                   << "\"" << key << "\" is " << actual[key].dump() << ", not " << value.dump();
    }
    return ::testing::AssertionSuccess();
}

const QString PASSWORD = QStringLiteral("pW0rd7x");
// Two triads; the secrets are the last 32 digits of each line.
const QByteArray TRIADS = "00112233445566778899AABBCCDDEEFF00112233445566778899\n"
                          "A0A1A2A3A4A5B0B1B2B3 C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF\n";
// These are kept apart from the lines in TRIADS because the first 20 digits, 12 of MAC and 8 of
// product id, may be shown in a report; only the rest must stay hidden.
const QStringList SECRETS{QStringLiteral("AABBCCDDEEFF00112233445566778899"),
                          QStringLiteral("C0C1C2C3C4C5C6C7C8C9CACBCCCDCECF")};

class CliJson : public CliFixture {
protected:
    // A project with one program and a MAC with auto add, stored in the
    // programmer of the kestrel-sim process as its current project.
    void storeProject(const QStringList &link)
    {
        // The MAC ends in FF and has auto add, and the mac read case later expects these same
        // bytes back. Changing the project here means changing that case too.
        const QString project = writeLineProject({.name = "Line 9",
                                                  .programs = {{QStringLiteral("app.hex"), intelHex(0, pattern(3000, 5))}},
                                                  .mac = {0xA0, 1, 2, 3, 4, 0xFF},
                                                  .more = {{"rst", true}},
                                                  .mode = 1});
        const CliRun run = cli(link + QStringList{QStringLiteral("download"), project});
        // A failed ASSERT leaves only this helper, not the test that called it, so the cases after
        // it still run and may fail as a consequence.
        ASSERT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
    }

    // Runs one command and returns its one report; records what it printed.
    Json report(const QStringList &args, int status)
    {
        const CliRun run = cli(args);
        // The output is collected before any check, so a failing command is searched for secrets
        // too. Both streams are kept, since a secret could leak in a message as well as in the
        // report.
        printed_ += run.out + run.err;
        EXPECT_EQ(run.status, status) << args.join(' ').toStdString() << "\n" << run.out.toStdString() << run.err.toStdString();
        const auto objects = run.objects();
        EXPECT_EQ(objects.size(), 1u) << args.join(' ').toStdString() << run.out.toStdString();
        // ASSERT cannot be used in a function that returns a value, so a wrong count gives back an
        // empty object, which keeps objects[0] from being read out of range.
        if (objects.size() != 1)
            return Json::object();
        // The report's ok member has to agree with the exit status: true for 0 and false for
        // anything else.
        EXPECT_EQ(objects[0]["ok"].get<bool>(), status == 0) << args.join(' ').toStdString();
        return objects[0]["data"];
    }

    // The fixture is built anew for each test, so this starts empty. Runs made directly with cli()
    // are not added; a command whose output must be searched for secrets has to go through
    // report().
    QString printed_;
};

TEST_F(CliJson, ProgrammerCommandsReportWhatTheyReadAndSet)
{
    // With --yes the commands that ask for confirmation go ahead without an answer.
    const QStringList link{QStringLiteral("--json"), QStringLiteral("--yes"), QStringLiteral("--link"), startSim()};
    storeProject(link);
    // The cases name both files without a folder, so they depend on the commands running in the
    // folder where writeFile puts them.
    writeFile(QStringLiteral("pw.txt"), PASSWORD.toUtf8() + "\n");
    writeFile(QStringLiteral("triads.txt"), TRIADS);

    // The rows depend on their order, since they share one simulator. The limit of 25 is set first
    // and one offline start uses one, leaving 24. The flash is erased before it is read as FF. Two
    // triads loaded into a store of 1000 leave 998 allowed, until the clear brings have back to 0.
    // The second delete of project 1 finds nothing and still succeeds, with existed false.
    const struct {
        QStringList args;
        Json data;
    } cases[] = {
        {{"offline", "set", "0", "25", "--password-file", "pw.txt"}, {{"number", 0}, {"times", 25}}},
        {{"offline", "get", "0"}, {{"number", 0}, {"total", 25}, {"used", 0}, {"remain", 25}}},
        {{"mac", "read", "0"},
         {{"number", 0}, {"area", "info"}, {"address", 256}, {"length", 6}, {"data", "A0 01 02 03 04 FF"},
          {"auto_add", true}, {"start_index", 4}, {"end_index", 5}, {"step", 1}}},
        {{"offline", "start"}, {{"started", true}, {"result", "done"}}},
        {{"offline", "get", "1"}, {{"number", 1}, {"total", 25}, {"used", 1}, {"remain", 24}}},
        {{"projects", "select", "1"}, {{"number", 1}}},
        {{"ext-flash", "erase"}, Json::object()},
        {{"ext-flash", "read", "0x100", "6"}, {{"address", 0x100}, {"size", 6}, {"mode", 0}, {"data", "FFFFFFFFFFFF"}}},
        {{"power", "vdd", "3.3"}, {{"index", 2}, {"voltage", "3.3V"}}},
        {{"trigger", "100", "1"}, {{"delay_us", 100}, {"mode", 1}}},
        {{"triads", "load", "triads.txt"}, {{"file_triads", 2}, {"max", 1000}, {"have", 0}, {"allowed", 1000}, {"sent", 2}}},
        {{"triads", "read"},
         {{"max", 1000}, {"have", 2}, {"allowed", 998},
          {"first_triad", {{"mac", "001122334455"}, {"product_id", "66778899"}}}}},
        {{"triads", "clear", "--erase"}, {{"erase", true}}},
        {{"triads", "read"}, {{"have", 0}}},
        {{"chip", "info"}, {{"mode", 0}, {"chip", "VKR38xx 256K"}, {"flash_size", 0x3F000}, {"info_size", 0x1000}}},
        {{"chip", "lock"}, {{"check_flag", 0}}},
        {{"chip", "read-mac"}, {{"address", 256}, {"size", 32}, {"area", "info"}}},
        {{"projects", "delete", "1"}, {{"number", 1}, {"existed", true}}},
        {{"projects", "delete", "1"}, {{"number", 1}, {"existed", false}}},
    };
    for (const auto &c : cases) {
        // Each of these commands must succeed, hence the fixed status 0.
        const Json data = report(link + c.args, 0);
        EXPECT_TRUE(hasMembers(data, c.data)) << c.args.join(' ').toStdString();
    }

    // The ADC values are those the log shows.
    const CliRun adc = cli(link + QStringList{QStringLiteral("adc")});
    ASSERT_EQ(adc.status, 0) << adc.err.toStdString();
    const Json object = adc.objects().at(0);
    // The number in the data is compared with the one in the log of the same report, so the test
    // needs no fixed voltage.
    for (const auto &[member, label] : {std::pair{"ad1", "AD1: "}, std::pair{"ad2", "AD2: "}}) {
        ASSERT_TRUE(object["data"][member].is_number()) << object.dump();
        const auto line = std::find_if(object["log"].begin(), object["log"].end(), [&](const Json &l) {
            return l.get<std::string>().find(label) != std::string::npos;
        });
        // The iterator is dereferenced next, so a missing label has to stop the test here.
        ASSERT_NE(line, object["log"].end()) << label;
        const QString text = QString::fromStdString(line->get<std::string>());
        // The value is the fourth field of the log line when split at spaces, so a change to that
        // line's wording breaks this check. The tolerance allows only for floating-point
        // conversion, not for rounding in the log.
        EXPECT_NEAR(object["data"][member].get<double>(), text.section(QLatin1Char(' '), 3, 3).toDouble(), 1e-9);
    }

    // Neither the offline password nor a triad secret was shown anywhere.
    EXPECT_FALSE(printed_.contains(PASSWORD));
    // Hex digits could be printed in either case, so the search ignores case.
    for (const QString &secret : SECRETS)
        EXPECT_FALSE(printed_.contains(secret, Qt::CaseInsensitive)) << secret.toStdString();
}

TEST_F(CliJson, ChipReadsCarryTheBytesAndTheFactoryBlock)
{
    // These reads use the built-in --simulator option, so no separate simulator process or socket
    // is needed.
    const QStringList sim{QStringLiteral("--json"), QStringLiteral("--simulator")};
    const Json info = report(sim + QStringList{QStringLiteral("chip"), QStringLiteral("read-info")}, 0);
    EXPECT_TRUE(hasMembers(info, {{"address", 16}, {"size", 240}, {"area", "info"}}));
    // The bytes are written as hex without separators, two digits each: 240 bytes make 480
    // characters. The efuse read below likewise turns 128 bytes into 256.
    EXPECT_EQ(info["data"].get<std::string>().size(), 480u);
    EXPECT_TRUE(hasMembers(info["factory_test"], {{"cp_checksum", true}, {"ft_checksum", true}}))
        << info["factory_test"].dump();
    // Only the type is checked, so the test does not depend on which MAC the simulated chip holds.
    EXPECT_TRUE(info["factory_test"]["mac"].is_string());

    const Json efuse = report(sim + QStringList{QStringLiteral("chip"), QStringLiteral("efuse")}, 0);
    EXPECT_TRUE(hasMembers(efuse, {{"address", 0}, {"size", 128}}));
    EXPECT_EQ(efuse["data"].get<std::string>().size(), 256u);

    // The PHY read does not decode: no factory block.
    const Json phy = report(sim + QStringList{QStringLiteral("chip"), QStringLiteral("read-phy")}, 0);
    EXPECT_TRUE(hasMembers(phy, {{"address", 1024}, {"size", 3072}}));
    EXPECT_FALSE(phy.contains("factory_test"));
}

TEST_F(CliJson, FailuresComeFromTheOperationsOwnResult)
{
    // Room for one triad against a file of two makes the first load stop halfway. No project is
    // stored in this test, which is why the project and offline commands fail.
    const QString socket = startSim({QStringLiteral("--triad-max"), QStringLiteral("1")});
    const QStringList link{QStringLiteral("--json"), QStringLiteral("--yes"), QStringLiteral("--link"), socket};
    writeFile(QStringLiteral("triads.txt"), TRIADS);

    // The two loads must stay in this order: the first reports have 0, as counted before sending,
    // and fills the store; the second then finds have 1 and sends nothing.
    const struct {
        QStringList args;
        int status;
        Json data;
    } cases[] = {
        // The store takes one of the file's two triads: the load is not done.
        {{"triads", "load", "triads.txt"}, 1,
         {{"file_triads", 2}, {"max", 1}, {"have", 0}, {"sent", 1}, {"not_stored", 1}}},
        // A full store takes nothing: no step failed, but the load did.
        {{"triads", "load", "triads.txt"}, 1, {{"file_triads", 2}, {"max", 1}, {"have", 1}}},
        {{"projects", "select", "9"}, 1, {{"number", 9}}},
        {{"offline", "get", "3"}, 1, {{"number", 3}}},
        {{"offline", "start"}, 1, {{"started", false}}},
    };
    for (const auto &c : cases) {
        const Json data = report(link + c.args, c.status);
        EXPECT_TRUE(hasMembers(data, c.data)) << c.args.join(' ').toStdString();
        // A failed command must not offer values it never obtained. The partial load is left out
        // because it did send one triad and rightly reports sent.
        if (c.status != 0 && !data.contains("not_stored")) {
            for (const char *read : {"sent", "total", "data"})
                EXPECT_FALSE(data.contains(read)) << c.args.join(' ').toStdString() << " " << read;
        }
    }
    // The failure paths are searched for secrets as well, since an error message could quote a
    // line of the triad file.
    for (const QString &secret : SECRETS)
        EXPECT_FALSE(printed_.contains(secret, Qt::CaseInsensitive)) << secret.toStdString();

    // A question answered No fails the command and leaves no data.
    const CliRun declined = cli({QStringLiteral("--json"), QStringLiteral("--link"), socket, QStringLiteral("projects"),
                                 QStringLiteral("delete"), QStringLiteral("0")});
    EXPECT_EQ(declined.status, 1);
    // empty() holds for null as well as for an object without members, so either form of "no data"
    // passes.
    EXPECT_TRUE(declined.objects().at(0)["data"].empty());
}

TEST_F(CliJson, SelfTestNamesFollowTheLanguage)
{
    const QString test_word = QStringLiteral("测试");  // "test" on the self-test window's Chinese labels
    for (const char *lang : {"zh", "en"}) {
        const bool chinese = QLatin1String(lang) == QLatin1String("zh");
        // The options leave out --json so that the same set can drive both the JSON run and the
        // plain text run.
        const QStringList options{QStringLiteral("--lang"), QString::fromLatin1(lang), QStringLiteral("--simulator")};
        const Json data = report(QStringList{QStringLiteral("--json")} + options + QStringList{QStringLiteral("self-test")}, 0);
        // The count is asserted because the names are indexed below.
        ASSERT_EQ(data["tests"].size(), 7u) << lang;
        QStringList names;
        for (const Json &test : data["tests"])
            names << QString::fromStdString(test["name"].get<std::string>());
        // A set drops duplicates, so a size of 7 means that no two tests share a name.
        EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 7) << lang;
        // Test 0 is the external flash, 1 the UART, 2 the I2C bus.
        EXPECT_TRUE(names[0].contains(QStringLiteral("flash"), Qt::CaseInsensitive)) << lang;
        // These parts of the names are the same in both languages, so one check serves both
        // passes.
        EXPECT_TRUE(names[1].contains(QStringLiteral("UART"))) << lang;
        EXPECT_TRUE(names[2].contains(QStringLiteral("I2C"))) << lang;
        // Comparing with the flag checks both directions: each Chinese name must end in the word,
        // and no English name may.
        for (const QString &name : names)
            EXPECT_EQ(name.endsWith(test_word), chinese) << lang << " " << name.toStdString();

        // The text run has to use the very names the JSON run gave, so the two forms of output
        // cannot drift apart.
        const CliRun text = cli(options + QStringList{QStringLiteral("self-test")});
        ASSERT_EQ(text.status, 0) << lang << text.err.toStdString();
        for (const QString &name : names)
            EXPECT_TRUE(text.out.contains(name + QStringLiteral(": PASS"))) << lang << " " << name.toStdString();
    }
}

} // namespace
