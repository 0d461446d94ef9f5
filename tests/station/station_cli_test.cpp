// The station against kestrel-sim programmers that swap their chips by
// themselves, with a real SQLite record database.
#include "cli/cli_runner.h"

#include "fun/hex_text.h"
#include "record/record_database.h"

#include <QDate>
#include <QDirIterator>
#include <QRegularExpression>

#include <csignal>
#include <functional>
#include <map>
#include <set>

namespace {

using Json = nlohmann::ordered_json;

// A station whose events stream (--events -) is read as it runs; it ends
// with the test.
class RunningStation {
public:
    RunningStation(const QString &dir, const QStringList &args)
        : process_(dir, args + QStringList{QStringLiteral("--events"), QStringLiteral("-")})
    {
    }

    // Reads events until one satisfies wanted; false when the station ends
    // or the wait runs out first. Every event read is kept.
    bool waitFor(const std::function<bool(const Json &)> &wanted)
    {
        return process_.waitForLine([&](const QString &line) {
            events_.push_back(Json::parse(line.toStdString(), nullptr, false));
            return wanted(events_.back());
        });
    }
    // The exit status once it has ended, with every event read.
    int finish(int signal = 0)
    {
        if (!process_.finish(signal))
            return -1;
        for (auto i = qsizetype(events_.size()); i < process_.lines().size(); ++i)
            events_.push_back(Json::parse(process_.lines()[i].toStdString(), nullptr, false));
        error_ = QString::fromUtf8(process_.process().readAllStandardError());
        return process_.status();
    }
    const std::vector<Json> &events() const { return events_; }
    const QString &error() const { return error_; }

private:
    RunningCli process_;
    std::vector<Json> events_;
    QString error_;
};

bool is(const Json &e, const char *event, int slot = -1)
{
    return e.is_object() && e["event"] == event && (slot < 0 || e["slot"] == slot);
}

int countOf(const std::vector<Json> &events, const char *event, int slot = -1,
            const std::function<bool(const Json &)> &also = {})
{
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const Json &e) { return is(e, event, slot) && (!also || also(e)); }));
}

bool passed(const Json &e)
{
    return e["verdict"] == "passed";
}

// Why a slot's events do not go chip by chip: waiting, chip present, its
// steps, its result, chip removed; empty when they do.
QString chipOrderFault(const std::vector<Json> &events, int slot)
{
    enum { Waiting, Present, Stepped, Result, Removed } state = Removed;
    long long chip = 0;
    for (const Json &e : events) {
        if (!e.is_object() || e["slot"] != slot)
            continue;
        const std::string kind = e["event"];
        const auto fault = [&](const char *what) {
            return QStringLiteral("slot %1: %2 at %3").arg(slot).arg(QLatin1String(what), QString::fromStdString(e.dump()));
        };
        if (kind == "waiting") {
            if (state != Removed)
                return fault("waiting before the chip was removed");
            state = Waiting;
        } else if (kind == "chip_present") {
            if (state != Waiting)
                return fault("a chip without waiting");
            chip = e["chip"];
            state = Present;
        } else if (kind == "step" || kind == "progress") {
            if ((state != Present && state != Stepped) || e["chip"] != chip)
                return fault("a step outside its chip");
            state = Stepped;
        } else if (kind == "result") {
            if (state != Stepped || e["chip"] != chip)
                return fault("a result without steps");
            state = Result;
        } else if (kind == "chip_removed") {
            if (state != Result || e["chip"] != chip)
                return fault("a removal without a result");
            state = Removed;
        }
    }
    return {};
}

