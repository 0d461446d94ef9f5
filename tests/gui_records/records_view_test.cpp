// The records view over real databases: what it lists, how its filters,
// counts and charts follow the operator's choices, the export, the pool and
// a database that cannot be reached.
#include "records_fixture.h"

#include "support/pg_server.h"

#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableView>
#include <QTcpServer>
#include <QtCharts/QAbstractBarSeries>
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QBarSet>
#include <QtCharts/QChart>

#include "fun/html_color.h"
#include "platform/module_loader.h"

#include <set>

#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
QT_CHARTS_USE_NAMESPACE
#endif

namespace {

class RecordsViewTest : public RecordsFixture {
protected:
    // The first bar set's values and the category labels of a chart.
    static std::vector<std::vector<qreal>> bars(QChart *chart)
    {
        std::vector<std::vector<qreal>> sets;
        auto *series = qobject_cast<QAbstractBarSeries *>(chart->series().value(0));
        if (!series)
            return sets;
        for (QBarSet *set : series->barSets()) {
            std::vector<qreal> values;
            for (int i = 0; i < set->count(); ++i)
                values.push_back(set->at(i));
            sets.push_back(values);
        }
        return sets;
    }
    static QStringList categories(QChart *chart)
    {
        for (QAbstractAxis *axis : chart->axes())
            if (auto *bar = qobject_cast<QBarCategoryAxis *>(axis))
                return bar->categories();
        return {};
    }
    // Two stations: east-1 (KS-1) in the first hour, east-2 (KS-2) in the second.
    void addTwoStations() const
    {
        std::vector<ProductionRecord> records;
        for (int i = 0; i < 6; ++i)
            records.push_back(record(i, QStringLiteral("east-1"), QStringLiteral("KS-1"), Result::Passed, 2000 + 200 * i));
        records.push_back(record(6, QStringLiteral("east-1"), QStringLiteral("KS-1"), Result::Failed, 900,
                                 QStringLiteral("6. Erase the chip")));
        records.push_back(record(7, QStringLiteral("east-1"), QStringLiteral("KS-1"), Result::Failed, 900,
                                 QStringLiteral("6. Erase the chip")));
        records.push_back(record(8, QStringLiteral("east-1"), QStringLiteral("KS-1"), Result::Stopped, 300));
        for (int i = 0; i < 4; ++i)
            records.push_back(record(60 + i, QStringLiteral("east-2"), QStringLiteral("KS-2"), Result::Passed, 4000));
        records.push_back(record(64, QStringLiteral("east-2"), QStringLiteral("KS-2"), Result::Failed, 1000));
        add(records);
    }
};

TEST_F(RecordsViewTest, NewestFirstAndTheRestFetchedAsTheTableScrolls)
{
    const int count = RecordsQuery::PAGE_ROWS + 50;
    std::vector<ProductionRecord> records;
    for (int i = 0; i < count; ++i)
        records.push_back(record(i, QStringLiteral("east-1"), QStringLiteral("KS-1"), Result::Passed));
    add(records);
    open();
    RecordsModel *model = view->model();
    EXPECT_EQ(model->rowCount(), RecordsQuery::PAGE_ROWS);
    EXPECT_EQ(column(RecordsModel::TIME).front(),
              base().addSecs(qint64(count - 1) * 60).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // The last chip's MAC ends in its minute.
    EXPECT_EQ(column(RecordsModel::MAC).front(), QStringLiteral("02 38 60 00 %1 %2")
                                                     .arg((count - 1) >> 8, 2, 16, QLatin1Char('0'))
                                                     .arg((count - 1) & 0xFF, 2, 16, QLatin1Char('0'))
                                                     .toUpper());

    auto *table = widget<QTableView>("rec_table");
    table->setFocus();
    for (int page = 0; page < 3 && model->rowCount() < count; ++page) {
        QSignalSpy fetched(model, &QAbstractItemModel::rowsInserted);
        QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
        ASSERT_TRUE(fetched.wait(5000)) << "page " << page;
    }
    ASSERT_EQ(model->rowCount(), count);
    EXPECT_FALSE(model->canFetchMore({}));
    std::set<qint64> ids;
    for (int row = 0; row < count; ++row) {
        ids.insert(model->row(row).id);
        if (row > 0) {
            EXPECT_GT(model->row(row - 1).time_utc, model->row(row).time_utc) << row;
        }
    }
    EXPECT_EQ(int(ids.size()), count);
}

TEST_F(RecordsViewTest, FiltersChooseTheRecordsAndTheCountsAndChartsFollow)
{
    addTwoStations();
    // This station's records first.
    open(QStringLiteral("east-1"));
    EXPECT_EQ(widget<QComboBox>("rec_station")->currentText(), QStringLiteral("east-1"));
    EXPECT_EQ(view->model()->rowCount(), 9);
    EXPECT_EQ(label("rec_counts"), QStringLiteral("9 records: 6 passed, 2 failed, 1 stopped; yield 75.0 %"));

    chooseAndWait("rec_station", QStringLiteral("All stations"));
    EXPECT_EQ(view->model()->rowCount(), 14);
    EXPECT_EQ(label("rec_counts"), QStringLiteral("14 records: 10 passed, 3 failed, 1 stopped; yield 76.9 %"));
    RecordsChartsPane *charts = view->charts();
    const auto hour = [](int h) { return base().addSecs(h * 3600).toLocalTime().toString(QStringLiteral("HH:mm")); };
    EXPECT_EQ(categories(charts->hourChart()), (QStringList{hour(0), hour(1)}));
    EXPECT_EQ(bars(charts->hourChart()), (std::vector<std::vector<qreal>>{{6, 4}, {2, 1}}));
    // The most frequent failure at the top of the chart.
    EXPECT_EQ(categories(charts->stepChart()),
              (QStringList{QStringLiteral("4. Download the program to chip"), QStringLiteral("6. Erase the chip")}));
    EXPECT_EQ(bars(charts->stepChart()), (std::vector<std::vector<qreal>>{{1, 2}}));
    // Seconds per passed chip: KS-1 took 2.0 .. 3.0 s, KS-2 4 s each.
    EXPECT_EQ(categories(charts->timeChart()), (QStringList{QStringLiteral("KS-1"), QStringLiteral("KS-2")}));
    EXPECT_EQ(bars(charts->timeChart()), (std::vector<std::vector<qreal>>{{2.5, 4.0}}));

    chooseAndWait("rec_result", QStringLiteral("Failed"));
    EXPECT_EQ(column(RecordsModel::RESULT), repeated(3, QStringLiteral("Failed")));
    EXPECT_EQ(label("rec_counts"), QStringLiteral("3 records: 0 passed, 3 failed, 0 stopped; yield 0.0 %"));
    EXPECT_EQ(bars(charts->hourChart()), (std::vector<std::vector<qreal>>{{0, 0}, {2, 1}}));

    chooseAndWait("rec_programmer", QStringLiteral("KS-2"));
    EXPECT_EQ(column(RecordsModel::PROGRAMMER), QStringList{QStringLiteral("KS-2")});
    EXPECT_EQ(column(RecordsModel::FAILED_STEP), QStringList{QStringLiteral("4. Download the program to chip")});
    EXPECT_EQ(categories(charts->hourChart()), QStringList{hour(1)});
}

TEST_F(RecordsViewTest, TimeRangesKeepTheRecordsInside)
{
    addTwoStations();
    // Two chips of this hour beside those of the day in the fixture.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ProductionRecord recent = record(0, QStringLiteral("east-1"), QStringLiteral("KS-1"), Result::Passed);
    recent.time = now.addSecs(-20 * 60);
    ProductionRecord older = recent;
    older.time = now.addSecs(-3 * 3600);
    add({recent, older});
    open();
    EXPECT_EQ(view->model()->rowCount(), 16);

    chooseAndWait("rec_range", QStringLiteral("Last hour"));
    EXPECT_EQ(view->model()->rowCount(), 1);
    chooseAndWait("rec_range", QStringLiteral("Last 8 hours"));
    EXPECT_EQ(view->model()->rowCount(), 2);

    // A custom range typed key by key: the fixture's second hour only.
    chooseAndWait("rec_range", QStringLiteral("Custom"));
    const auto type = [this](const char *name, const QDateTime &time) {
        auto *edit = widget<QDateTimeEdit>(name);
        ASSERT_TRUE(edit->isVisible());
        QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(4, edit->height() / 2));
        QTest::keyClick(edit, Qt::Key_Home);
        QTest::keyClicks(edit, time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
        ASSERT_EQ(edit->dateTime(), time.toLocalTime()) << edit->text().toStdString();
        QTest::keyClick(edit, Qt::Key_Return);
    };
    andWait([&] { type("rec_from", base().addSecs(3600)); });
    andWait([&] { type("rec_until", base().addSecs(2 * 3600)); });
    EXPECT_EQ(column(RecordsModel::STATION), repeated(5, QStringLiteral("east-2")));
}

TEST_F(RecordsViewTest, ExportWritesTheFilteredRecordsWithFormulasKeptAsText)
{
    add({record(0, QStringLiteral("=HYPERLINK(\"http://x\")"), QStringLiteral("KS-1"), Result::Failed),
         record(1, QStringLiteral("@east"), QStringLiteral("+KS"), Result::Failed),
         record(2, QStringLiteral("east-1"), QStringLiteral("KS-1"), Result::Passed)});
    open();
    chooseAndWait("rec_result", QStringLiteral("Failed"));
    const QString target = dir.filePath(QStringLiteral("shift.csv"));
    FileDialog::setNextFileName(target);
    QSignalSpy ended(view.get(), &RecordsView::exportEnded);
    QTest::mouseClick(widget<QPushButton>("rec_export"), Qt::LeftButton);
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(ended.front().front().toString(), QString());
    EXPECT_EQ(label("rec_note"), QStringLiteral("2 records exported to %1").arg(QDir::toNativeSeparators(target)));

    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("time_utc,station,"))) << lines[0].toStdString();
    EXPECT_FALSE(lines[0].contains(QStringLiteral("id,")));
    // Oldest first, as the command line exports.
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("2026-12-18T06:00:00.000Z,\"'=HYPERLINK(\"\"http://x\"\")\",")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2026-12-18T06:01:00.000Z,'@east,"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral(",'+KS,"))) << lines[2].toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral(",failed,4. Download the program to chip,"))) << lines[2].toStdString();

