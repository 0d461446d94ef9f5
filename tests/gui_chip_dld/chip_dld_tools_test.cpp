#include "dld_window.h"

#include "chip/kestrel_control.h"
#include "kestrel/kestrel2_codes.h"
#include "fun/hex_text.h"
#include "support/small_filesystem.h"

#include <QComboBox>
#include <QMessageBox>
#include <QTabWidget>

namespace {

class ToolTabs : public DldWindowTest {
protected:
    // A fatal failure inside start() would otherwise end only that helper. Passed on from SetUp,
    // it keeps the test body from running without a window.
    void SetUp() override
    {
        DldWindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(start());
    }
    // Places a project straight into the simulator's store, so a test needs no download first. The
    // name is filled to its full length and the option bytes are zero.
    void putProject(int number)
    {
        sim::StoredProject p;
        p.image.name = Bytes(sim::ProjectImage::NAME_SIZE, 'p');
        p.option_config = {0, 0, 0, 0};
        prog->edit([&](sim::SimState &s) { s.store.put(number, std::move(p)); });
    }
    // The list position doubles as the project number, since the entries run from 0 to 10.
    void selectNumber(int number) { child<QComboBox>("projectNumCBox")->setCurrentIndex(number); }
    // Presses a tool button and waits until its job has ended.
    void press(const char *name)
    {
        click(name);
        ASSERT_TRUE(settle());
    }
    // Types key by key after clearing, so the field's checks see each intermediate text as they
    // would with a user. Setting the text in one go would skip those steps.
    void type(const char *field, const QString &text)
    {
        auto *edit = child<QLineEdit>(field);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
};

// No is answered first, because the project must still be there when the second pass answers Yes.
TEST_F(ToolTabs, DeleteProjectAsksAndOnlyYesDeletes)
{
    putProject(3);
    selectNumber(3);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        MessageBox::setNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        click("delProjectBt");
        // takeAsked() hands over the recorded boxes and empties the record, so the second pass
        // waits for its own question and not for the one from the first.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !MessageBox::takeAsked().empty(); }, 5000));
        ASSERT_TRUE(settle());
        // The project is gone exactly when the answer was Yes: the comparison is false for No and
        // true for Yes.
        EXPECT_EQ(state().store.find(3) == nullptr, yes);
    }
    EXPECT_TRUE(logText().contains(QStringLiteral("Success!")));
}

TEST_F(ToolTabs, ProjectNumberEnablesSetToCurrentAndIsKept)
{
    selectNumber(0);
    EXPECT_FALSE(button("setToProjectBt")->isEnabled());
    for (int number = 1; number <= 10; ++number) {
        selectNumber(number);
        EXPECT_TRUE(button("setToProjectBt")->isEnabled()) << number;
    }
    // The loop ends on 10, so the setting holds the last number chosen.
    EXPECT_EQ(gol->face_cfg.value<int>("pj_number", -1), 10);
    putProject(4);
    selectNumber(4);
    press("setToProjectBt");
    EXPECT_EQ(state().store.current(), 4);
}

TEST_F(ToolTabs, OfflineSetAndGetUseTheFieldsButNeverShowThePassword)
{
    putProject(2);
    selectNumber(2);
    type("offlineTimesLEdit", QStringLiteral("25"));
    type("offlinePasswordLEdit", QStringLiteral("pw12"));
    EXPECT_EQ(child<QLineEdit>("offlinePasswordLEdit")->echoMode(), QLineEdit::Password);
    press("setOfflineBt");
    // The pointer returned by find() points into this copy, so the copy has to stay alive as long
    // as the pointer is used.
    const sim::SimState after = state();
    const sim::StoredProject *stored = after.store.find(2);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->offline_total, 25u);
    // The password takes eight bytes in the store; the four typed characters are followed by
    // zeros.
    EXPECT_EQ(stored->offline_password, (Bytes{'p', 'w', '1', '2', 0, 0, 0, 0}));