class StationTest : public CliFixture {
protected:
    // A project of one program of size bytes with a MAC counted up per chip.
    QString writeProject(int size = 2048) const
    {
        return writeLineProject({.name = "Station line",
                                 .programs = {{QStringLiteral("app.hex"), intelHex(0, pattern(size, 5))}},
                                 .mac = {0xB0, 1, 2, 3, 4, 0x10}});
    }
    // A programmer that swaps its chip 50 ms after each download.
    QStringList cyclingSim(const QString &serial, const QStringList &extra = {QStringLiteral("--time-scale"), QStringLiteral("0")})
    {
        return {QStringLiteral("--link"),
                startSim(QStringList{QStringLiteral("--serial"), serial, QStringLiteral("--chip-cycle"), QStringLiteral("50")}
                         + extra)};
    }
    // The programmer started again on the socket it served before; the
    // station says when it answers.
    void restartSim(const QString &socket, const QString &serial)
    {
        auto p = std::make_unique<TestProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(KESTREL_SIM_PATH),
                 {QStringLiteral("--socket"), socket, QStringLiteral("--report-delay"), QStringLiteral("0"),
                  QStringLiteral("--serial"), serial, QStringLiteral("--chip-cycle"), QStringLiteral("50"),
                  QStringLiteral("--time-scale"), QStringLiteral("0")});
        EXPECT_TRUE(p->waitForStarted(5000));
        sims_.push_back(std::move(p));
    }
    // The line's database, made as a line makes it before its first chip.
    QStringList madeRecord() const
    {
        const CliRun made = cli(QStringList{QStringLiteral("records"), QStringLiteral("init")} + record());
        EXPECT_EQ(made.status, 0) << made.err.toStdString();
        return record();
    }
    std::vector<ProductionRecord> records() const
    {
        QString error;
        const auto list = RecordDatabase(path(QStringLiteral("line.db"))).records(std::nullopt, error);
        EXPECT_TRUE(list.has_value()) << error.toStdString();
        return list.value_or(std::vector<ProductionRecord>{});
    }
    // Every line of the file checked against the events schema; the errors found.
    static QString schemaErrors(const QString &file)
    {
        static const char script[] = R"(
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
check = jsonschema.Draft202012Validator(schema)
lines = open(sys.argv[2]).read().splitlines()
if not lines:
    print("no events")
for number, line in enumerate(lines, 1):
    for error in check.iter_errors(json.loads(line)):
        print(number, error.message)
)";
        const ProcessRun python = runProcess(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script),
                                                                    QStringLiteral(EVENTS_SCHEMA), file});
        if (!python.finished || python.status != 0)
            return QStringLiteral("the check did not run: ") + QString::fromUtf8(python.err);
        return QString::fromUtf8(python.out).trimmed();
    }
    static std::vector<Json> jsonLines(const QString &file)
    {
        QFile f(file);
        std::vector<Json> list;
        if (f.open(QIODevice::ReadOnly))
            while (!f.atEnd())
                list.push_back(Json::parse(f.readLine().toStdString(), nullptr, false));
        return list;
    }
    // The summary table's passed count of a slot.
    static int summaryPassed(const QString &error_text, int slot)
    {
        const QRegularExpression row(QStringLiteral("^%1\\s+\\S+\\s+\\S+\\s+(\\d+)\\s").arg(slot),
                                     QRegularExpression::MultilineOption);
        const QRegularExpressionMatch match = row.match(error_text);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }
};

TEST_F(StationTest, TwoProgrammersProgramSixChipsWithRecordsEventsAndLogs)
{
    const QString project = writeProject();
    const QStringList links = cyclingSim(QStringLiteral("LINE-A")) + cyclingSim(QStringLiteral("LINE-B"));
    const QString events = path(QStringLiteral("events.jsonl"));
    const CliRun run = cli(links + QStringList{QStringLiteral("station"), project, QStringLiteral("--all"),
                                               QStringLiteral("--count"), QStringLiteral("6"), QStringLiteral("--events"),
                                               events, QStringLiteral("--log-dir"), path(QStringLiteral("logs"))}
                           + madeRecord());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();

    const std::vector<ProductionRecord> kept = records();
    ASSERT_EQ(kept.size(), 6u);
    std::set<Bytes> macs;
    std::set<QString> programmers;
    for (const ProductionRecord &r : kept) {
        EXPECT_EQ(r.result, ProductionRecord::Result::Passed);
        macs.insert(r.mac);
        programmers.insert(r.programmer_serial);
    }
    EXPECT_EQ(macs.size(), 6u) << "every chip has its own MAC";
    EXPECT_EQ(programmers, (std::set<QString>{QStringLiteral("LINE-A"), QStringLiteral("LINE-B")}));

    EXPECT_EQ(schemaErrors(events), QString());
    const std::vector<Json> stream = jsonLines(events);
    int chips = 0;
    for (int slot : {1, 2}) {
        EXPECT_EQ(chipOrderFault(stream, slot), QString());
        const int present = countOf(stream, "chip_present", slot);
        EXPECT_GE(present, 1) << "slot " << slot;
        EXPECT_EQ(countOf(stream, "result", slot, passed), present);
        EXPECT_EQ(countOf(stream, "chip_removed", slot), present);
        chips += present;
    }
    EXPECT_EQ(chips, 6);
    ASSERT_FALSE(stream.empty());
    EXPECT_TRUE(is(stream.back(), "station_stopped"));
    EXPECT_EQ(stream.back()["exit_status"], 0);

    // One log per programmer, each chip's lines tagged with its number.
    const QStringList logs = QDir(path(QStringLiteral("logs"))).entryList(QDir::Files);
    ASSERT_EQ(logs.size(), 2) << logs.join(QLatin1Char(' ')).toStdString();
    for (const Json &e : stream) {
        if (!is(e, "result"))
            continue;
        const QString serial = QString::fromStdString(e["serial"].get<std::string>());
        const auto log = std::find_if(logs.begin(), logs.end(), [&](const QString &n) { return n.startsWith(serial + QLatin1Char('-')); });
        ASSERT_NE(log, logs.end()) << serial.toStdString();
        QFile file(QDir(path(QStringLiteral("logs"))).filePath(*log));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const long long chip = e["chip"];
        EXPECT_TRUE(text.contains(QStringLiteral(" #%1 chip %1: passed").arg(chip))) << text.toStdString();
    }
}

