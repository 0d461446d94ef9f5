/*
 * Opens the tree's setting dialogs through the context menus of their rows, works them with key
 * strokes and combo box choices, and checks both what is shown and what reaches the edited
 * project. Ok writes a dialog's values to edit(), while reject() leaves the project as it was.
 * Warning boxes are collected as they come up, so a test takes them after pressing Ok; one left
 * untaken would turn up in a later check. Two tests work on a filtering combo box alone, without
 * the tree.
 */
#include "tree_fixture.h"

#include "project_tree/extended_combo_box.h"
#include "project_tree/mac_setting_dlg.h"
#include "project_tree/mac_text.h"
#include "project_tree/offline_setting_dlg.h"
#include "project_tree/project_name_dlg.h"
#include "project_tree/triad_setting_dlg.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>

namespace {

class SettingDialogsTest : public TreeTest {
protected:
    // The two options are selected before the view is reset, because the tree is built from the
    // project: the MAC and triad rows that open() needs have to be there when a test starts.
    void SetUp() override
    {
        TreeTest::SetUp();
        edit().mac.setSelect(true);
        edit().triad.setSelect(true);
        control->resetProjectItemView();
    }
    // Triggers the menu entry and takes the dialog from the controller. It returns null when
    // nothing was opened or the dialog is of another type, so callers assert on the result. The
    // checks are EXPECT because an ASSERT cannot be used in a function that returns a value.
    template <typename T>
    T *open(Row kind, const char *entry)
    {
        EXPECT_TRUE(trigger(row(kind), entry));
        T *dialog = openDialog<T>();
        EXPECT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog && dialog->isVisible());
        // A missing dialog counts as NonModal here, which makes the check fail instead of reading
        // through a null pointer.
        EXPECT_EQ(dialog ? dialog->windowModality() : Qt::NonModal, Qt::ApplicationModal);
        return dialog;
    }
    // Finds a widget by object name at any depth below the dialog. A wrong name or type is
    // reported with the name, so the failing lookup can be told from the others in the test.
    template <typename W>
    W *child(QWidget *dialog, const char *name) const
    {
        W *widget = dialog->findChild<W *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void clickOk(QWidget *dialog) { child<QPushButton>(dialog, "okBt")->click(); }
    // The boxes asked since the last call, as their texts.
    QStringList askedTexts()
    {
        QStringList texts;
        // Text and informative text are joined by " | ". A box without informative text therefore
        // ends in " | ", which is why several expected strings below do.
        for (const auto &asked : MessageBox::takeAsked())
            texts << asked.text + QStringLiteral(" | ") + asked.informative;
        return texts;
    }
};

TEST_F(SettingDialogsTest, MacDataTextNormalisesAsTypedInEachFormat)
{
    struct Case {
        int format;
        int length;
        const char *typed;
        const char *shown;
        Bytes data;
    };
    // In decimal, 007 loses its leading zeros and 300 is cut to 30, as 300 does not fit a byte. In
    // hex, a value past the length is dropped, pairs are split by a blank and zz vanishes, while a
    // trailing blank stays. ASCII counts UTF-8 bytes, not characters: the accented letter takes
    // two, so with z it just fills length 3.
    const Case cases[] = {
        {MAC_DEC, 6, "007 300", "7 30", {7, 30}},
        {MAC_HEX, 2, "aa bb cc", "aa bb", {0xAA, 0xBB}},
        {MAC_HEX, 6, "0a1b  zz", "0a 1b ", {0x0A, 0x1B}},
        {MAC_HEX, 6, "01 02 ", "01 02 ", {1, 2}},
        {MAC_ASCII, 3, "abcd", "abc", {'a', 'b', 'c'}},
        {MAC_ASCII, 3, "\xC3\xA9z", "\xC3\xA9z", {0xC3, 0xA9, 'z'}},
    };
    for (const Case &c : cases) {
        auto *dialog = open<MacSettingDlg>(Row::mac_head, "set_mac");
        ASSERT_NE(dialog, nullptr);
        // The format index is the MAC_ constant itself. Format and length are set before the text,
        // since the text is judged by both.
        child<QComboBox>(dialog, "dfmtCBox")->setCurrentIndex(c.format);
        // The first entry stands for one byte, so length 6 is index 5.
        child<QComboBox>(dialog, "lenCBox")->setCurrentIndex(c.length - 1);
        auto *data = child<QPlainTextEdit>(dialog, "dataPTEdit");
        // Pasted: the rule runs once over the whole text.
        data->setPlainText(QString::fromUtf8(c.typed));
        EXPECT_EQ(data->toPlainText(), QString::fromUtf8(c.shown)) << c.typed;
        // The cursor is checked only where the text was rewritten; it must then stand at the end,
        // so that further typing goes on from there.
        if (QString::fromUtf8(c.shown) != QString::fromUtf8(c.typed)) {
            EXPECT_EQ(data->textCursor().position(), data->toPlainText().size()) << c.typed;
        }
        EXPECT_EQ(dialog->data(), c.data) << c.typed;
        // Rejecting drops the input, so each round starts from the project's own six bytes. The
        // check after the loop relies on this.
        dialog->reject();
    }
    EXPECT_EQ(edit().mac.getData(), (Bytes{0, 1, 2, 3, 4, 5}));
}

TEST_F(SettingDialogsTest, MacDataTypedKeyByKeyKeepsOneBlankBetweenValues)
{
    auto *dialog = open<MacSettingDlg>(Row::mac_head, "set_mac");
    ASSERT_NE(dialog, nullptr);
    auto *data = child<QPlainTextEdit>(dialog, "dataPTEdit");
    data->clear();
    // The second blank in a row and the g are refused as they come. A lone digit is a whole value:
    // 1 reads as 0x01 and 2 as 0x02.
    QTest::keyClicks(data, QStringLiteral("aB  1 g2"));
    EXPECT_EQ(data->toPlainText(), QStringLiteral("aB 1 2"));
    EXPECT_EQ(dialog->data(), (Bytes{0xAB, 0x01, 0x02}));
    // ASCII: a fourth character is taken back at length 3.
    child<QComboBox>(dialog, "lenCBox")->setCurrentIndex(2);
    // The bytes survive the change of format. AB 01 02 cannot be shown as plain characters, so
    // they appear as \x escapes; clearing them makes room for the three typed letters.
    child<QComboBox>(dialog, "dfmtCBox")->setCurrentIndex(MAC_ASCII);
    EXPECT_EQ(data->toPlainText(), QStringLiteral("\\xAB\\x01\\x02"));
    data->clear();
    QTest::keyClicks(data, QStringLiteral("wxyz"));
    EXPECT_EQ(data->toPlainText(), QStringLiteral("wxy"));
}

// Typing runs the text rule after each key, pasting once over the whole text. Both ways must end
// in the same bytes, whatever partial texts lie in between.
TEST_F(SettingDialogsTest, MacDataGivesTheSameBytesTypedKeyByKeyOrPasted)
{
    struct Case {
        int format;
        const char *text;
        Bytes data;
    };
    // No length is set here, so the record's six bytes are the limit, which the first case fills
    // exactly. 1000 becomes 100, because its fourth digit would pass 255. In the last case abc
    // splits into AB and 0C, zz is dropped and 7 reads as 07.
    const Case cases[] = {
        {MAC_HEX, "023860000001", {0x02, 0x38, 0x60, 0x00, 0x00, 0x01}},
        {MAC_DEC, "007 300", {7, 30}},
        {MAC_DEC, "007 300 1000", {7, 30, 100}},
        {MAC_HEX, "0a1b", {0x0A, 0x1B}},
        {MAC_HEX, "0a1b abc zz 7", {0x0A, 0x1B, 0xAB, 0x0C, 0x07}},
    };
    for (const Case &c : cases) {
        for (const bool paste : {false, true}) {
            auto *dialog = open<MacSettingDlg>(Row::mac_head, "set_mac");
            ASSERT_NE(dialog, nullptr);
            child<QComboBox>(dialog, "dfmtCBox")->setCurrentIndex(c.format);
            auto *data = child<QPlainTextEdit>(dialog, "dataPTEdit");
            data->setFocus();
            // The old text is removed by keys rather than by clear(), so the box goes through the
            // same edits as under an operator's hands.
            QTest::keyClick(data, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClick(data, Qt::Key_Delete);
            if (paste) {
                // The clipboard is filled before Ctrl+V, and the paste arrives as a single edit.
                QGuiApplication::clipboard()->setText(QString::fromLatin1(c.text));
                QTest::keyClick(data, Qt::Key_V, Qt::ControlModifier);
            } else {
                QTest::keyClicks(data, QString::fromLatin1(c.text));
            }
            EXPECT_EQ(dialog->data(), c.data) << c.text << (paste ? " pasted" : " typed");
            // What the box shows reads back as the same bytes.
            EXPECT_EQ(parseMacNumberText(data->toPlainText(), c.format, 6).data, c.data) << c.text;
            dialog->reject();
        }
    }
}

TEST_F(SettingDialogsTest, MacDataEditedInTheMiddleStaysWhereTheCursorIs)
{
    auto *dialog = open<MacSettingDlg>(Row::mac_head, "set_mac");
    ASSERT_NE(dialog, nullptr);
    auto *data = child<QPlainTextEdit>(dialog, "dataPTEdit");
    ASSERT_EQ(data->toPlainText(), QStringLiteral("00 01 02 03 04 05"));
    data->setFocus();
    QTest::keyClick(data, Qt::Key_Home);
    // Five steps from the start put the cursor right behind "00 01". Backspace then leaves "00 0"
    // and the 9 completes it to 09, with the values behind it untouched.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(data, Qt::Key_Right);
    QTest::keyClick(data, Qt::Key_Backspace);
    QTest::keyClicks(data, QStringLiteral("9"));
    EXPECT_EQ(data->toPlainText(), QStringLiteral("00 09 02 03 04 05"));
    EXPECT_EQ(dialog->data(), (Bytes{0, 9, 2, 3, 4, 5}));
    // A blank typed inside a value splits it there.
    QTest::keyClick(data, Qt::Key_Left);
    // The cursor stands between 0 and 9. The blank makes seven values out of six, so the last one,
    // 05, falls off the end.
    QTest::keyClicks(data, QStringLiteral(" "));
    EXPECT_EQ(data->toPlainText(), QStringLiteral("00 0 9 02 03 04"));
    // Joining 0 and 9 again leaves five values. The dropped 05 does not come back, so it is typed
    // anew at the end before Ok.
    QTest::keyClick(data, Qt::Key_Backspace);
    EXPECT_EQ(data->toPlainText(), QStringLiteral("00 09 02 03 04"));
    QTest::keyClick(data, Qt::Key_End);
    QTest::keyClicks(data, QStringLiteral(" 5"));
    clickOk(dialog);
    EXPECT_TRUE(askedTexts().isEmpty());
    EXPECT_EQ(edit().mac.getData(), (Bytes{0, 9, 2, 3, 4, 5}));
}

// The first Ok warns and keeps the dialog open when the text had to be changed to fit the bytes.
// The second Ok finds text and bytes in agreement and stores them.
TEST_F(SettingDialogsTest, MacOkRefusesATextThatIsNotShownAsItsBytes)
{
    struct Case {
        int format;
        int length;
        const char *typed;
        const char *shown;
        Bytes data;
    };
    // With abc the box shows "ab c", two bytes that the operator may not have meant. With 300 the
    // last digit was refused, leaving 30.
    const Case cases[] = {
        {MAC_HEX, 2, "abc", "ab c", {0xAB, 0x0C}},
        {MAC_DEC, 1, "300", "30", {30}},
    };
    for (const Case &c : cases) {
        // These rounds end with Ok, not reject(), so the second one opens on the two bytes stored
        // by the first. Format and length are therefore set anew each time.
        auto *dialog = open<MacSettingDlg>(Row::mac_head, "set_mac");
        ASSERT_NE(dialog, nullptr);
        child<QComboBox>(dialog, "dfmtCBox")->setCurrentIndex(c.format);
        child<QComboBox>(dialog, "lenCBox")->setCurrentIndex(c.length - 1);
        auto *data = child<QPlainTextEdit>(dialog, "dataPTEdit");
        data->clear();
        QTest::keyClicks(data, QString::fromLatin1(c.typed));
        clickOk(dialog);
        EXPECT_EQ(askedTexts(), QStringList{QStringLiteral("<font color=#c80000>The data are now shown as the bytes they "
                                                           "give: check them and press Ok again.</font> | ")});
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(data->toPlainText(), QString::fromLatin1(c.shown));
        clickOk(dialog);
        EXPECT_TRUE(askedTexts().isEmpty());
        EXPECT_EQ(edit().mac.getData(), c.data) << c.typed;
    }
}

TEST_F(SettingDialogsTest, MacDialogPlacesTheRecordInTheInfoAreaAndKeepsLengthAndIndicesConsistent)
{
    // The record starts out in flash at 0x20000. The dialog must show it in the INFO area at 0x100
    // with both fields locked, and Ok must store that place.
    edit().mac.setArea(FLASH_AREA);
    edit().mac.setAddr(0x20000);
    auto *dialog = open<MacSettingDlg>(Row::mac_head, "set_mac");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(child<QComboBox>(dialog, "areaCBox")->currentIndex(), INFO_AREA);
    EXPECT_FALSE(child<QComboBox>(dialog, "areaCBox")->isEnabled());
    EXPECT_EQ(child<QLineEdit>(dialog, "addrLEdit")->text(), QStringLiteral("100"));
    EXPECT_FALSE(child<QLineEdit>(dialog, "addrLEdit")->isEnabled());

    auto *length = child<QComboBox>(dialog, "lenCBox");
    auto *data = child<QPlainTextEdit>(dialog, "dataPTEdit");
    // Index 2 is a length of three and cuts the data to 00 01 02. Growing to five afterwards fills
    // up with zeros; the cut 03 and 04 are not brought back.
    length->setCurrentIndex(2);
    EXPECT_EQ(data->toPlainText(), QStringLiteral("00 01 02"));
    length->setCurrentIndex(4);
    EXPECT_EQ(data->toPlainText(), QStringLiteral("00 01 02 00 00"));
    // The end index came down with the length; a start above it snaps to it.
    auto *start = child<QComboBox>(dialog, "sidxCBox");
    // The end index stays at 2 although the length has grown to five again: shortening pulls it
    // down, lengthening does not raise it.
    auto *end = child<QComboBox>(dialog, "eidxCBox");
    EXPECT_EQ(end->currentIndex(), 2);
    child<QCheckBox>(dialog, "autoAddCBox")->setChecked(true);
    EXPECT_TRUE(start->isEnabled());
    // The pair keeps start <= end. A start of 4 above the end of 2 becomes 2; further down, an end
    // of 1 below the start of 2 becomes 2 as well.
    start->setCurrentIndex(4);
    EXPECT_EQ(start->currentIndex(), 2);
    end->setCurrentIndex(4);
    EXPECT_EQ(end->currentIndex(), 4);
    end->setCurrentIndex(1);
    EXPECT_EQ(end->currentIndex(), 2);

    auto *step = child<QLineEdit>(dialog, "stepLEdit");
    step->clear();
    // The step must fit a byte, so the last 0 of 300 is refused and 30 stays.
    QTest::keyClicks(step, QStringLiteral("300"));
    EXPECT_EQ(step->text(), QStringLiteral("30"));
    step->clear();
    // clear() does not send editingFinished, so it is sent by hand. An empty field then falls back
    // to the last valid step, 30.
    emit step->editingFinished();
    EXPECT_EQ(step->text(), QStringLiteral("30"));

    clickOk(dialog);
    EXPECT_TRUE(askedTexts().isEmpty());
    EXPECT_FALSE(dialog->isVisible());
    const Mac &mac = edit().mac;
    EXPECT_EQ(mac.getArea(), INFO_AREA);
    EXPECT_EQ(mac.getAddr(), 0x100);
    EXPECT_EQ(mac.getData(), (Bytes{0, 1, 2, 0, 0}));
    EXPECT_EQ(mac.getStep(), 30);
    EXPECT_EQ(rowText(Row::mac_len), QStringLiteral("Length: 5"));
    EXPECT_TRUE(row(Row::mac_head)->isExpanded());
}

TEST_F(SettingDialogsTest, MacOkRefusesAWrongLengthAndTestsTheWorkingCopyForConflicts)
{
    auto *dialog = open<MacSettingDlg>(Row::mac_head, "set_mac");
    ASSERT_NE(dialog, nullptr);
    auto *data = child<QPlainTextEdit>(dialog, "dataPTEdit");
    data->clear();
    // Five values against a length of six: Ok names both numbers and keeps the dialog open.
    QTest::keyClicks(data, QStringLiteral("1 2 3 4 5"));
    clickOk(dialog);
    EXPECT_EQ(askedTexts(), QStringList{QStringLiteral("<font color=#c80000>The input data does not match the length!</font> | "
                                                       "<b><font color=#ff6400 size=4>Length: 5 != 6</font></b>")});
    EXPECT_TRUE(dialog->isVisible());

    // A MAC of 32 bytes at 0x100 reaches no triad slot; one at the INFO end would.
    QTest::keyClicks(data, QStringLiteral(" 6"));
    // The project is changed directly while the dialog is open; the dialog is then rejected, so
    // the sixth value typed above is not stored.
    edit().triad.setEnable(true);
    edit().triad.setIndexSel(0, true);
    edit().mac.setEnable(true);
    dialog->reject();
    edit().mac.setAddr(0xC00);
    dialog = open<MacSettingDlg>(Row::mac_head, "set_mac");
    ASSERT_NE(dialog, nullptr);
    child<QCheckBox>(dialog, "enableCBox")->setChecked(true);
    clickOk(dialog);
    EXPECT_TRUE(askedTexts().isEmpty());  // moved to 0x100: no conflict
    EXPECT_EQ(edit().mac.getAddr(), 0x100);

    // The conflict test on the working copy: a record over slot 1.
    Mac over = edit().mac;
    // The copy covers 0xC00 to 0xC07 and the overlap starts at 0xC01, which leaves seven shared
    // bytes. The project's own record stays at 0x100, so the result can only come from the copy
    // passed in.
    over.setAddr(0xC00);
    over.setSize(8);
    const Project::TriadOverlap overlap = edit().isMacAndTriadOverlap(over);
    EXPECT_FALSE(overlap.ok);
    EXPECT_EQ(overlap.first, 0xC01);
    EXPECT_EQ(overlap.size, 7);
}

TEST_F(SettingDialogsTest, FilteringComboBoxTakesTheFirstMatchOnEnter)
{
    struct Case {
        const char *typed;
        int index;
    };
    // Entries run from 1 to 32, so an entry's index is its number less one. 0 matches inside the
    // text and finds 10 at index 9. x matches nothing and the choice stays at 5, a start value
    // that none of the matches gives.
    for (const Case c : {Case{"2", 1}, Case{"0", 9}, Case{"x", 5}, Case{"3", 2}}) {
        ExtendedComboBox box;
        for (int i = 1; i <= 32; ++i)
            box.addItem(QString::number(i));
        box.setCurrentIndex(5);
        box.show();
        box.lineEdit()->clear();
        QTest::keyClicks(box.lineEdit(), QLatin1String(c.typed));
        QTest::keyClick(box.lineEdit(), Qt::Key_Return);
        EXPECT_EQ(box.currentIndex(), c.index) << c.typed;
    }
    ExtendedComboBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("a much longer item than the box is wide")});
    box.setFixedWidth(40);
    // Opening the popup must send clicked once. The popup then widens to its longest entry while
    // the box keeps its 40 pixels.
    QSignalSpy clicked(&box, &ExtendedComboBox::clicked);
    box.show();
    box.showPopup();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(box.width(), 40);
    EXPECT_GE(box.view()->window()->width(), box.calcDropDownFitWidth());
    box.hidePopup();
}

