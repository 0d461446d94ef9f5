// The window's dialogs from the keyboard, in both languages: Tab from the
// first control reaches every control once, in reading order, and comes back
// to it; each control has a name a screen reader can read, the caption
// beside it where it has one.

#include "input_window.h"

#include "update/loopback_http_server.h"
#include "update/signed_offer.h"

#include "chip_dld/kestrel_test_dlg.h"
#include "frame/about_dlg.h"
#include "project_tree/project_control.h"
#include "update/main_update.h"
#include "update/version_update_dlg.h"
#include "widgets/password_dlg.h"

#include <QDialog>
#include <QNetworkProxy>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>

#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace {

class DialogFocusTest;

struct DialogCase {
    const char *name;
    std::function<QWidget *(DialogFocusTest &)> open;
    // Where Tab starts; none for a window without a control that takes focus.
    const char *first;
    // A control and the catalogue key of the caption it is named by.
    std::vector<std::pair<const char *, const char *>> captions;
};

void PrintTo(const DialogCase &c, std::ostream *os) { *os << c.name; }

class DialogFocusTest : public InputWindowTest, public ::testing::WithParamInterface<DialogCase> {
public:
    static std::vector<DialogCase> cases();

protected:
    // The window over a project that shows every kind of tree row, with the
    // MAC's counting on so that its index controls take focus.
    void startWithEveryRow()
    {
        ASSERT_NO_FATAL_FAILURE(startShown());
        ASSERT_NO_FATAL_FAILURE(makeProject(DLD_KST_CHIP, {{0x0000, pattern(0x3000)}}));
        Project &project = gol->edit_project;
        project.mac.setSelect(true);
        project.mac.setAdd(true);
        project.triad.setSelect(true);
        tree().resetProjectItemView();
    }
    // The test tab's password, as the middle-button double click on the tab bar asks for it.
    QWidget *passwordDialog()
    {
        QTabBar *bar = child<QTabWidget>("tabWidget")->tabBar();
        QTest::mouseDClick(bar, Qt::MiddleButton, {}, QPoint(10, bar->height() / 2));
        return window->findChild<PasswordDlg *>();
    }
    // The programmer's self-test, behind the hidden button of the functions tab.
    QWidget *selfTestWindow()
    {
        child<QTabWidget>("tabWidget")->setCurrentIndex(1);
        if (!button("kestrelTestBt")->isVisible()) {
            QWidget *tab = child<QWidget>("funTab");
            for (const double at : {1.0, 1.1, 1.2}) {
                clock_s = at;
                QTest::mouseDClick(tab, Qt::LeftButton, {}, QPoint(2, tab->height() - 2));
            }
        }
        click("kestrelTestBt");
        return window->kestrelTestDlg();
    }
    QWidget *aboutBox()
    {
        main->findChild<QAction *>(QStringLiteral("action_about"))->trigger();
        return main->findChild<AboutDlg *>();
    }
    // The manual update check against a loopback server with a newer
    // version, once its answer is shown and its buttons can be used.
    QWidget *versionCheckDialog()
    {
        if (!update) {
            QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
            server = std::make_unique<LoopbackHttpServer>();
            const PublisherKeys keys = makePublisherKeys();
            LoopbackHttpServer::Route reply;
            reply.body = signedReply(::describe("zip", QStringLiteral("tool.zip"), 9999999999),
                                     server->url(QStringLiteral("/tool.zip")), keys.secret);
            server->setRoute(QStringLiteral("/version"), reply);
            MainUpdate::Setup setup = MainUpdate::Setup::fromWindow(*main);
            setup.version_address = server->url(QStringLiteral("/version"));
            setup.public_key = keys.public_key;
            // May install, so that the update button is offered; never starts anything.
            setup.install = {dir.filePath(QStringLiteral("vkr38xx-dld")), 2, [](const QString &) { return false; },
                             [](const QString &, bool) { return false; }};
            setup.timeouts = {2000, 2000};
            update = new MainUpdate(*main, std::move(setup));
        }
        auto *dialog = new versionUpdateDlg(*update);
        dialog->showAndCheck();
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->findChild<QWidget *>(QStringLiteral("download_btn"))->isEnabled(); }, 5000));
        return dialog;
    }
    QWidget *updateProgressWindow()
    {
        main->sendUpdateDlgView(text("kst_updating"), QStringLiteral("50%"));
        QCoreApplication::processEvents();
        return main->findChild<QWidget *>(QStringLiteral("UpdateDlg"));
    }

    // Walks the dialog's focus chain and checks what the operator reaches.
    void checkFocusChain(QWidget *dialog, const DialogCase &c)
    {
        const QList<QWidget *> controls = reachable(dialog);
        if (!c.first) {
            EXPECT_EQ(controls.size(), 0);
            return;
        }
        auto *first = dialog->findChild<QWidget *>(QLatin1String(c.first));
        ASSERT_NE(first, nullptr) << c.first;
        ASSERT_NO_FATAL_FAILURE(activate(dialog));
        const QList<QWidget *> walked = tabWalk(first);
        for (QWidget *control : controls)
            EXPECT_EQ(walked.count(control), 1) << describe(control).toStdString() << " not reached";
        for (int i = 0; i < walked.size(); ++i) {
            QWidget *control = walked[i];
            EXPECT_TRUE(controls.contains(control)) << describe(control).toStdString() << " reached but not usable";
            EXPECT_FALSE(readName(control).isEmpty()) << describe(control).toStdString() << " has no name";
            if (i > 0) {
                EXPECT_TRUE(readsAfter(dialog, walked[i - 1], control))
                    << describe(walked[i - 1]).toStdString() << " then " << describe(control).toStdString();
            }
        }
        for (const auto &[control, key] : c.captions) {
            auto *named = dialog->findChild<QWidget *>(QLatin1String(control));
            ASSERT_NE(named, nullptr) << control;
            // The name given; a screen reader on Linux reads a combo box by
            // its value and takes the caption from its label.
            EXPECT_EQ(named->accessibleName(), text(key)) << control;
        }
    }

    std::unique_ptr<LoopbackHttpServer> server;
    MainUpdate *update = nullptr;
};