TEST_F(StationTest, ProgrammerKilledAndStartedAgainKeepsItsSlotWhileTheOtherGoesOn)
{
    const QString project = writeProject();
    const QStringList first = cyclingSim(QStringLiteral("LINE-A"));
    const QStringList links = first + cyclingSim(QStringLiteral("LINE-B"));
    RunningStation station(dir_.path(), links + QStringList{QStringLiteral("station"), project, QStringLiteral("--all")});
    ASSERT_TRUE(station.waitFor([](const Json &e) { return is(e, "result", 1) && passed(e); }));

    sims_.front()->kill();
    sims_.front()->waitForFinished();
    ASSERT_TRUE(station.waitFor([](const Json &e) { return is(e, "programmer_lost", 1); }));
    const int other_before = countOf(station.events(), "result", 2, passed);

    // Another programmer on that port is not taken for it.
    restartSim(first[1], QStringLiteral("LINE-X"));
    int other_seen = 0;
    ASSERT_TRUE(station.waitFor([&](const Json &e) { return is(e, "result", 2) && passed(e) && ++other_seen == 3; }))
        << "the other slot goes on while its neighbour is away";
    EXPECT_EQ(countOf(station.events(), "programmer_back", 1), 0);
    EXPECT_EQ(countOf(station.events(), "chip_present", 1, [](const Json &e) { return e["serial"] != "LINE-A"; }), 0);
    sims_.back()->killGroup();

    // Started again on the same socket with the same serial number.
    restartSim(first[1], QStringLiteral("LINE-A"));
    ASSERT_TRUE(station.waitFor([](const Json &e) { return is(e, "programmer_back", 1); }));
    ASSERT_TRUE(station.waitFor([](const Json &e) { return is(e, "result", 1) && passed(e); }));
    EXPECT_GE(countOf(station.events(), "result", 2, passed), other_before + 3);

    EXPECT_EQ(station.finish(SIGTERM), 143) << station.error().toStdString();
    const int slot_passed = countOf(station.events(), "result", 1, passed);
    EXPECT_GE(slot_passed, 2);
    EXPECT_EQ(summaryPassed(station.error(), 1), slot_passed) << "its counts span the absence\n"
                                                              << station.error().toStdString();
    EXPECT_EQ(countOf(station.events(), "slot_stopped"), 2);
}

// Events or log lines the disk does not take are the station's fault, said
// once with the cause: the line follows the station by them.
TEST_F(StationTest, EventsOrLogsThatCannotBeWrittenFailTheStation)
{
    const QString project = writeProject();
    const QStringList links = cyclingSim(QStringLiteral("LINE-A"));
    // Each day's log of the programmer is the full device, whichever day the run sees.
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("logs")));
    for (int day : {0, 1})
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"),
                                path(QStringLiteral("logs/LINE-A-%1.log").arg(QDate::currentDate().addDays(day).toString(QStringLiteral("yyyy-MM-dd"))))));
    const struct {
        const char *name;
        QStringList args;
        QString said;
    } rows[] = {
        {"events", {QStringLiteral("--events"), QStringLiteral("/dev/full")},
         QStringLiteral("error: the events cannot be written to /dev/full: ")},
        {"log", {QStringLiteral("--log-dir"), path(QStringLiteral("logs"))},
         QStringLiteral("error: the log ") + path(QStringLiteral("logs/LINE-A-"))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const CliRun run = cli(links + QStringList{QStringLiteral("station"), project, QStringLiteral("--count"), QStringLiteral("2")}
                               + row.args);
        EXPECT_EQ(run.status, 4) << run.err.toStdString();
        EXPECT_EQ(run.err.count(row.said), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("its events or logs were not all written"))) << run.err.toStdString();
        EXPECT_EQ(summaryPassed(run.out + run.err, 1), 2) << "the chips themselves passed";
    }
}