    press("getOfflineBt");
    EXPECT_TRUE(logText().contains(QStringLiteral("Total times: 25")));
    // The password must not turn up in the log after reading back, nor anywhere in the dumped
    // settings, although the times from the same group are kept there.
    EXPECT_FALSE(logText().contains(QStringLiteral("pw12")));
    EXPECT_EQ(gol->face_cfg.value<int>("off_times", -1), 25);
    EXPECT_FALSE(QString::fromStdString(gol->face_cfg.dump()).contains(QStringLiteral("pw12")));
}

TEST_F(ToolTabs, OfflineTimesFieldTakesBackWhatDoesNotFit)
{
    auto *field = child<QLineEdit>("offlineTimesLEdit");
    EXPECT_EQ(field->text(), QStringLiteral("100"));
    EXPECT_EQ(field->maxLength(), 7);
    // The rows depend on their order, because the stored value carries over. "99999999" loses its
    // eighth digit to the length limit, and "x" leaves the field blank while the setting keeps
    // 9999999 from the row before.
    const struct {
        const char *typed;
        const char *shown;
        int stored;
    } cases[] = {
        {"12a", "12", 12},
        {"9999999", "9999999", 9999999},
        {"99999999", "9999999", 9999999},
        {"x", "", 9999999},
        {"0", "0", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        type("offlineTimesLEdit", QString::fromLatin1(c.typed));
        EXPECT_EQ(field->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(gol->face_cfg.value<int>("off_times", -1), c.stored);
    }
    // Left empty, the field shows the last valid value again.
    type("offlineTimesLEdit", QStringLiteral("345"));
    field->clear();
    // Clearing the field from code does not emit this signal, so the test emits it as Enter or
    // leaving the field would.
    emit field->editingFinished();
    EXPECT_EQ(field->text(), QStringLiteral("345"));
}

// The lock comes first, so the unlock has something to undo: chip_check goes to false and then
// back to true.
TEST_F(ToolTabs, LockUnlockAndChipInfo)
{
    press("lockChipCkBt");
    EXPECT_FALSE(state().chip_check);
    press("unlockChipCkBt");
    EXPECT_TRUE(state().chip_check);
    press("readChipInfoBt");
    // The first log line names this job although two others ran before it, so their lines must not
    // remain at the top.
    EXPECT_TRUE(logLines().front().endsWith(text("rd_chip_info")));
    EXPECT_TRUE(logText().contains(QStringLiteral("Success!")));
}

TEST_F(ToolTabs, TriadDownloadFromTheLoadedFile)
{
    Bytes triad(ONCE_TRAID_CFG_SIZE);
    // Rising byte values make a lost or swapped byte visible in the final comparison.
    for (std::size_t i = 0; i < triad.size(); ++i)
        triad[i] = static_cast<std::uint8_t>(0x40 + i);
    const QString path = dir.filePath(QStringLiteral("triads.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(spacedHex(triad).toLatin1() + "\n");
    // Closing flushes the text to disk before the window reads it.
    file.close();

    FileDialog::setNextFileName(path);
    click("loadTriadFileBt");
    EXPECT_EQ(child<QLineEdit>("triadFilePathLEdit")->text(), path);
    // The setting keeps the bare file name while the folder is held apart from it. At start the
    // two are joined again to fill the path field.
    EXPECT_EQ(gol->face_cfg.value<std::string>("triad_file", ""), "triads.txt");
    EXPECT_EQ(window->getTempPathDir(), dir.path());
    press("dldTriadBt");
    const sim::SimState s = state();
    ASSERT_EQ(s.triads.triads().size(), 1u);
    EXPECT_EQ(s.triads.triads().front(), triad);
}

TEST_F(ToolTabs, TestFieldsMustParseBeforeAnythingIsSent)
{
    // Thirty-two bytes at 0x100 match the last row of the table, whose address "100" and size "20"
    // are both read as hex.
    const Bytes data = pattern(0x20, 9);
    prog->edit([&](sim::SimState &s) { s.ext_flash.write(0x100, data); });
    const QString error = QStringLiteral("输入参数错误");
    // Besides text that does not parse, a trigger size of 0 and a negative mode are refused. The
    // mode "25" is fine and is decimal, unlike address and size.
    const struct {
        const char *button;
        const char *addr;
        const char *size;
        const char *mode;
        bool valid;
    } cases[] = {
        {"readExtFlashBt", "zz", "20", "0", false},
        {"readExtFlashBt", "100", "", "0", false},
        {"readChipBt", "0", "10", "x", false},
        {"sendTrigerBt", "0", "0", "1", false},
        {"sendTrigerBt", "0", "10", "", false},
        {"sendTrigerBt", "0", "10", "-1", false},
        {"sendTrigerBt", "0", "10", "25", true},
        {"readExtFlashBt", "100", "20", "0", true},
    };
    // All three fields are typed anew for each row, so nothing is left from the one before. The
    // good flash read has to stay last, because the log is searched for its bytes after the loop.
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.button) + " " + c.addr + "/" + c.size + "/" + c.mode);
        type("addrLEdit", QString::fromLatin1(c.addr));
        type("sizeLEdit", QString::fromLatin1(c.size));
        type("modeLEdit", QString::fromLatin1(c.mode));
        press(c.button);
        const QStringList lines = logLines();
        if (c.valid) {
            EXPECT_FALSE(lines.contains(error));
        } else {
            // Comparing the whole log shows that the error is its sole line, so no job has logged
            // anything and no earlier row's text is left.
            EXPECT_EQ(lines, QStringList{error});
            // The plain text carries no colour, so the red of the error line is looked up in the
            // document's HTML.
            EXPECT_TRUE(child<QPlainTextEdit>("logPEdit")->document()->toHtml().contains(QStringLiteral("#c80000")));
        }
    }
    // The good read shows the external flash's bytes.
    EXPECT_TRUE(logText().contains(spacedHex(slice(data, 0, 16)))) << logText().toStdString();
}

TEST_F(ToolTabs, BusyWorkerIgnoresOtherButtons)
{
    // The delay slows the simulator's reports, so the first job is still running when the other
    // two buttons are clicked.
    prog->setReportDelay(20);
    click("readChipInfoBt");
    ASSERT_TRUE(window->isBusy());
    const QString before = logText();
    click("lockChipCkBt");
    click("runCtrlBt");
    EXPECT_EQ(button("runCtrlBt")->text(), QStringLiteral("Download"));
    ASSERT_TRUE(settle());
    prog->setReportDelay(0);
    // A lock that had slipped through would have cleared this flag, and its title would be in the
    // log.
    EXPECT_TRUE(state().chip_check);
    EXPECT_FALSE(logText().contains(text("set_lock")));
}

TEST_F(ToolTabs, TabChoiceIsKeptButNeverTheTestTab)
{
    auto *tabs = child<QTabWidget>("tabWidget");
    EXPECT_FALSE(tabs->isTabVisible(3));
    tabs->setCurrentIndex(2);
    EXPECT_EQ(gol->face_cfg.value<int>("fun_sel", -1), 2);
    // Shown directly here, without the password, to test the saving alone. Choosing the tab leaves
    // the setting at 2, so the next start does not ask for a tab that is hidden by then.
    tabs->setTabVisible(3, true);
    tabs->setCurrentIndex(3);
    EXPECT_EQ(gol->face_cfg.value<int>("fun_sel", -1), 2);
}

} // namespace