TEST_F(SettingDialogsTest, FilteringComboBoxTakesTheFirstMatchOnEnterWithItsPopupOpen)
{
    struct Case {
        const char *typed;
        int index;
    };
    for (const Case c : {Case{"0", 9}, Case{"2", 1}, Case{"x", 5}}) {
        QWidget window;
        // The box belongs to the window and is deleted with it at the end of each round.
        auto *box = new ExtendedComboBox(&window);
        for (int i = 1; i <= 32; ++i)
            box->addItem(QString::number(i));
        box->setCurrentIndex(5);
        window.show();
        box->setFocus();
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), QLatin1String(c.typed));
        // Read after typing, since typing is what brings the popup up. It must be there for the
        // two inputs that match; for x it may be missing, and Return then goes to the line edit.
        QWidget *popup = QApplication::activePopupWidget();
        if (c.index != 5) {
            ASSERT_NE(popup, nullptr) << c.typed;
        }
        // The key goes where a person's would: to the open popup.
        QTest::keyClick(popup ? popup : box->lineEdit(), Qt::Key_Return);
        EXPECT_EQ(box->currentIndex(), c.index) << c.typed;
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << c.typed;
    }
}

TEST_F(SettingDialogsTest, TriadDialogNeedsASlotOnlyWhileEnabled)
{
    auto *dialog = open<TriadSettingDlg>(Row::triad_head, "set_triad");
    ASSERT_NE(dialog, nullptr);
    // Enabling without a slot is refused: one warning, the dialog stays open and the project's
    // triad is still off.
    child<QCheckBox>(dialog, "enableCBox")->setChecked(true);
    clickOk(dialog);
    const auto asked = MessageBox::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Set triad configuration"));
    EXPECT_EQ(asked[0].icon, QMessageBox::Warning);
    EXPECT_EQ(asked[0].text, QStringLiteral("<font color=#ff6400>Download triad item not selected!</font>"));
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(edit().triad.isEnable());

    // The check boxes count from 1, the mask and the rows from 0. Box 9 is therefore bit 8 in
    // getSel() and row 8, which turns blue.
    child<QCheckBox>(dialog, "slotCBox9")->setChecked(true);
    clickOk(dialog);
    EXPECT_TRUE(edit().triad.isEnable());
    EXPECT_EQ(edit().triad.getSel(), 1 << 8);
    EXPECT_TRUE(row(Row::triad_slot, 8)->foreground(0).color() == QColor(0, 0, 255));

    dialog = open<TriadSettingDlg>(Row::triad_head, "set_triad");
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(dialog->findChild<QLabel *>(), nullptr);
    // With the option off, an empty selection is accepted without a warning and is stored.
    child<QCheckBox>(dialog, "enableCBox")->setChecked(false);
    child<QCheckBox>(dialog, "slotCBox9")->setChecked(false);
    clickOk(dialog);
    EXPECT_TRUE(MessageBox::takeAsked().empty());
    EXPECT_FALSE(edit().triad.isEnable());
    EXPECT_FALSE(edit().triad.isSel());
}