// A download on the station's project file while the station runs: they
// take turns on its next MAC, and whichever finds its value taken by the
// other sends nothing; no two chips ever get one MAC.
TEST_F(StationTest, DownloadOnTheStationsProjectFileNeverRepeatsAMac)
{
    const QString project = writeProject();
    const QStringList station_link = cyclingSim(QStringLiteral("LINE-A"));
    const QStringList other{QStringLiteral("--link"), startSim({QStringLiteral("--time-scale"), QStringLiteral("0")})};
    RunningStation station(dir_.path(), station_link + QStringList{QStringLiteral("station"), project, QStringLiteral("--count"),
                                                                   QStringLiteral("3")});
    ASSERT_TRUE(station.waitFor([](const Json &e) { return is(e, "result", 1) && passed(e); }));
    const CliRun download = cli(other + QStringList{QStringLiteral("--json"), QStringLiteral("download"), project});
    const int status = station.finish();

    const QString took = QStringLiteral("another run took it meanwhile");
    std::multiset<std::string> macs;
    for (const Json &e : station.events())
        if (is(e, "result") && !e["mac"].get<std::string>().empty())
            macs.insert(e["mac"].get<std::string>());
    if (download.status == 0) {
        const Json report = download.objects().at(0);
        macs.insert(report["data"].value("mac", std::string()));
        // The station's next chip found its value gone: a station fault.
        EXPECT_EQ(status, 4) << station.error().toStdString();
        EXPECT_TRUE(station.error().contains(took)) << station.error().toStdString();
    } else {
        EXPECT_EQ(download.status, 4) << download.err.toStdString();
        EXPECT_TRUE(download.err.contains(took)) << download.err.toStdString();
        EXPECT_EQ(status, 0) << station.error().toStdString();
    }
    EXPECT_EQ(std::set<std::string>(macs.begin(), macs.end()).size(), macs.size()) << "a MAC went to two chips";
}

TEST_F(StationTest, TwoProgrammersWithOneSerialAreRefused)
{
    const QString project = writeProject();
    const QStringList links = cyclingSim(QStringLiteral("TWIN")) + cyclingSim(QStringLiteral("TWIN"));
    const QByteArray before = projectBytes();
    const struct {
        QStringList choice;
        const char *reason;
    } cases[] = {{{QStringLiteral("--all")}, "have one serial number \"TWIN\""},
                 {{QStringLiteral("--device"), QStringLiteral("TWIN")}, "the serial number \"TWIN\" belongs to 2 programmers"}};
    for (const auto &c : cases) {
        const CliRun run = cli(links + QStringList{QStringLiteral("station"), project, QStringLiteral("--count"),
                                                   QStringLiteral("1")}
                               + c.choice);
        EXPECT_EQ(run.status, 2) << c.choice.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.reason))) << run.err.toStdString();
    }
    EXPECT_EQ(projectBytes(), before) << "no MAC was given up";
}

TEST_F(StationTest, ResultCommandGetsEveryRecordWithoutTheFieldsInItsText)
{
    // A lot that a shell would run were it put into the command.
    const QString lot = QStringLiteral("L-7 $(touch injected)");
    const QString project = writeProject();
    const QStringList links = cyclingSim(QStringLiteral("LINE-A")) + cyclingSim(QStringLiteral("LINE-B"));
    const CliRun run = cli(links + QStringList{QStringLiteral("station"), project, QStringLiteral("--all"),
                                               QStringLiteral("--count"), QStringLiteral("4"), QStringLiteral("--lot"),
                                               lot, QStringLiteral("--on-result"),
                                               QStringLiteral("cat > \"rec-$VKR_CHIP_NUMBER.json\"; "
                                                              "printf %s \"$VKR_MAC|$VKR_LOT\" > \"env-$VKR_CHIP_NUMBER.txt\"")}
                           + madeRecord());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("injected"))));

    const std::vector<ProductionRecord> kept = records();
    ASSERT_EQ(kept.size(), 4u);
    std::set<std::string> recorded;
    for (const ProductionRecord &r : kept)
        recorded.insert(spacedHex(r.mac).toStdString());
    std::set<std::string> hooked;
    QDirIterator files(dir_.path(), {QStringLiteral("rec-*.json")}, QDir::Files);
    while (files.hasNext()) {
        const QString name = files.next();
        const std::vector<Json> lines = jsonLines(name);
        ASSERT_EQ(lines.size(), 1u) << name.toStdString();
        const Json &r = lines.front();
        EXPECT_EQ(r["result"], "passed");
        EXPECT_EQ(r["lot"], lot.toStdString());
        hooked.insert(r["mac"].get<std::string>());
        QFile env(QString(name).replace(QStringLiteral("rec-"), QStringLiteral("env-")).replace(QStringLiteral(".json"), QStringLiteral(".txt")));
        ASSERT_TRUE(env.open(QIODevice::ReadOnly));
        EXPECT_EQ(env.readAll().toStdString(), r["mac"].get<std::string>() + "|" + lot.toStdString());
    }
    EXPECT_EQ(hooked, recorded);
}