namespace {

class PhySave : public ToolTabs {
protected:
    // Waits until n message boxes have been asked in all, and returns them.
    std::vector<MessageBox::Asked> boxes(std::size_t n)
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // takeAsked() empties the record at each poll, so the boxes are gathered in a
                // member. The count therefore runs from the start of the test and not from the
                // last call.
                for (auto &box : MessageBox::takeAsked())
                    asked.push_back(std::move(box));
                return asked.size() >= n;
            },
            5000));
        // On a timeout fewer than n boxes come back, as the check above is not fatal. Callers
        // assert the size before they index the result.
        return asked;
    }
    // The expected file content: 3072 bytes of the chip's info area, starting at offset 1024.
    Bytes phy() const { return slice(state().chip.info(), 1024, 3072); }
    std::vector<MessageBox::Asked> asked;
};

TEST_F(PhySave, CancelInTheQuestionWritesNothing)
{
    MessageBox::setNextAnswer(QMessageBox::Cancel);
    click("rfChipPhyInfoButton");
    const auto shown = boxes(1);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, QStringLiteral("Save to file"));
    EXPECT_EQ(shown[0].icon, QMessageBox::Question);
    EXPECT_TRUE(shown[0].text.contains(QStringLiteral("Do you want to save to file?")));
    EXPECT_EQ(shown[0].buttons.size(), 2);
    ASSERT_TRUE(settle());
    // Cancel ends the job before a file dialog opens, although the chip has already been read by
    // then, as the log line shows.
    EXPECT_TRUE(FileDialog::takeAsked().empty());
    EXPECT_TRUE(logText().contains(text("rd_phy_info")));
}