    // A folder that is not there: said in the view, nothing written.
    const QString nowhere = dir.filePath(QStringLiteral("gone/shift.csv"));
    FileDialog::setNextFileName(nowhere);
    QTest::mouseClick(widget<QPushButton>("rec_export"), Qt::LeftButton);
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_NE(ended.back().front().toString(), QString());
    EXPECT_TRUE(label("rec_note").startsWith(QStringLiteral("Export to %1 failed: ").arg(QDir::toNativeSeparators(nowhere))));
    EXPECT_FALSE(QFile::exists(nowhere));

    // Cancelled: nothing asked of the database.
    QTest::mouseClick(widget<QPushButton>("rec_export"), Qt::LeftButton);
    EXPECT_FALSE(ended.wait(200));
    EXPECT_EQ(FileDialog::takeAsked().size(), 3u);
}

TEST_F(RecordsViewTest, AMissingFileIsReportedNeverMadeAndReadOnceThere)
{
    const QString typo = dir.filePath(QStringLiteral("lien.db"));
    view = std::make_unique<RecordsView>(language, RecordsView::Source{typo, {}, {}});
    QSignalSpy failed(view.get(), &RecordsView::failureShown);
    view->show();
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_TRUE(widget<QLabel>("rec_banner")->isVisible());
    EXPECT_EQ(label("rec_banner"), QStringLiteral("The record database %1 cannot be read: there is no such file").arg(typo));
    EXPECT_FALSE(QFile::exists(typo));
    EXPECT_EQ(view->model()->rowCount(), 0);

    database = typo;
    add({record(0, QStringLiteral("east-1"), QStringLiteral("KS-1"), Result::Passed)});
    // F5 reads again, as the Refresh button does.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    andWait([&] { QTest::keyClick(view.get(), Qt::Key_F5); });
    EXPECT_FALSE(widget<QLabel>("rec_banner")->isVisible());
    EXPECT_EQ(view->model()->rowCount(), 1);
}

