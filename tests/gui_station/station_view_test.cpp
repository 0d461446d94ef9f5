// The station view against kestrel-sim programmers that swap their chips by
// themselves: the panels follow each programmer's station, their counts are
// the line's records, and a programmer that goes away is lost in its panel
// only.
#include "station/station_panel.h"
#include "station/station_view.h"

#include "support/gui_test.h"
#include "support/test_process.h"

#include "gol.h"
#include "language/language.h"
#include "project/json_project.h"
#include "record/record_database.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <set>

namespace {

// Far more than any chip here takes.
constexpr int WAIT_MS = 20000;

// Runs a StationView against simulator processes inside a temporary directory that holds their
// sockets, the project file and the record database. SetUp() prepares the project and the
// database; a test then calls startSim() for its programmers, opens the view, and works it through
// its buttons. Simulators are numbered from 1 and panels from 0, so BENCH-2 is expected in
// panels()[1].
class StationViewTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // Remembered before the switch, because TearDown() has to leave the temporary directory
        // again.
        previous_dir = QDir::currentPath();
        QDir::setCurrent(dir.path());
        // Shared with the Gol, so the sockets startSim() adds later reach the registry the program
        // uses.
        devices = std::make_shared<HidBackendRegistry>(nullptr);
        gol = std::make_unique<Gol>(&guiApp(), devices);
        ASSERT_TRUE(gol->init_load());
        // The tests compare visible texts, so the language is fixed instead of left to the
        // settings.
        gol->language.setMode(LANGUAGE_ENGLISH);
        // Needs the Gol to be loaded already, since the project loader works on it.
        writeProject();
        QString error;
        ASSERT_TRUE(RecordDatabase(database()).create(error)) << error.toStdString();
    }
    void TearDown() override
    {
        // The view goes first, while the Gol it refers to and the simulators it talks to still
        // exist. The current directory is restored before the dir member removes the temporary
        // one.
        view.reset();
        sims.clear();
        QDir::setCurrent(previous_dir);
        GuiTest::TearDown();
    }

    QString database() const { return dir.filePath(QStringLiteral("line.db")); }
    QString projectFile() const { return dir.filePath(QStringLiteral("p.json")); }

    // One program and a MAC counted up per chip, in a JSON project file.
    void writeProject()
    {
        QFile hex(dir.filePath(QStringLiteral("app.hex")));
        ASSERT_TRUE(hex.open(QIODevice::WriteOnly));
        // One data record with the 16 bytes 00 to 0F at address 0, then the end record. The
        // checksum makes the record sum to zero: 10 + 78 (the data) + 78 is 100 in hex, whose low
        // byte is 00.
        hex.write(":10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n");
        hex.close();
        nlohmann::ordered_json file;
        file["cur_chip"] = "VKR386x/VKR381x 256K";
        // The MAC begins at B0 01 02 03 04 10 and counts in steps of 1. The tests for MACs given
        // once and for the next MAC in the file depend on this entry.
        file["project"] = {{"name", "Bench line"},
                           {"program", {{"er_full", false}, {"file", nlohmann::ordered_json::array({{0, "app.hex"}})}}},
                           {"mac", {{"select", true}, {"enable", true}, {"area", 1}, {"addr", 256}, {"len", 6},
                                    {"data", {0xB0, 1, 2, 3, 4, 0x10}}, {"add", true}, {"sidx", 4}, {"eidx", 5}, {"step", 1}}},
                           {"mode", 2}};
        QFile json(projectFile());
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(QByteArray::fromStdString(file.dump()));
        json.close();
        // Fills the project member, which the view later gets through the Source callback.
        const ProjectFileLoad load = loadProjectFile(*gol, projectFile(), project);
        ASSERT_TRUE(load.ok) << load.error.toStdString();
    }

    // A programmer that swaps its chip 50 ms after each download, at once.
    void startSim(int index)
    {
        const QString socket = dir.filePath(QStringLiteral("sim%1.sock").arg(index));
        // A simulator that was killed may leave its socket file behind. The wait below takes the
        // file's existence as the sign of readiness, so an old one would end it too early.
        QFile::remove(socket);
        auto p = std::make_unique<TestProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(KESTREL_SIM_PATH),
                 {QStringLiteral("--socket"), socket, QStringLiteral("--report-delay"), QStringLiteral("0"),
                  QStringLiteral("--time-scale"), QStringLiteral("0"), QStringLiteral("--chip-cycle"), QStringLiteral("50"),
                  QStringLiteral("--serial"), QStringLiteral("BENCH-%1").arg(index)});
        ASSERT_TRUE(p->waitForStarted(5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 5000));
        // A simulator started again under the same number uses the same socket path, which the
        // registry already has, so the link is added just the first time.
        if (sims.count(index) == 0) {
            ASSERT_TRUE(devices->addLinkSocket(socket.toStdString()));
        }
        // On a restart this replaces the old process object. It comes after the checks, so a
        // simulator that failed to start never enters the map.
        sims[index] = std::move(p);
    }
    void openView()
    {
        // The Source holds a reference to the Gol, and its callbacks capture the fixture, so both
        // must outlive the view.
        StationView::Source source{*gol, database(), QStringLiteral("bench-1"), [this] { return project; },
                                   [this] { return projectFile(); }, [] { return false; }};
        source.bench_running = [this](bool running) { bench << running; };
        // Overwritten at each call, so it ends up as the last MAC the view reported.
        source.next_mac = [this](const Mac &mac) { next_mac = mac.getData(); };
        view = std::make_unique<StationView>(std::move(source));
        QSignalSpy found(view.get(), &StationView::programmersFound);
        view->show();
        // wait() counts just a signal that arrives while it waits, so the search has to report
        // from the event loop and not from inside show(). It must also report when it finds
        // nothing, as the last test opens the view without a programmer.
        ASSERT_TRUE(found.wait(5000));
    }
    void click(const char *name) const
    {
        auto *button = view->findChild<QPushButton *>(QString::fromLatin1(name));
        // A failed ASSERT leaves this function but not the test that called it, unless the call is
        // wrapped in ASSERT_NO_FATAL_FAILURE.
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    int passedInAll() const
    {
        int sum = 0;
        for (StationPanel *panel : view->panels())
            sum += panel->passed();
        return sum;
    }
    // Stop all, then every panel's station has ended.
    void stopAll()
    {
        // A station may still be working when the click returns. Counts and records are compared
        // after this wait, when they no longer move.
        click("st_stop_all");
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::none_of(view->panels().begin(), view->panels().end(),
                                    [](StationPanel *p) { return p->running(); });
            },
            WAIT_MS));
    }
    std::vector<ProductionRecord> records() const
    {
        QString error;
        const auto list = RecordDatabase(database()).records(std::nullopt, error);
        // EXPECT, because ASSERT can't be used in a function that returns a value. A failed read
        // is reported and gives an empty list.
        EXPECT_TRUE(list) << error.toStdString();
        return list.value_or(std::vector<ProductionRecord>{});
    }
    QString state(int panel) const
    {
        // The panel must exist; the index is counted from 0 and isn't checked.
        return view->panels()[std::size_t(panel)]->findChild<QLabel *>(QStringLiteral("panel_state"))->text();
    }

    // Declared first and so destroyed last, after the members that may still have files in it.
    QTemporaryDir dir;
    QString previous_dir;
    std::shared_ptr<HidBackendRegistry> devices;
    std::unique_ptr<Gol> gol;
    Project project;
    // Keyed by the number given to startSim(). An entry stays after its process is killed, which
    // is how a restart is recognised.
    std::map<int, std::unique_ptr<TestProcess>> sims;
    // Each value bench_running was called with, in order. Three panels started and stopped
    // together should leave one true and one false, not a pair per panel.
    QList<bool> bench;
    Bytes next_mac;
    std::unique_ptr<StationView> view;
};