// The first round saves under a typed name without extension and fixes the last-used folder. The
// second round looks at the name proposed in that folder.
TEST_F(PhySave, NameWithoutExtensionGetsBinAndTheNextNameIsFree)
{
    MessageBox::setNextAnswer(QMessageBox::Ok);
    FileDialog::setNextFileName(dir.filePath(QStringLiteral("phy")));
    click("rfChipPhyInfoButton");
    const auto shown = boxes(2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[1].text.contains(QStringLiteral("Save successfully!")));
    EXPECT_EQ(shown[1].icon, QMessageBox::NoIcon);

    const auto dialogs = FileDialog::takeAsked();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].kind, FileDialog::Kind::Save);
    // With no folder used yet, the proposal is a bare file name. In the second round it carries
    // the folder.
    EXPECT_EQ(dialogs[0].path, QStringLiteral("chip_phy_info.bin"));
    EXPECT_EQ(dialogs[0].filter, QStringLiteral("File (*.bin)"));

    const QString saved = dir.filePath(QStringLiteral("phy.bin"));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 3072);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), phy());
    EXPECT_EQ(DesktopCalls::takeCalls(), QStringList{QStringLiteral("reveal:") + saved});
    EXPECT_EQ(window->getTempPathDir(), dir.path());

    // The proposal in the last-used folder skips a name that is taken.
    QFile taken(dir.filePath(QStringLiteral("chip_phy_info.bin")));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.close();
    // Only the question gets an answer this time. No file name is queued, so the save dialog comes
    // back as cancelled.
    MessageBox::setNextAnswer(QMessageBox::Ok);
    click("rfChipPhyInfoButton");
    // Cancelling the save dialog ends it.
    ASSERT_EQ(boxes(3).size(), 3u);
    // The three boxes are the two of the first round and the new question. Waiting for the job's
    // end makes sure the dialog record is complete before it is read.
    ASSERT_TRUE(settle());
    const auto second = FileDialog::takeAsked();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].path, dir.filePath(QStringLiteral("chip_phy_info_1.bin")));
    EXPECT_TRUE(DesktopCalls::takeCalls().isEmpty());
}

TEST_F(PhySave, WriteFailureSaysSoAndShowsNoFile)
{
    MessageBox::setNextAnswer(QMessageBox::Ok);
    // The folder "missing" is never created, so the file cannot be opened for writing.
    FileDialog::setNextFileName(dir.filePath(QStringLiteral("missing/phy.bin")));
    click("rfChipPhyInfoButton");
    const auto shown = boxes(2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[1].text.contains(QStringLiteral("Save failed!")));
    EXPECT_EQ(shown[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(DesktopCalls::takeCalls().isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("missing/phy.bin"))));
}