TEST_F(StationTest, FailingRequiredResultCommandStopsItsSlotOnly)
{
    const QString project = writeProject();
    const QStringList links = cyclingSim(QStringLiteral("LINE-A")) + cyclingSim(QStringLiteral("LINE-B"));
    RunningStation station(dir_.path(), links + QStringList{QStringLiteral("station"), project, QStringLiteral("--all"),
                                                             QStringLiteral("--count"), QStringLiteral("3"),
                                                             QStringLiteral("--on-result"),
                                                             QStringLiteral("echo printer out of paper; test \"$VKR_SLOT\" != 1"),
                                                             QStringLiteral("--hook-required")});
    EXPECT_EQ(station.finish(), 4) << station.error().toStdString();
    const std::vector<Json> &events = station.events();
    EXPECT_EQ(countOf(events, "result", 1), 1);
    EXPECT_EQ(countOf(events, "hook", 1, [](const Json &e) {
                  return e["ok"] == false && e["exit_status"] == 1 && e["output"] == Json::array({"printer out of paper"});
              }),
              1);
    EXPECT_EQ(countOf(events, "slot_stopped", 1, [](const Json &e) {
                  return e["reason"].get<std::string>().find("exit status 1") != std::string::npos;
              }),
              1);
    EXPECT_EQ(countOf(events, "result", 2, passed), 2) << "the other slot fills the count";
    EXPECT_EQ(countOf(events, "hook", 2, [](const Json &e) { return e["ok"] == true; }), 2);
}

TEST_F(StationTest, SigtermStopsTheChipInProgressAndRecordsEveryChip)
{
    // At device time a chip takes long enough to be caught in its download.
    const QString project = writeProject(32768);
    const QStringList links = cyclingSim(QStringLiteral("LINE-A"), {QStringLiteral("--report-delay"), QStringLiteral("1")});
    RunningStation station(dir_.path(), links + QStringList{QStringLiteral("station"), project} + madeRecord());
    int results = 0;
    ASSERT_TRUE(station.waitFor([&](const Json &e) {
        results += is(e, "result") ? 1 : 0;
        return is(e, "progress") && results >= 1;
    }));
    EXPECT_EQ(station.finish(SIGTERM), 143) << station.error().toStdString();

    const std::vector<Json> &events = station.events();
    const int present = countOf(events, "chip_present");
    EXPECT_EQ(countOf(events, "result"), present);
    EXPECT_EQ(countOf(events, "result", -1, [](const Json &e) { return e["verdict"] == "stopped"; }), 1);
    const std::vector<ProductionRecord> kept = records();
    ASSERT_EQ(static_cast<int>(kept.size()), present);
    EXPECT_EQ(kept.back().result, ProductionRecord::Result::Stopped);
    ASSERT_FALSE(events.empty());
    EXPECT_TRUE(is(events.back(), "station_stopped"));
    EXPECT_EQ(events.back()["end"], "stopped");
}