TEST_F(StationViewTest, ThreeProgrammersProgramNineChipsAndThePanelsCountTheRecords)
{
    for (int i = 1; i <= 3; ++i)
        ASSERT_NO_FATAL_FAILURE(startSim(i));
    ASSERT_NO_FATAL_FAILURE(openView());
    ASSERT_EQ(view->panels().size(), 3u);
    EXPECT_TRUE(view->panels()[0]->findChild<QLabel *>(QStringLiteral("panel_title"))->text().startsWith(QStringLiteral("BENCH-1")));

    click("st_start_all");
    // The nine are a sum over the panels, so 4 + 3 + 2 will do; that every panel had a share is
    // checked separately below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return passedInAll() >= 9; }, WAIT_MS)) << passedInAll();
    ASSERT_NO_FATAL_FAILURE(stopAll());

    const std::vector<ProductionRecord> list = records();
    std::map<QString, int> per_serial;
    std::set<Bytes> macs;
    for (const ProductionRecord &r : list) {
        // Counts records of every result, to be compared with the sum of the panel's three
        // counters.
        ++per_serial[r.programmer_serial];
        EXPECT_EQ(r.station, QStringLiteral("bench-1"));
        if (r.result == ProductionRecord::Result::Passed) {
            // insert() reports false in second when the MAC is already in the set. Records that
            // did not pass are left out of this rule.
            EXPECT_TRUE(macs.insert(r.mac).second) << "a MAC given twice";
        }
    }
    for (StationPanel *panel : view->panels()) {
        EXPECT_GE(panel->passed(), 1) << panel->serial().toStdString();
        // For example, 3 passed, 0 failed and 1 stopped must match 4 records with that serial. A
        // serial without records reads as 0 from the map.
        EXPECT_EQ(panel->passed() + panel->failed() + panel->stopped(), per_serial[panel->serial()])
            << panel->serial().toStdString();
        // The last chip's verdict, large.
        EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("panel_verdict"))->text(), QStringLiteral("PASS"));
    }
    // At least nine, since more chips can pass between the end of the wait and the stop.
    EXPECT_GE(int(macs.size()), 9);

    // The window's monitor rested while the bench ran, and its project goes
    // on after the last MAC the bench gave, as its file does.
    EXPECT_EQ(bench, (QList<bool>{true, false}));
    ASSERT_FALSE(next_mac.empty());
    // The set is sorted, so its last element is the highest MAC that passed.
    EXPECT_GT(next_mac, *macs.rbegin());
    QFile file(projectFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto json = nlohmann::json::parse(file.readAll().toStdString());
    // JSON holds the bytes as numbers, so both sides are compared as lists of int. This reads the
    // file on disk, so the view must have written the new MAC back.
    EXPECT_EQ(json["project"]["mac"]["data"].get<std::vector<int>>(), std::vector<int>(next_mac.begin(), next_mac.end()));
}

