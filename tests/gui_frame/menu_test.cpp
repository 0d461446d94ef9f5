#include "frame/about_dlg.h"
#include "frame/child_face_control.h"
#include "frame/menu_ctrl.h"
#include "window_fixture.h"
#include "widgets/password_dlg.h"

#include "language/language.h"

#include <QFontInfo>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace {

class MenuTest : public WindowTest {
protected:
    // Starts with these settings; the window's menus are then built.
    void startWith(const nlohmann::json &settings)
    {
        // The settings must be on disk before start() reads them, and the menu control exists only
        // once the window has been built.
        writeSettings(settings);
        ASSERT_TRUE(start());
        menu = main->childFace()->menuCtrl();
    }
    // The action the operator would choose: it must be enabled and reachable.
    void trigger(const QString &name)
    {
        QAction *action = find(name);
        ASSERT_NE(action, nullptr) << name.toStdString();
        // QAction::trigger() does nothing on a disabled action, so without this check a blocked
        // choice would pass silently here and fail somewhere less clear.
        ASSERT_TRUE(action->isEnabled()) << name.toStdString();
        action->trigger();
    }
    QStringList menuTitles() const
    {
        QStringList titles;
        for (QAction *action : main->menuBar()->actions())
            titles << action->text();
        return titles;
    }
    // The menus show the current choice by an icon on its action, not by a check mark.
    bool marked(const QString &name) const { return !find(name)->icon().isNull(); }

    MenuCtrl *menu = nullptr;
};

TEST_F(MenuTest, LanguageSwitchRebuildsEveryMenuOnce)
{
    startWith({{"language", 0}});
    EXPECT_EQ(menuTitles(), (QStringList{"文件", "芯片", "连接", "生产线", "帮助"}));
    EXPECT_TRUE(marked("action_chinese"));
    EXPECT_FALSE(marked("action_english"));
    const QFont bar_font = main->menuBar()->font();
    EXPECT_EQ(bar_font.family(), main->font().family());

    trigger("action_english");
    EXPECT_EQ(menuTitles(), (QStringList{"File", "Chip", "Connection", "Production Line", "Help"}));
    // The bar keeps the window's font whatever the switch re-styles.
    EXPECT_EQ(main->menuBar()->font().family(), bar_font.family());
    EXPECT_EQ(QFontInfo(main->menuBar()->font()).family(), QFontInfo(bar_font).family());
    EXPECT_EQ(gol->face_cfg.value<int>("language", -1), LANGUAGE_ENGLISH);
    EXPECT_EQ(gol->language.getMode(), LANGUAGE_ENGLISH);
    EXPECT_TRUE(find("action_cur_chip")->text().startsWith("Current Chip: "));
    EXPECT_TRUE(find("action_cur_rate")->text().startsWith("Current Rate: "));
    EXPECT_EQ(find("action_help_doc")->text(), "Viewing the Help Document");
    EXPECT_TRUE(marked("action_english"));
    EXPECT_FALSE(marked("action_chinese"));
    MessageRequest question;
    question.mode = MessageMode::YesNo;
    main->setMessageView(question);
    EXPECT_EQ(MessageBox::takeAsked().at(0).buttons, (QStringList{"Yes", "No"}));

    // Choosing the language in use again changes nothing.
    QAction *file_menu = main->menuBar()->actions().front();
    trigger("action_english");
    EXPECT_EQ(main->menuBar()->actions().front(), file_menu);
}

