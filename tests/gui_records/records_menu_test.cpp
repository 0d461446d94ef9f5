// The records view as the operator reaches it: from the window's menu, over
// the tool settings' database, in the window's language.
#include "records_fixture.h"

#include "gui_frame/window_fixture.h"

#include "frame/child_face_control.h"
#include "frame/face_page.h"

#include "config/tool_settings.h"

#include <QHeaderView>
#include <QMenuBar>
#include <QTableView>
#include <QtCharts/QChart>

namespace {

class RecordsMenuTest : public WindowTest {};

TEST_F(RecordsMenuTest, OpensOverTheToolSettingsAndFollowsTheLanguage)
{
    const QString database = dir.filePath(QStringLiteral("line.db"));
    QString error;
    ProductionRecord r;
    r.time = QDateTime::currentDateTimeUtc();
    r.station = QStringLiteral("east-1");
    r.programmer_serial = QStringLiteral("KS-1");
    r.result = ProductionRecord::Result::Passed;
    ASSERT_TRUE(RecordDatabase(database).create(error) && RecordDatabase(database).add(r, error)) << error.toStdString();
    tool_settings.setValue(ToolSettings::RECORD_DATABASE_KEY, database.toStdString());
    tool_settings.setValue(ToolSettings::STATION_NAME_KEY, "east-1");
    // Where the window reads them as it starts.
    ASSERT_TRUE(tool_settings.saveToFile(dir.filePath(QStringLiteral("tool.json")), &error)) << error.toStdString();
    writeSettings({{"language", 0}});
    ASSERT_TRUE(start());

    QAction *open = find("action_records_view");
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->isEnabled());
    open->trigger();
    auto *view = main->findChild<RecordsView *>(QStringLiteral("records_view"));
    ASSERT_NE(view, nullptr);
    QSignalSpy shown(view, &RecordsView::summaryShown);
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->windowTitle(), QStringLiteral("生产记录"));
    EXPECT_EQ(view->model()->rowCount(), 1);
    auto *station = view->findChild<QComboBox *>(QStringLiteral("rec_station"));
    EXPECT_EQ(station->currentText(), QStringLiteral("east-1"));
    // The chip download window is still the main window's page.
    EXPECT_TRUE(main->childFace()->chipDownloadPage()->isVisible());

    find("action_english")->trigger();
    EXPECT_EQ(view->windowTitle(), QStringLiteral("Production Records"));
    EXPECT_EQ(view->model()->headerData(RecordsModel::RESULT, Qt::Horizontal).toString(), QStringLiteral("Result"));
    EXPECT_EQ(view->model()->index(0, RecordsModel::RESULT).data().toString(), QStringLiteral("Passed"));
    EXPECT_EQ(station->itemText(0), QStringLiteral("All stations"));
    EXPECT_EQ(view->charts()->hourChart()->title(), QStringLiteral("Chips passed and failed per hour"));

    // Asked again, the same window comes to the front.
    find("action_records_view")->trigger();
    EXPECT_EQ(main->findChildren<RecordsView *>().size(), 1);
}

} // namespace
