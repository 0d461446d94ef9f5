#include "dld_window.h"

#include "chip/kestrel_control.h"
#include "kestrel/kestrel2_codes.h"
#include "fun/hex_text.h"

#include <QComboBox>
#include <QMessageBox>
#include <QTabWidget>

namespace {

class ToolTabs : public DldWindowTest {
protected:
    void SetUp() override
    {
        DldWindowTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(start());
    }
    void putProject(int number)
    {
        sim::StoredProject p;
        p.image.name = Bytes(sim::ProjectImage::NAME_SIZE, 'p');
        p.option_config = {0, 0, 0, 0};
        prog->edit([&](sim::SimState &s) { s.store.put(number, std::move(p)); });
    }
    void selectNumber(int number) { child<QComboBox>("projectNumCBox")->setCurrentIndex(number); }
    // Presses a tool button and waits until its job has ended.
    void press(const char *name)
    {
        click(name);
        ASSERT_TRUE(settle());
    }
    void type(const char *field, const QString &text)
    {
        auto *edit = child<QLineEdit>(field);
        edit->clear();
        QTest::keyClicks(edit, text);
    }
};

TEST_F(ToolTabs, DeleteProjectAsksAndOnlyYesDeletes)
{
    putProject(3);
    selectNumber(3);
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        MessageBox::setNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
        click("delProjectBt");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !MessageBox::takeAsked().empty(); }, 5000));
        ASSERT_TRUE(settle());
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
    const sim::SimState after = state();
    const sim::StoredProject *stored = after.store.find(2);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->offline_total, 25u);
    EXPECT_EQ(stored->offline_password, (Bytes{'p', 'w', '1', '2', 0, 0, 0, 0}));

    press("getOfflineBt");
    EXPECT_TRUE(logText().contains(QStringLiteral("Total times: 25")));
    EXPECT_FALSE(logText().contains(QStringLiteral("pw12")));
    EXPECT_EQ(gol->face_cfg.value<int>("off_times", -1), 25);
    EXPECT_FALSE(QString::fromStdString(gol->face_cfg.dump()).contains(QStringLiteral("pw12")));
}

TEST_F(ToolTabs, OfflineTimesFieldTakesBackWhatDoesNotFit)
{
    auto *field = child<QLineEdit>("offlineTimesLEdit");
    EXPECT_EQ(field->text(), QStringLiteral("100"));
    EXPECT_EQ(field->maxLength(), 7);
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
    emit field->editingFinished();
    EXPECT_EQ(field->text(), QStringLiteral("345"));
}

TEST_F(ToolTabs, LockUnlockAndChipInfo)
{
    press("lockChipCkBt");
    EXPECT_FALSE(state().chip_check);
    press("unlockChipCkBt");
    EXPECT_TRUE(state().chip_check);
    press("readChipInfoBt");
    EXPECT_TRUE(logLines().front().endsWith(text("rd_chip_info")));
    EXPECT_TRUE(logText().contains(QStringLiteral("Success!")));
}

TEST_F(ToolTabs, TriadDownloadFromTheLoadedFile)
{
    Bytes triad(ONCE_TRAID_CFG_SIZE);
    for (std::size_t i = 0; i < triad.size(); ++i)
        triad[i] = static_cast<std::uint8_t>(0x40 + i);
    const QString path = dir.filePath(QStringLiteral("triads.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(spacedHex(triad).toLatin1() + "\n");
    file.close();

    FileDialog::setNextFileName(path);
    click("loadTriadFileBt");
    EXPECT_EQ(child<QLineEdit>("triadFilePathLEdit")->text(), path);
    EXPECT_EQ(gol->face_cfg.value<std::string>("triad_file", ""), "triads.txt");
    EXPECT_EQ(window->getTempPathDir(), dir.path());
    press("dldTriadBt");
    const sim::SimState s = state();
    ASSERT_EQ(s.triads.triads().size(), 1u);
    EXPECT_EQ(s.triads.triads().front(), triad);
}

TEST_F(ToolTabs, TestFieldsMustParseBeforeAnythingIsSent)
{
    const Bytes data = pattern(0x20, 9);
    prog->edit([&](sim::SimState &s) { s.ext_flash.write(0x100, data); });
    const QString error = QStringLiteral("输入参数错误");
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
            EXPECT_EQ(lines, QStringList{error});
            EXPECT_TRUE(child<QPlainTextEdit>("logPEdit")->document()->toHtml().contains(QStringLiteral("#c80000")));
        }
    }
    // The good read shows the external flash's bytes.
    EXPECT_TRUE(logText().contains(spacedHex(slice(data, 0, 16)))) << logText().toStdString();
}

TEST_F(ToolTabs, BusyWorkerIgnoresOtherButtons)
{
    prog->setReportDelay(20);
    click("readChipInfoBt");
    ASSERT_TRUE(window->isBusy());
    const QString before = logText();
    click("lockChipCkBt");
    click("runCtrlBt");
    EXPECT_EQ(button("runCtrlBt")->text(), QStringLiteral("Download"));
    ASSERT_TRUE(settle());
    prog->setReportDelay(0);
    EXPECT_TRUE(state().chip_check);
    EXPECT_FALSE(logText().contains(text("set_lock")));
}

TEST_F(ToolTabs, TabChoiceIsKeptButNeverTheTestTab)
{
    auto *tabs = child<QTabWidget>("tabWidget");
    EXPECT_FALSE(tabs->isTabVisible(3));
    tabs->setCurrentIndex(2);
    EXPECT_EQ(gol->face_cfg.value<int>("fun_sel", -1), 2);
    tabs->setTabVisible(3, true);
    tabs->setCurrentIndex(3);
    EXPECT_EQ(gol->face_cfg.value<int>("fun_sel", -1), 2);
}

} // namespace