// On a full disk the old file stays whole and the box says the save failed.
TEST_F(PhySave, FullDiskKeepsTheOldFile)
{
    SmallFilesystem small;
    if (!small.mounted())
        GTEST_SKIP() << small.whyNot();
    const QString target = small.path(QStringLiteral("phy.bin"));
    QFile old(target);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly) && old.write("old phy") == 7);
    old.close();
    ASSERT_TRUE(small.fill());
    MessageBox::setNextAnswer(QMessageBox::Ok);
    FileDialog::setNextFileName(target);
    click("rfChipPhyInfoButton");
    const auto shown = boxes(2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(shown[1].text.contains(QStringLiteral("Save failed!")));
    EXPECT_EQ(shown[1].icon, QMessageBox::Critical);
    EXPECT_TRUE(DesktopCalls::takeCalls().isEmpty());
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "old phy");
    EXPECT_EQ(QDir(small.path(QString())).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("filler"), QStringLiteral("phy.bin")}));
}

} // namespace

#include "chip_dld/draw_kestrel_interface.h"
#include "chip_dld/kestrel_test_dlg.h"

namespace {

class HiddenFeatures : public ToolTabs {
protected:
    // A left double click on the function tab's free area, at a time on the window's clock.
    void doubleClickFunTab(double at)
    {
        // Setting the clock replaces real waiting, so the spacing of the clicks is exact on a slow
        // machine too.
        clock_s = at;
        QWidget *tab = child<QWidget>("funTab");
        // Two pixels in from the lower left corner the click lands on the tab itself and not on
        // one of its buttons.
        QTest::mouseDClick(tab, Qt::LeftButton, {}, QPoint(2, tab->height() - 2));
    }
    // isHidden() tells whether the button itself was hidden. isVisible() would also be false
    // whenever its tab or window is not showing.
    bool selfTestShown() const { return !button("kestrelTestBt")->isHidden(); }
};

TEST_F(HiddenFeatures, ThreeQuickDoubleClicksShowTheSelfTestButton)
{
    child<QTabWidget>("tabWidget")->setCurrentIndex(1);
    EXPECT_FALSE(selfTestShown());
    doubleClickFunTab(10.0);
    doubleClickFunTab(10.4);
    EXPECT_FALSE(selfTestShown());
    // The third comes too late and starts nothing: had it started a series,
    // the second click after it would show the button.
    doubleClickFunTab(11.5);
    // The click at 11.5 comes 1.5 seconds after the first and ends the old series. A new one
    // begins at 11.6, so 11.7 is its second click and 12.5, 0.9 seconds after its start, completes
    // it.
    doubleClickFunTab(11.6);
    doubleClickFunTab(11.7);
    EXPECT_FALSE(selfTestShown());
    // The third of the new series, within one second of its first.
    doubleClickFunTab(12.5);
    EXPECT_TRUE(selfTestShown());
}

TEST_F(HiddenFeatures, RightButtonDoubleClicksUnlockNothing)
{
    // The clock stands still during the three clicks, so they are quick enough to count; the mouse
    // button is the one thing that differs from the unlocking gesture.
    child<QTabWidget>("tabWidget")->setCurrentIndex(1);
    QWidget *tab = child<QWidget>("funTab");
    for (int i = 0; i < 3; ++i)
        QTest::mouseDClick(tab, Qt::RightButton, {}, QPoint(2, tab->height() - 2));
    EXPECT_FALSE(selfTestShown());
}

TEST_F(HiddenFeatures, SelfTestButtonOpensTheSelfTestWindow)
{
    child<QTabWidget>("tabWidget")->setCurrentIndex(1);
    for (const double at : {1.0, 1.1, 1.2})
        doubleClickFunTab(at);
    ASSERT_TRUE(selfTestShown());
    click("kestrelTestBt");
    KestrelTestDlg *dlg = window->kestrelTestDlg();
    ASSERT_NE(dlg, nullptr);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->windowModality(), Qt::ApplicationModal);
    // Over the tool's window, not at the screen's corner.
    EXPECT_EQ(dlg->parentWidget(), window);
    EXPECT_LE((dlg->frameGeometry().center() - main->frameGeometry().center()).manhattanLength(), 20)
        << dlg->frameGeometry().center().x() << "," << dlg->frameGeometry().center().y();
    QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("startTestBt")), Qt::LeftButton);
    EXPECT_TRUE(window->isBusy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg->isRunning(); }, 5000));
    QCoreApplication::processEvents();
    for (int test = 0; test < DrawKestrelInterface::TestCount; ++test)
        EXPECT_EQ(dlg->drawing()->testState(test), DrawKestrelInterface::Passed) << test;
    dlg->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->kestrelTestDlg() == nullptr; }, 2000));
}

} // namespace