TEST_F(StationViewTest, AProgrammerKilledIsLostInItsPanelOnlyAndComesBack)
{
    for (int i = 1; i <= 3; ++i)
        ASSERT_NO_FATAL_FAILURE(startSim(i));
    ASSERT_NO_FATAL_FAILURE(openView());
    click("st_start_all");
    // Every station has finished a chip before one is killed, so the loss hits a bench at work.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return std::all_of(view->panels().begin(), view->panels().end(), [](StationPanel *p) { return p->passed() >= 1; });
    }, WAIT_MS));

    sims[2]->killGroup();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->panels()[1]->state() == StationPanel::State::Lost; }, WAIT_MS));
    EXPECT_EQ(state(1), QStringLiteral("Programmer lost"));
    // Starting points taken after the loss. Two further passes are asked for because the first may
    // belong to a chip already under way.
    const int first = view->panels()[0]->passed(), third = view->panels()[2]->passed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->panels()[0]->passed() >= first + 2 && view->panels()[2]->passed() >= third + 2; },
                                WAIT_MS))
        << "the other panels go on";
    EXPECT_EQ(view->panels()[1]->state(), StationPanel::State::Lost);
    EXPECT_NE(state(0), QStringLiteral("Programmer lost"));

    // No button is clicked after the restart: the panel has to find its programmer and go on by
    // itself, counting on from this figure.
    const int before = view->panels()[1]->passed();
    ASSERT_NO_FATAL_FAILURE(startSim(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->panels()[1]->passed() > before; }, WAIT_MS)) << "back on its port";
    ASSERT_NO_FATAL_FAILURE(stopAll());
}

