// The window and every dialog at 200 % display scale, in both languages:
// nothing visible lies outside the widget that holds it and no caption is
// wider than its control. The tree's switch icons answer a real click where
// they are drawn.

#include "layout_check.h"

#include "gui_chip_dld/dld_window.h"

#include "frame/about_dlg.h"
#include "frame/load_wait_dlg.h"
#include "project_tree/project_control.h"
#include "update/main_update.h"
#include "update/version_update_dlg.h"
#include "chip_dld/kestrel_test_dlg.h"
#include "widgets/password_dlg.h"
#include "widgets/window_helpers.h"

#include <QAction>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <future>
#include <memory>

namespace {

constexpr int ENGLISH = 1;
constexpr int CHINESE = 0;

class ScaleTest;

// A window of the tool and how the operator opens it (directly where that is cheap).
struct Face {
    const char *name;
    std::function<QWidget *(ScaleTest &)> open;
};

class ScaleTest : public DldWindowTest {
public:
    static std::vector<Face> faces();

protected:
    static void SetUpTestSuite()
    {
        // Before the application exists; a scale given from outside is kept.
        if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
            qputenv("QT_SCALE_FACTOR", "2");
    }

    // The window over a project that shows every kind of tree row, in a language.
    void startWith(int language)
    {
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_NO_FATAL_FAILURE(makeProject(DLD_KST_CHIP, {{0x0000, pattern(0x3000)}, {0x10000, pattern(6000)}}));
        Project &project = gol->edit_project;
        project.mac.setSelect(true);
        project.triad.setSelect(true);
        project.encrypt.setSelect(true);
        tree().resetProjectItemView();
        if (language == CHINESE)
            main->findChild<QAction *>(QStringLiteral("action_chinese"))->trigger();
        ASSERT_EQ(gol->language.getMode(), language);
        // The size the window is designed for, whatever screen the test has.
        main->resize(MainDlg::DESIGN_SIZE);
        QCoreApplication::processEvents();
    }
    QTabWidget *tabs() const { return child<QTabWidget>("tabWidget"); }
    // The test tab, behind the middle-button double click and its password.
    void unlockTestTab()
    {
        QTabBar *bar = tabs()->tabBar();
        QTest::mouseDClick(bar, Qt::MiddleButton, {}, QPoint(10, bar->height() / 2));
        auto *dialog = window->findChild<PasswordDlg *>();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->entry(), QStringLiteral("SOLVERA274"));
        QTest::keyClick(dialog->entry(), Qt::Key_Return);
        ASSERT_TRUE(tabs()->isTabVisible(3));
    }
    QWidget *selfTestWindow()
    {
        tabs()->setCurrentIndex(1);
        QWidget *tab = child<QWidget>("funTab");
        for (const double at : {1.0, 1.1, 1.2}) {
            clock_s = at;
            QTest::mouseDClick(tab, Qt::LeftButton, {}, QPoint(2, tab->height() - 2));
        }
        click("kestrelTestBt");
        return window->kestrelTestDlg();
    }

    // Runs at the end of a case that left something waiting.
    std::function<void()> cleanup;
};

class EveryFace : public ScaleTest, public ::testing::WithParamInterface<std::tuple<int, Face>> {};

std::vector<Face> ScaleTest::faces()
{
    using Row = ProjectControl::Row;
    const auto tab = [](ScaleTest &t, int index) {
        t.tabs()->setCurrentIndex(index);
        return static_cast<QWidget *>(t.main.get());
    };
    return {
        {"MainWindowKestrelTab", [tab](ScaleTest &t) { return tab(t, 0); }},
        {"MainWindowFunctionTab", [tab](ScaleTest &t) { return tab(t, 1); }},
        {"MainWindowTriadTab", [tab](ScaleTest &t) { return tab(t, 2); }},
        {"MainWindowTestTab",
         [tab](ScaleTest &t) {
             t.unlockTestTab();
             return tab(t, 3);
         }},
        {"MainWindowAtItsMinimumSize",
         [](ScaleTest &t) {
             t.main->resize(t.main->minimumSizeHint());
             return static_cast<QWidget *>(t.main.get());
         }},
        // 60 % of a 1920 x 1080 screen at 200 %, as the window opens there.
        {"MainWindowOnAFullHdScreen",
         [](ScaleTest &t) {
             t.main->setGeometry(192, 108, 576, 324);
             return static_cast<QWidget *>(t.main.get());
         }},
        {"SelfTestButtonShown",
         [](ScaleTest &t) {
             t.selfTestWindow();
             return static_cast<QWidget *>(t.main.get());
         }},
        {"SelfTestWindow", [](ScaleTest &t) { return t.selfTestWindow(); }},
        {"AboutBox",
         [](ScaleTest &t) {
             t.main->findChild<QAction *>(QStringLiteral("action_about"))->trigger();
             return static_cast<QWidget *>(t.main->findChild<AboutDlg *>());
         }},
        {"PasswordDialog",
         [](ScaleTest &t) {
             auto *dialog = new PasswordDlg(t.main.get(), t.tool_settings);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->show([] {});
             return static_cast<QWidget *>(dialog);
         }},
        {"LoadWaitDialog",
         [](ScaleTest &t) {
             // A load that lasts until the case ends, as a slow start-up's would.
             auto release = std::make_shared<std::promise<void>>();
             auto *dialog = new LoadWaitDlg(t.main.get());
             dialog->show(QStringLiteral("Loading"), [done = release->get_future().share()] {
                 done.wait();
                 return true;
             });
             t.cleanup = [release] { release->set_value(); };
             return static_cast<QWidget *>(dialog);
         }},
        {"ProgramFileDialog", [](ScaleTest &t) { return t.treeDialog(Row::program, "edit_program"); }},
        {"MacDialog", [](ScaleTest &t) { return t.treeDialog(Row::mac_head, "set_mac"); }},
        {"TriadDialog", [](ScaleTest &t) { return t.treeDialog(Row::triad_head, "set_triad"); }},
        {"OfflineDialog", [](ScaleTest &t) { return t.treeDialog(Row::offline_head, "set_off_dld"); }},
        {"ProjectNameDialog", [](ScaleTest &t) { return t.treeDialog(Row::project, "project_edit"); }},
        {"UpdateProgressWindow",
         [](ScaleTest &t) {
             t.main->sendUpdateDlgView(t.text("kst_updating"), QStringLiteral("100%"));
             QCoreApplication::processEvents();
             return t.main->findChild<QWidget *>(QStringLiteral("UpdateDlg"));
         }},
        {"VersionCheckDialog",
         [](ScaleTest &t) {
             // Asks a loopback port where nothing listens: the dialog
             // shows its texts and the failed check.
             MainUpdate::Setup setup = MainUpdate::Setup::fromWindow(*t.main);
             setup.version_address = QStringLiteral("http://127.0.0.1:1/version");
             setup.timeouts = {2000, 2000};
             auto *dialog = new versionUpdateDlg(*new MainUpdate(*t.main, setup));
             dialog->showAndCheck();
             const QString checking = dialog->megLabel()->text();
             EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->megLabel()->text() != checking; }, 5000));
             return static_cast<QWidget *>(dialog);
         }},
    };
}