#include "widgets/password_dlg.h"

#include <QTabBar>

namespace {

class TestTabUnlock : public HiddenFeatures {
protected:
    QTabWidget *tabs() const { return child<QTabWidget>("tabWidget"); }
    // A middle-button double click on the tab bar, then the password typed and Enter.
    void unlockWith(const QString &password)
    {
        QTest::mouseDClick(tabs()->tabBar(), Qt::MiddleButton, {}, QPoint(10, tabs()->tabBar()->height() / 2));
        auto *dialog = window->findChild<PasswordDlg *>();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(dialog->isVisible());
        QTest::keyClicks(dialog->entry(), password);
        QTest::keyClick(dialog->entry(), Qt::Key_Return);
        // The dialog may still be open after a refused password, so it is closed here in either
        // case.
        if (dialog->isVisible())
            dialog->close();
        // Delivers pending deferred deletions now. Otherwise a closed dialog could still be found
        // as a child of the window, and the checks for null after this call would fail.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(TestTabUnlock, RightPasswordShowsAndSelectsTheTestTab)
{
    ASSERT_NO_FATAL_FAILURE(unlockWith(QStringLiteral("wrong")));
    // Taking the notices here also empties the record, so the later check for none sees only what
    // the right password caused.
    const auto notices = MessageBox::takeAsked();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].title, QStringLiteral("Input password"));
    EXPECT_FALSE(tabs()->isTabVisible(3));
    EXPECT_EQ(window->findChild<PasswordDlg *>(), nullptr);

    // A left double click opens nothing.
    QTest::mouseDClick(tabs()->tabBar(), Qt::LeftButton, {}, QPoint(10, tabs()->tabBar()->height() / 2));
    EXPECT_EQ(window->findChild<PasswordDlg *>(), nullptr);

    ASSERT_NO_FATAL_FAILURE(unlockWith(QStringLiteral("SOLVERA274")));
    EXPECT_TRUE(MessageBox::takeAsked().empty());
    EXPECT_TRUE(tabs()->isTabVisible(3));
    EXPECT_EQ(tabs()->currentIndex(), 3);
    EXPECT_EQ(tabs()->tabText(3), QStringLiteral("测试功能"));
    // Unlocked, the gesture asks nothing more.
    QTest::mouseDClick(tabs()->tabBar(), Qt::MiddleButton, {}, QPoint(10, tabs()->tabBar()->height() / 2));
    EXPECT_EQ(window->findChild<PasswordDlg *>(), nullptr);
}

TEST_F(TestTabUnlock, PasswordIsTheToolSetting)
{
    // Once the setting is changed, the password that the other test unlocks with must be refused
    // and the new one accepted.
    ASSERT_TRUE(tool_settings.setPassword(ToolSettings::PasswordKind::ToolFunctions, QStringLiteral("n3w")));
    ASSERT_NO_FATAL_FAILURE(unlockWith(QStringLiteral("SOLVERA274")));
    EXPECT_FALSE(tabs()->isTabVisible(3));
    // Discards the notice of the refused attempt; its content is checked in the test before.
    MessageBox::takeAsked();
    ASSERT_NO_FATAL_FAILURE(unlockWith(QStringLiteral("n3w")));
    EXPECT_TRUE(tabs()->isTabVisible(3));
}

} // namespace