TEST_F(MenuTest, ChipChoiceIsStoredUnlessBlocked)
{
    startWith({{"cur_chip", "VKR386x/VKR381x 512K"}});
    const QStringList names = gol->chip.getChipNames();
    ASSERT_GE(names.size(), 2);
    // Picks an entry that is not the current chip: 1 if the current one is first in the list,
    // otherwise 0. This is why at least two names are needed, and why 1 - other below is a valid
    // index.
    const int other = names.indexOf(QStringLiteral("VKR386x/VKR381x 512K")) == 0 ? 1 : 0;

    trigger(QStringLiteral("action_chip_%1").arg(other));
    EXPECT_EQ(gol->face_cfg.value<std::string>("cur_chip", ""), names[other].toStdString());
    EXPECT_EQ(gol->chip.chip_ctrl.getName(), names[other]);
    EXPECT_EQ(find("action_cur_chip")->text(), gol->language.getStr("cur_chip") + ": " + names[other]);
    // Exactly one entry may carry the mark, so the old chip must have lost it.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(marked(QStringLiteral("action_chip_%1").arg(i)), i == other) << i;

    // A project file's project is current: the choice is blocked.
    menu->setChipEnable(false);
    EXPECT_FALSE(find<QMenu>("menu_sel_chip")->isEnabled());
    // Triggered directly because the trigger() helper insists on an enabled action, while here the
    // choice is expected to have no effect.
    find(QStringLiteral("action_chip_%1").arg(1 - other))->trigger();
    EXPECT_EQ(gol->chip.chip_ctrl.getName(), names[other]);
    EXPECT_EQ(gol->face_cfg.value<std::string>("cur_chip", ""), names[other].toStdString());
    // The current chip is still shown.
    trigger("action_cur_chip");
    const auto asked = MessageBox::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, gol->language.getStr("cur_chip"));
    EXPECT_EQ(asked[0].text, gol->chip.chip_ctrl.getChipImageStr());
    EXPECT_EQ(asked[0].buttons.size(), 1);
}

TEST_F(MenuTest, RateOutsideTheListFallsBackToEntryTwo)
{
    // 9 lies outside the list and entry 2, 1.5625 MHz, takes its place in the label, the mark and
    // the box.
    startWith({{"rate", 9}, {"language", 1}});
    EXPECT_EQ(find("action_cur_rate")->text(), "Current Rate: 1.5625 MHz");
    EXPECT_TRUE(marked("action_rate_2"));
    trigger("action_cur_rate");
    const auto asked = MessageBox::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "<b><font color=#000000 size=3>Rate</font></b><br>-------------------------------<br>"
                             "<font color=#FF0064 size=3>1.5625 MHz</font>");

    trigger("action_rate_4");
    // The index is what gets stored; the label takes its text from the list of rates.
    EXPECT_EQ(gol->face_cfg.value<int>("rate", -1), 4);
    EXPECT_EQ(find("action_cur_rate")->text(), "Current Rate: " + gol->rate.getRates()[4]);
    EXPECT_TRUE(marked("action_rate_4"));
    EXPECT_FALSE(marked("action_rate_2"));
}