TEST_F(StationViewTest, EachPanelStartsAndStopsAlone)
{
    for (int i = 1; i <= 2; ++i)
        ASSERT_NO_FATAL_FAILURE(startSim(i));
    ASSERT_NO_FATAL_FAILURE(openView());
    StationPanel *first = view->panels()[0];
    StationPanel *second = view->panels()[1];
    // Uses the panel's own button, not the one that starts all of them.
    QTest::mouseClick(first->startButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->passed() >= 2; }, WAIT_MS));
    // By now the first panel has passed two chips, time enough for a wrongly started second one to
    // show.
    EXPECT_EQ(second->state(), StationPanel::State::Idle);
    EXPECT_EQ(state(1), QStringLiteral("Not running"));
    EXPECT_FALSE(second->stopButton()->isEnabled());
    QTest::mouseClick(first->stopButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first->running(); }, WAIT_MS));
    EXPECT_TRUE(first->startButton()->isEnabled());
    // Compares all records in the database with the first panel's counters, so a single record
    // from the second panel would break it.
    EXPECT_EQ(int(records().size()), first->passed() + first->failed() + first->stopped());
}

TEST_F(StationViewTest, TheWindowsOwnProjectWithoutAPoolTakesNoMac)
{
    ASSERT_NO_FATAL_FAILURE(startSim(1));
    // The same project with its counting MAC, but the callback for the project file returns an
    // empty path, so there is nowhere to store the next MAC.
    view = std::make_unique<StationView>(StationView::Source{
        *gol, database(), QStringLiteral("bench-1"), [this] { return project; }, [] { return QString(); }, [] { return false; }});
    QSignalSpy found(view.get(), &StationView::programmersFound);
    view->show();
    ASSERT_TRUE(found.wait(5000));
    click("st_start_all");
    StationPanel *panel = view->panels()[0];
    // The run is expected to end by itself; nothing here clicks stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->running(); }, WAIT_MS));
    EXPECT_EQ(panel->passed(), 0);
    EXPECT_TRUE(state(0).contains(QStringLiteral("has no file to keep its next MAC in"))) << state(0).toStdString();
}

TEST_F(StationViewTest, PanelsFollowTheLanguageAndNoProgrammerIsSaid)
{
    // No simulator runs yet, so the search ends with an empty result.
    ASSERT_NO_FATAL_FAILURE(openView());
    EXPECT_TRUE(view->panels().empty());
    auto *note = view->findChild<QLabel *>(QStringLiteral("st_note"));
    EXPECT_EQ(note->text(), QStringLiteral("No programmer found"));

    ASSERT_NO_FATAL_FAILURE(startSim(1));
    // Connected before the click so that it sees this second search and not the one from
    // openView().
    QSignalSpy found(view.get(), &StationView::programmersFound);
    click("st_find");
    ASSERT_TRUE(found.wait(5000));
    ASSERT_EQ(view->panels().size(), 1u);
    EXPECT_EQ(note->text(), QString());
    EXPECT_EQ(state(0), QStringLiteral("Not running"));
    // No event loop runs between this call and the three checks after it, so the open view must
    // have changed its texts by the time setMode() returns.
    gol->language.setMode(LANGUAGE_CHINESE);
    EXPECT_EQ(view->windowTitle(), QString::fromUtf8("生产工位"));
    EXPECT_EQ(state(0), QString::fromUtf8("未运行"));
    EXPECT_EQ(view->panels()[0]->startButton()->text(), QString::fromUtf8("开始"));
    click("st_start_all");
    // Checked without a wait: the panel has to count as running as soon as the click is handled.
    ASSERT_TRUE(view->panels()[0]->running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->panels()[0]->passed() >= 1; }, WAIT_MS)) << state(0).toStdString();
    // The verdict is set after the language change, so texts made during a run must follow it as
    // well as those already on show.
    EXPECT_EQ(view->panels()[0]->findChild<QLabel *>(QStringLiteral("panel_verdict"))->text(), QString::fromUtf8("通过"));
    ASSERT_NO_FATAL_FAILURE(stopAll());
}

} // namespace