TEST_F(RecordsViewTest, NoDatabaseSetIsSaidAndNothingIsAsked)
{
    view = std::make_unique<RecordsView>(language, RecordsView::Source{});
    view->show();
    EXPECT_EQ(label("rec_banner"), QStringLiteral("No record database is set in the tool settings (record_database)."));
    QTest::mouseClick(widget<QPushButton>("rec_export"), Qt::LeftButton);
    EXPECT_TRUE(FileDialog::takeAsked().empty());
}

TEST_F(RecordsViewTest, WithoutTheChartsModuleTheReasonIsShownAndTheRestWorks)
{
    QTemporaryDir no_modules;
    ASSERT_TRUE(no_modules.isValid());
    module_loader::searchOnlyIn({no_modules.path()});
    const struct SearchRestored {
        ~SearchRestored() { module_loader::searchOnlyIn({}); }
    } restored;
    addTwoStations();
    open();

    EXPECT_EQ(view->charts(), nullptr);
    EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("rec_charts")), nullptr);
    const QString missing = label("rec_charts_missing");
    EXPECT_TRUE(missing.startsWith(QStringLiteral("The charts cannot be shown: "))) << missing.toStdString();
    EXPECT_TRUE(missing.contains(no_modules.path() + QStringLiteral("/vkr38xx-charts"))) << missing.toStdString();
    EXPECT_TRUE(widget<QLabel>("rec_charts_missing")->isVisible());
    EXPECT_EQ(view->model()->rowCount(), 14);
    EXPECT_EQ(label("rec_counts"), QStringLiteral("14 records: 10 passed, 3 failed, 1 stopped; yield 76.9 %"));
    chooseAndWait("rec_station", QStringLiteral("east-2"));
    EXPECT_EQ(column(RecordsModel::STATION), repeated(5, QStringLiteral("east-2")));

    ASSERT_TRUE(language.setMode(LANGUAGE_CHINESE));
    EXPECT_TRUE(label("rec_charts_missing").startsWith(QStringLiteral("无法显示图表："))) << label("rec_charts_missing").toStdString();
    EXPECT_TRUE(label("rec_charts_missing").contains(no_modules.path()));
}