TEST_F(SettingDialogsTest, OfflineDialogLimitsTimesAndPassword)
{
    auto *dialog = open<OfflineSettingDlg>(Row::offline_head, "set_off_dld");
    ASSERT_NE(dialog, nullptr);
    auto *times = child<QLineEdit>(dialog, "timesLEdit");
    times->clear();
    // At most seven digits are taken, so the eighth 9 is refused. Letters are refused too, and an
    // emptied field returns to the last number, 12, once editing ends.
    QTest::keyClicks(times, QStringLiteral("99999999"));
    EXPECT_EQ(times->text(), QStringLiteral("9999999"));
    times->clear();
    QTest::keyClicks(times, QStringLiteral("12a"));
    EXPECT_EQ(times->text(), QStringLiteral("12"));
    times->clear();
    emit times->editingFinished();
    EXPECT_EQ(times->text(), QStringLiteral("12"));

    auto *password = child<QLineEdit>(dialog, "passwordLEdit");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    QTest::keyClicks(password, QStringLiteral("123456789"));
    EXPECT_EQ(password->text(), QStringLiteral("12345678"));
    // Three characters of three bytes each do not fit the eight bytes stored.
    password->clear();
    // The characters go in one at a time, so each is judged by itself: two take six bytes, and the
    // third would make nine.
    for (const QChar c : QString::fromUtf8("\xE5\xAF\x86\xE7\xA0\x81\xE5\xAF\x86"))
        password->insert(QString(c));
    EXPECT_EQ(password->text(), QString::fromUtf8("\xE5\xAF\x86\xE7\xA0\x81"));

    child<QCheckBox>(dialog, "enableCBox")->setChecked(true);
    // An enabled option with an empty password is refused and the project stays unchanged. Typing
    // pw into the same open dialog makes the next Ok succeed.
    password->clear();
    clickOk(dialog);
    EXPECT_EQ(askedTexts(), QStringList{QStringLiteral(
                                "<font color=#ff6400>Offline password cannot be empty, please set the password first!</font> | ")});
    EXPECT_FALSE(edit().offline.isEnable());
    QTest::keyClicks(password, QStringLiteral("pw"));
    clickOk(dialog);
    EXPECT_TRUE(edit().offline.isEnable());
    EXPECT_EQ(edit().offline.getTimes(), 12);
    EXPECT_EQ(edit().offline.getKey(), QStringLiteral("pw"));
    // The row shows one dot for each character of the password, not the password itself.
    EXPECT_EQ(rowText(Row::offline_password), QStringLiteral("Offline password: ") + QString(2, QChar(0x25CF)));
    EXPECT_EQ(rowText(Row::offline_times), QStringLiteral("Offline times: 12"));

    // Switched off, no password is needed.
    dialog = open<OfflineSettingDlg>(Row::offline_head, "set_off_dld");
    ASSERT_NE(dialog, nullptr);
    child<QCheckBox>(dialog, "enableCBox")->setChecked(false);
    child<QLineEdit>(dialog, "passwordLEdit")->clear();
    clickOk(dialog);
    EXPECT_TRUE(MessageBox::takeAsked().empty());
    EXPECT_FALSE(edit().offline.isEnable());
    EXPECT_FALSE(edit().offline.isKey());
}