TEST_F(StationTest, PoolUsedUpStopsEverySlotWithAStationFault)
{
    const QString project = writeProject();
    const QStringList links = cyclingSim(QStringLiteral("LINE-A")) + cyclingSim(QStringLiteral("LINE-B"));
    const QStringList line = madeRecord();
    const CliRun pool = cli(QStringList{QStringLiteral("records"), QStringLiteral("pool"), project, QStringLiteral("--next"),
                                        QStringLiteral("B0 01 02 03 06 00"), QStringLiteral("--last"),
                                        QStringLiteral("B0 01 02 03 06 02")}
                            + line);
    ASSERT_EQ(pool.status, 0) << pool.err.toStdString();
    RunningStation station(dir_.path(), links + QStringList{QStringLiteral("station"), project, QStringLiteral("--all")} + line);
    EXPECT_EQ(station.finish(), 4) << station.error().toStdString();

    const std::vector<Json> &events = station.events();
    EXPECT_EQ(countOf(events, "result", -1, passed), 3);
    EXPECT_EQ(countOf(events, "slot_stopped"), 2);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["end"], "fault");
    EXPECT_NE(events.back()["reason"].get<std::string>().find("used up"), std::string::npos) << events.back().dump();
    std::set<Bytes> used;
    for (const ProductionRecord &r : records())
        if (r.result == ProductionRecord::Result::Passed)
            used.insert(r.mac);
    EXPECT_EQ(used, (std::set<Bytes>{{0xB0, 1, 2, 3, 6, 0}, {0xB0, 1, 2, 3, 6, 1}, {0xB0, 1, 2, 3, 6, 2}}));
}

TEST_F(StationTest, DryRunShowsThePlanAndTouchesNothing)
{
    const QString project = writeProject();
    const QStringList links = cyclingSim(QStringLiteral("LINE-A")) + cyclingSim(QStringLiteral("LINE-B"));
    const QByteArray before = projectBytes();
    const struct {
        QStringList args;
        QStringList shown;
    } cases[] = {
        {{QStringLiteral("station"), project, QStringLiteral("--all")},
         {QStringLiteral("slot 1: link:"), QStringLiteral("slot 2: link:"), QStringLiteral("serial LINE-B"),
          QStringLiteral("p.json: next B0 01 02 03 04 10, B0 01 02 03 04 11")}},
        {{QStringLiteral("download"), project, QStringLiteral("--device"), QStringLiteral("LINE-B")},
         {QStringLiteral("slot 1: link:"), QStringLiteral("serial LINE-B"), QStringLiteral("p.json: next B0 01 02 03 04 10")}},
        {{QStringLiteral("download"), project, QStringLiteral("--device"), QStringLiteral("LINE-B"),
          QStringLiteral("--mac-value"), QStringLiteral("B0:01:02:03:09:09")},
         {QStringLiteral("MAC from --mac-value: B0 01 02 03 09 09")}},
    };
    for (const auto &c : cases) {
        const CliRun run = cli(links + c.args + QStringList{QStringLiteral("--verify"), QStringLiteral("--dry-run")});
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
        for (const QString &shown : c.shown + QStringList{QStringLiteral("Read back the chip and verify")})
            EXPECT_TRUE(run.out.contains(shown)) << shown.toStdString() << "\n" << run.out.toStdString();
    }
    EXPECT_EQ(projectBytes(), before);

    const QStringList line = madeRecord();
    const CliRun pool = cli(QStringList{QStringLiteral("records"), QStringLiteral("pool"), project, QStringLiteral("--next"),
                                        QStringLiteral("B0 01 02 03 05 00"), QStringLiteral("--last"),
                                        QStringLiteral("B0 01 02 03 05 FF")}
                            + line);
    ASSERT_EQ(pool.status, 0) << pool.err.toStdString();
    const QByteArray marked = projectBytes();  // the project now names its pool
    const CliRun from_pool = cli(links + cases[0].args + QStringList{QStringLiteral("--dry-run")} + line);
    ASSERT_EQ(from_pool.status, 0) << from_pool.err.toStdString();
    EXPECT_TRUE(from_pool.out.contains(QStringLiteral("MACs from the pool \"Station line\"")) && from_pool.out.contains(QStringLiteral("next B0 01 02 03 05 00")))
        << from_pool.out.toStdString();
    EXPECT_TRUE(records().empty());

    // Nothing reached the programmers or the pool: a real run starts from the pool's first value.
    const CliRun real = cli(links + QStringList{QStringLiteral("station"), project, QStringLiteral("--all"),
                                                QStringLiteral("--count"), QStringLiteral("1")}
                            + line);
    ASSERT_EQ(real.status, 0) << real.err.toStdString();
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(records().front().mac, (Bytes{0xB0, 1, 2, 3, 5, 0}));
    EXPECT_EQ(projectBytes(), marked) << "the pool gives the MACs, the project keeps its own";
}

}  // namespace