TEST_F(MenuTest, FirmwareExportWritesTheVersionedNameAndOverwrites)
{
    // The second number is padded to four digits, 10 to 0010; the others are written as they are.
    EXPECT_EQ(MenuCtrl::firmwareExportName({2, 10, 3860, 3810}, "Kestrel2.1_bootloader_app.bin"),
              "KESTREL_V2.0010.3860.3810.bin");
    startWith({});
    const QString target = dir.filePath("KESTREL_V2.0010.3860.3810.bin");
    {
        // The stale file is closed by leaving this block, so "old" is on disk before the export
        // has to replace it.
        QFile stale(target);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("old");
    }
    QFile shipped(gol->res.findFile("kst_full_app"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray image = shipped.readAll();

    // The first round overwrites the stale file and the second its own output; neither may leave
    // old bytes behind.
    for (int round = 0; round < 2; ++round) {
        trigger("action_out_kst");
        QFile exported(target);
        ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
        EXPECT_EQ(exported.readAll(), image) << "round " << round;
    }
    // One call per round: the exported file is shown in its folder each time.
    EXPECT_EQ(DesktopCalls::takeCalls(), QStringList({"reveal:" + target, "reveal:" + target}));
}

TEST_F(MenuTest, GuideIsCopiedIntoTheWorkingFolderAndOpened)
{
    struct Case {
        int language;
        const char *name;
        bool open_succeeds;
        const char *call;
    };
    const Case cases[] = {
        {1, "vkr38xx download tool user's guide.pdf", true, "open:"},
        {0, "vkr38xx 烧录工具用户指南.pdf", true, "open:"},
        // Nothing opens it: the file manager shows it.
        {1, "vkr38xx download tool user's guide.pdf", false, "reveal:"},
    };
    startWith({});
    for (const Case &c : cases) {
        // The guide follows the setting as it is when the action is triggered; the menus are not
        // rebuilt between cases.
        gol->face_cfg.setConfig("language", c.language);
        const QString copy = dir.filePath(QString::fromUtf8(c.name));
        // The first and third case share a name, so an earlier copy would hide a missing one.
        QFile::remove(copy);
        DesktopCalls::setOpenSucceeds(c.open_succeeds);
        trigger("action_help_doc");
        EXPECT_TRUE(QFile::exists(copy)) << c.name;
        const QStringList calls = DesktopCalls::takeCalls();
        ASSERT_FALSE(calls.isEmpty());
        // Only the last call counts, since a failed attempt to open may come before the file
        // manager is asked.
        EXPECT_EQ(calls.back(), QString::fromLatin1(c.call) + copy);
    }
}

TEST_F(MenuTest, ExitGoesThroughTheCloseAndKeepsTheSettings)
{
    startWith({{"language", 0}});
    // Changed after the start, so finding 3 in the file shows that closing wrote the settings.
    gol->face_cfg.setConfig("rate", 3);
    trigger("action_exit");
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(readSettings()["rate"], 3);
}

TEST_F(MenuTest, AboutBoxShowsNameCopyrightAndDate)
{
    startWith({{"language", 1}});
    trigger("action_about");
    auto *about = main->findChild<AboutDlg *>();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    // Application modal: the other windows take no input while the box is open.
    EXPECT_EQ(about->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(about->windowTitle(), "About vkr38xx download tool");
    const QString text = about->textLabel()->text();
    EXPECT_TRUE(text.startsWith("<b><font color=#0000ff size=5>vkr38xx download tool V0.0.008</font></b><br><br>"))
        << text.toStdString();
    EXPECT_TRUE(text.contains(gol->language.getStr("copyright")));
    EXPECT_TRUE(text.endsWith("<br><br>Release Date: 2024-09-25 08:29:29")) << text.toStdString();
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    EXPECT_FALSE(about->logoLabel()->pixmap().isNull());
#else
    // Qt 5 also has an overload that returns a pointer; this tag selects the one returning a
    // pixmap, as Qt 6 does.
    EXPECT_FALSE(about->logoLabel()->pixmap(Qt::ReturnByValue).isNull());
#endif
    EXPECT_EQ(about->okButton()->text(), "Ok");
    about->okButton()->click();
    EXPECT_FALSE(about->isVisible());
}

// What the chip download window asks of the frame reaches the menus and the
// password dialog.
TEST_F(MenuTest, ChipDownloadWindowDrivesTheChipMenuAndAsksTheToolPassword)
{
    startWith({{"language", 1}, {"cfg_mode", 0}});
    auto *mode = main->findChild<QComboBox *>("cfgModeCBox");
    ASSERT_NE(mode, nullptr);
    // Entry 1 switches to the project file, which brings its own chip, so the chip menu is locked.
    // Going back to entry 0 must release it.
    mode->setCurrentIndex(1);
    EXPECT_FALSE(menu->chipEnabled());
    EXPECT_FALSE(find<QMenu>("menu_sel_chip")->isEnabled());
    mode->setCurrentIndex(0);
    EXPECT_TRUE(menu->chipEnabled());

    auto *tabs = main->findChild<QTabWidget *>("tabWidget");
    ASSERT_NE(tabs, nullptr);
    // The debug tab is the last one and starts hidden; its index stays valid while it is hidden.
    const int debug_tab = tabs->count() - 1;
    ASSERT_FALSE(tabs->isTabVisible(debug_tab));
    // A double click with the middle button on the tab bar is what brings up the password dialog.
    QTest::mouseDClick(tabs->tabBar(), Qt::MiddleButton);
    auto *password = main->findChild<PasswordDlg *>();
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->windowTitle(), "Please enter password");
    // The dialog's own default is not the test functions' password.
    password->entry()->setText("SOLVERA");
    QTest::keyClick(password->entry(), Qt::Key_Return);
    // A wrong entry gives one message box and leaves the tab hidden.
    EXPECT_EQ(MessageBox::takeAsked().size(), 1u);
    EXPECT_FALSE(tabs->isTabVisible(debug_tab));
    // The same dialog object takes the second attempt, so a refusal does not end it. The right
    // entry shows the tab and also makes it current.
    password->entry()->setText("SOLVERA274");
    QTest::keyClick(password->entry(), Qt::Key_Return);
    EXPECT_TRUE(tabs->isTabVisible(debug_tab));
    EXPECT_EQ(tabs->currentIndex(), debug_tab);
}

}  // namespace