namespace {

// Adds nothing to the base and does not start the window in SetUp, because these tests pass their
// own settings to start().
class StartAndLanguage : public DldWindowTest {};

TEST_F(StartAndLanguage, SettingsAreShownAtStart)
{
    ASSERT_NO_FATAL_FAILURE(start({{"fun_sel", 2}, {"pj_number", 5}, {"off_times", 77}, {"triad_file", "t.txt"}}));
    EXPECT_EQ(child<QTabWidget>("tabWidget")->currentIndex(), 2);
    EXPECT_FALSE(child<QTabWidget>("tabWidget")->isTabVisible(3));
    EXPECT_EQ(child<QComboBox>("projectNumCBox")->currentText(), QStringLiteral("5"));
    EXPECT_EQ(child<QComboBox>("projectNumCBox")->count(), 11);
    EXPECT_TRUE(button("setToProjectBt")->isEnabled());
    EXPECT_EQ(child<QLineEdit>("offlineTimesLEdit")->text(), QStringLiteral("77"));
    // The setting holds just the name; the folder is put in front of it for display.
    EXPECT_EQ(child<QLineEdit>("triadFilePathLEdit")->text(), dir.filePath(QStringLiteral("t.txt")));
    EXPECT_TRUE(button("kestrelTestBt")->isHidden());
    // The times come back from the settings, but the password field starts blank, since the
    // password is not kept there.
    EXPECT_TRUE(child<QLineEdit>("offlinePasswordLEdit")->text().isEmpty());
    EXPECT_EQ(child<QLineEdit>("addrLEdit")->text(), QStringLiteral("0"));
    EXPECT_EQ(child<QLineEdit>("sizeLEdit")->text(), QStringLiteral("100"));
    EXPECT_EQ(child<QComboBox>("outVddCBox")->currentText(), QStringLiteral("2.6V"));
    EXPECT_EQ(progress(), 0);
}

TEST_F(StartAndLanguage, LanguageSwitchSetsEveryCaptionAgain)
{
    ASSERT_NO_FATAL_FAILURE(start());
    auto *mode = child<QComboBox>("cfgModeCBox");
    EXPECT_EQ(mode->itemText(0), QStringLiteral("Customize the download configuration"));
    EXPECT_EQ(button("runCtrlBt")->text(), QStringLiteral("Download"));
    gol->language.setMode(0);
    // Changing the language mode is followed by this call, which sets the captions again.
    main->childFace()->reflashFaceView();
    EXPECT_EQ(mode->itemText(0), QStringLiteral("自定义下载配置"));
    EXPECT_EQ(mode->itemText(1), QStringLiteral("下载配置模式"));
    // Renewing the entries' texts must not move the selection, as that would switch the
    // configuration mode.
    EXPECT_EQ(mode->currentIndex(), 0);
    EXPECT_EQ(button("runCtrlBt")->text(), QStringLiteral("下载"));
    EXPECT_EQ(child<QTabWidget>("tabWidget")->tabText(1), QStringLiteral("功能"));
    EXPECT_EQ(button("delProjectBt")->text(), QStringLiteral("删除项目"));
    // The test functions keep their fixed texts.
    EXPECT_EQ(button("readExtFlashBt")->text(), QStringLiteral("读取外挂 Flash"));
}

} // namespace