TEST_F(RecordsViewTest, AServerThatDoesNotAnswerLeavesTheViewWorking)
{
    // Takes the connection and never answers it.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const QString target = QStringLiteral("postgresql://line:s3cret@127.0.0.1:%1/line7?connect_timeout=1").arg(silent.serverPort());
    view = std::make_unique<RecordsView>(language, RecordsView::Source{target, {}, {}});
    QSignalSpy failed(view.get(), &RecordsView::failureShown);
    view->show();
    ASSERT_TRUE(silent.waitForNewConnection(5000));
    EXPECT_EQ(label("rec_counts"), QStringLiteral("Reading the records ..."));
    // The window answers while its worker waits.
    choose(widget<QComboBox>("rec_result"), QStringLiteral("Passed"));
    EXPECT_TRUE(failed.isEmpty());
    ASSERT_TRUE(failed.wait(10000));
    const QString banner = label("rec_banner");
    EXPECT_TRUE(banner.startsWith(QStringLiteral("The record database postgresql://line:***@127.0.0.1:"))) << banner.toStdString();
    EXPECT_FALSE(banner.contains(QStringLiteral("s3cret")));
}

TEST_F(RecordsViewTest, ALinesServerIsReadAsAFileIs)
{
    QString error;
    const auto server = PgServer::start(error, PgServer::Auth::Trust);
    ASSERT_TRUE(server) << error.toStdString();
    ASSERT_TRUE(server->createDatabase(QStringLiteral("line7"), error)) << error.toStdString();
    database = server->url(QStringLiteral("line7"));
    addTwoStations();
    open();
    EXPECT_EQ(view->model()->rowCount(), 14);
    EXPECT_EQ(label("rec_counts"), QStringLiteral("14 records: 10 passed, 3 failed, 1 stopped; yield 76.9 %"));
    EXPECT_EQ(bars(view->charts()->hourChart()), (std::vector<std::vector<qreal>>{{6, 4}, {2, 1}}));
    EXPECT_EQ(bars(view->charts()->timeChart()), (std::vector<std::vector<qreal>>{{2.5, 4.0}}));
    chooseAndWait("rec_station", QStringLiteral("east-2"));
    EXPECT_EQ(column(RecordsModel::STATION), repeated(5, QStringLiteral("east-2")));
}