std::vector<DialogCase> DialogFocusTest::cases()
{
    using Row = ProjectControl::Row;
    return {
        {"ProgramFileDialog", [](DialogFocusTest &t) { return t.treeDialog(Row::program, "edit_program"); },
         "addrLEdit",
         // The path and the data view have no caption of their own: the dialog's title names them.
         {{"pathLEdit", "edit_program"}, {"hexTableView", "edit_program"}}},
        {"MacDialog", [](DialogFocusTest &t) { return t.treeDialog(Row::mac_head, "set_mac"); }, "enableCBox",
         {{"lenCBox", "len"}, {"dfmtCBox", "dfmt"}, {"dataPTEdit", "set_mac"}, {"sidxCBox", "sidx"},
          {"eidxCBox", "eidx"}, {"stepLEdit", "step"}}},
        {"TriadDialog", [](DialogFocusTest &t) { return t.treeDialog(Row::triad_head, "set_triad"); }, "enableCBox",
         {}},
        {"OfflineDialog", [](DialogFocusTest &t) { return t.treeDialog(Row::offline_head, "set_off_dld"); },
         "enableCBox", {{"timesLEdit", "off_times"}, {"passwordLEdit", "off_password"}}},
        {"ProjectNameDialog", [](DialogFocusTest &t) { return t.treeDialog(Row::project, "project_edit"); },
         "nameLEdit", {{"nameLEdit", "project_name"}}},
        {"PasswordDialog", [](DialogFocusTest &t) { return t.passwordDialog(); }, "passwordEdit", {}},
        {"SelfTestWindow", [](DialogFocusTest &t) { return t.selfTestWindow(); }, "flashCBox", {}},
        {"AboutBox", [](DialogFocusTest &t) { return t.aboutBox(); }, "okButton", {}},
        {"VersionCheckDialog", [](DialogFocusTest &t) { return t.versionCheckDialog(); }, "download_btn", {}},
        {"UpdateProgressWindow", [](DialogFocusTest &t) { return t.updateProgressWindow(); }, nullptr, {}},
    };
}

TEST_P(DialogFocusTest, TabReachesEveryControlInReadingOrderAndEachIsNamed)
{
    const DialogCase &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(startWithEveryRow());
    for (const char *language : {"action_english", "action_chinese"}) {
        SCOPED_TRACE(language);
        ASSERT_NO_FATAL_FAILURE(chooseLanguage(language));
        const QPointer<QWidget> dialog = c.open(*this);
        ASSERT_FALSE(dialog.isNull());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QCoreApplication::processEvents();
        ASSERT_NO_FATAL_FAILURE(checkFocusChain(dialog, c));
        // Gone before the language changes: the next opening builds it anew.
        dialog->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000));
    }
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DialogFocusTest, ::testing::ValuesIn(DialogFocusTest::cases()),
                         [](const ::testing::TestParamInfo<DialogCase> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