TEST_F(SettingDialogsTest, ProjectNameKeepsOnlyAllowedCharacters)
{
    auto *dialog = open<ProjectNameDlg>(Row::project, "project_edit");
    ASSERT_NE(dialog, nullptr);
    auto *name = child<QLineEdit>(dialog, "nameLEdit");
    EXPECT_EQ(name->text(), QStringLiteral("VKR38xx Project"));
    struct Case {
        const char *pasted;
        const char *kept;
    };
    // The # is dropped from the middle and the rest closes up. The long name is cut after 26
    // characters; dot, hyphen, underscore and blank are kept.
    for (const Case c : {Case{"Line#3", "Line3"}, Case{"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwxyz"},
                         Case{"a.b-c_d e", "a.b-c_d e"}}) {
        name->setText(QLatin1String(c.pasted));
        EXPECT_EQ(name->text(), QLatin1String(c.kept)) << c.pasted;
    }
    // Blanks pass while typing, so a name made of nothing else is caught at Ok.
    name->setText(QStringLiteral("   "));
    clickOk(dialog);
    EXPECT_EQ(askedTexts(), QStringList{QStringLiteral(
                                "<font color=#ff6400>The project name cannot be empty or full space!</font> | ")});
    EXPECT_TRUE(dialog->isVisible());
    // A leading blank next to other characters is allowed, and neither the stored name nor the row
    // trims it.
    name->setText(QStringLiteral(" Line 4"));
    clickOk(dialog);
    EXPECT_EQ(edit().name.getName(), QStringLiteral(" Line 4"));
    EXPECT_EQ(rowText(Row::project), QStringLiteral("[ Line 4]"));
}

} // namespace