TEST_F(RecordsViewTest, ThePoolOfTheProjectShowsWhatRemainsAndWarnsWhenLow)
{
    add({record(0, QStringLiteral("east-1"), QStringLiteral("KS-1"), Result::Passed)});
    const RecordDatabase db(database);
    QString error;
    ASSERT_TRUE(db.setPool({QStringLiteral("Line 7"), {0x02, 0x38, 0x60, 0x00, 0x10, 0x00},
                            {0x02, 0x38, 0x60, 0x00, 0x10, 0x03}, 4, 5, 1, 3},
                           error))
        << error.toStdString();
    open({}, QStringLiteral("Line 7"));
    EXPECT_EQ(label("rec_pool"), QStringLiteral("MAC pool \"Line 7\": 4 remaining (next 02 38 60 00 10 00, last 02 38 60 00 "
                                                "10 03); 0 issued, 0 given back, 0 reserved with the outcome unknown"));
    const auto take = [&] {
        ASSERT_EQ(db.takeIdentity(QStringLiteral("Line 7"), QStringLiteral("east-1")).status,
                  RecordDatabase::TakeStatus::Taken);
    };
    take();
    take();
    andWait([&] { QTest::mouseClick(widget<QPushButton>("rec_refresh"), Qt::LeftButton); });
    EXPECT_EQ(label("rec_pool"), QStringLiteral("MAC pool \"Line 7\": 2 remaining (next 02 38 60 00 10 02, last 02 38 60 00 "
                                                "10 03); 2 issued, 0 given back, 2 reserved with the outcome unknown; "
                                                "fewer than 3 remain: set the next range soon."));
    EXPECT_TRUE(widget<QLabel>("rec_pool")->text().contains(COLOR_WARN.name()));
    take();
    take();
    andWait([&] { QTest::mouseClick(widget<QPushButton>("rec_refresh"), Qt::LeftButton); });
    EXPECT_EQ(label("rec_pool"), QStringLiteral("MAC pool \"Line 7\" is used up (last 02 38 60 00 10 03)"));

    view.reset();
    open({}, QStringLiteral("Line 8"));
    EXPECT_EQ(label("rec_pool"), QStringLiteral("The project \"Line 8\" has no MAC pool"));
}

TEST_F(RecordsViewTest, TheLotTypedChoosesItsRecords)
{
    std::vector<ProductionRecord> records;
    for (int i = 0; i < 6; ++i) {
        ProductionRecord r = record(i, QStringLiteral("east-1"), QStringLiteral("KS-1"), Result::Passed);
        r.lot = i < 4 ? QStringLiteral("WO-42") : QStringLiteral("WO-43");
        records.push_back(r);
    }
    add(records);
    open();
    auto *lot = widget<QLineEdit>("rec_lot");
    ASSERT_TRUE(lot->isVisible());
    EXPECT_FALSE(widget<QTableView>("rec_table")->isColumnHidden(RecordsModel::LOT));
    QTest::mouseClick(lot, Qt::LeftButton);
    QTest::keyClicks(lot, QStringLiteral("WO-42"));
    andWait([&] { QTest::keyClick(lot, Qt::Key_Return); });
    EXPECT_EQ(column(RecordsModel::LOT), repeated(4, QStringLiteral("WO-42")));
    EXPECT_EQ(label("rec_counts"), QStringLiteral("4 records: 4 passed, 0 failed, 0 stopped; yield 100.0 %"));
}

TEST_F(RecordsViewTest, RecordsOfAnOlderToolWithoutALotAreShown)
{
    add({record(0, QStringLiteral("east-1"), QStringLiteral("KS-1"), Result::Passed)});
    {
        // As a database no newer tool has written to yet.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old_tool"));
        db.setDatabaseName(database);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("ALTER TABLE production_record DROP COLUMN lot")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old_tool"));
    open();
    EXPECT_EQ(view->model()->rowCount(), 1);
    EXPECT_FALSE(widget<QLineEdit>("rec_lot")->isVisible());
    EXPECT_TRUE(widget<QTableView>("rec_table")->isColumnHidden(RecordsModel::LOT));
}

} // namespace