TEST_P(EveryFace, FitsAtTwiceTheScale)
{
    const auto &[language, face] = GetParam();
    ASSERT_NO_FATAL_FAILURE(startWith(language));
    ASSERT_DOUBLE_EQ(main->devicePixelRatioF(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    QWidget *shown = face.open(*this);
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
    // What the operator sees once the window has settled: a new geometry
    // reaches the splitter's share a few event rounds later, more of them on
    // a busy machine. A fault that stays is reported as it stands.
    if (!QTest::qWaitFor([&] { return layoutFaults(*shown).isEmpty(); }, 3000)) {
        EXPECT_EQ(layoutFaults(*shown), QStringList());
    }

    // For review: VKR_SCALE_SHOTS=DIR keeps what the window showed.
    const QString shots = qEnvironmentVariable("VKR_SCALE_SHOTS");
    if (!shots.isEmpty())
        shown->grab().save(QStringLiteral("%1/%2_%3.png").arg(shots, QString::fromLatin1(face.name),
                                                              language == ENGLISH ? "en" : "zh"));
    if (shown != main.get())
        shown->close();
    if (cleanup)
        cleanup();
}

INSTANTIATE_TEST_SUITE_P(Faces, EveryFace,
                         ::testing::Combine(::testing::Values(ENGLISH, CHINESE), ::testing::ValuesIn(ScaleTest::faces())),
                         [](const ::testing::TestParamInfo<std::tuple<int, Face>> &info) {
                             return std::string(std::get<1>(info.param).name)
                                    + (std::get<0>(info.param) == ENGLISH ? "_en" : "_zh");
                         });

// A click on a switch row's icon, where the tree draws it, toggles the row;
// a click beside the icon does not.
TEST_F(ScaleTest, SwitchIconsAnswerWhereTheyAreDrawn)
{
    ASSERT_NO_FATAL_FAILURE(startWith(ENGLISH));
    QTreeWidget *widget = window->projectTreeWidget();
    struct Case {
        ProjectControl::Row row;
        std::function<bool()> state;
    };
    Project &project = gol->edit_project;
    const Case cases[] = {
        {ProjectControl::Row::rst, [&] { return project.rst.getEnable(); }},
        {ProjectControl::Row::erase, [&] { return project.program.er(); }},
    };
    const int percent = window_helpers::getCurrentScreenPercent();
    for (const Case &c : cases) {
        QTreeWidgetItem *item = tree().row(c.row, 0);
        ASSERT_NE(item, nullptr);
        widget->scrollToItem(item);
        const QRect row = widget->visualItemRect(item);
        // Where the item delegate paints the row's icon.
        QStyleOptionViewItem option;
        option.initFrom(widget->viewport());
        option.rect = row;
        option.features = QStyleOptionViewItem::HasDecoration | QStyleOptionViewItem::HasDisplay;
        option.icon = item->icon(0);
        option.text = item->text(0);
        option.decorationSize = widget->iconSize().isValid() ? widget->iconSize() : QSize(16, 16);
        option.font = widget->font();
        option.fontMetrics = widget->fontMetrics();
        const QRect icon_rect = widget->style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, widget);
        const int icon_left = icon_rect.left();
        int depth = 0;
        for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
            ++depth;
        // The zone the tree answers lies over the icon it draws.
        const int zone = ProjectControl::iconZoneStart(depth, percent);
        EXPECT_LT(zone, icon_rect.center().x());
        EXPECT_GT(zone + 20, icon_rect.center().x()) << "depth " << depth << ": zone at " << zone << ", icon at " << icon_left;

        const bool before = c.state();
        const QPoint icon = icon_rect.center();
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, icon);
        EXPECT_NE(c.state(), before) << "depth " << depth;
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, {}, QPoint(zone + 40, row.center().y()));
        EXPECT_NE(c.state(), before) << "a click on the text switched depth " << depth;
    }
}

} // namespace
