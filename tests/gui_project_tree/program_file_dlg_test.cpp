/*
 * Drives the dialog that adds or edits a program, from the tree's menu command to the program
 * stored in the edit project. A test queues the answers for the file and message boxes, loads a
 * file through the dialog's button, presses Ok and then compares the boxes shown, the fields and
 * the project. Answers have to be queued before the click that needs them, and takeAsked empties
 * the record, so each check sees the boxes since the last take. The two helpers at the top write
 * small HEX and S-record files whose addresses the dialog can read back.
 */
#include "tree_fixture.h"

#include "project_tree/dowbload_file_dlg.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>

namespace {

// Intel HEX text of bytes at addr (below 64 KiB), 16 bytes per record.
QByteArray intelHex(std::uint16_t addr, const QByteArray &bytes)
{
    QByteArray out;
    for (int pos = 0; pos < bytes.size(); pos += 16) {
        const QByteArray chunk = bytes.mid(pos, 16);
        const int at = addr + pos;
        QByteArray record;
        // A record is the data length, the address with its high byte first, the type 00 for data,
        // and then the data. The last chunk may be shorter than 16 bytes, so the length is taken
        // from the chunk.
        record.append(char(chunk.size())).append(char(at >> 8)).append(char(at & 0xFF)).append(char(0)).append(chunk);
        int sum = 0;
        for (char c : record)
            sum += std::uint8_t(c);
        // The checksum brings the sum of the record's bytes to zero modulo 256. For sixteen 'h'
        // (0x68) at 0x1000 the sum is 0x10 + 0x10 + 0x680 = 0x6A0, so the byte is 0x60.
        record.append(char(-sum & 0xFF));
        out += ":" + record.toHex().toUpper() + "\n";
    }
    return out + ":00000001FF\n";
}

// A Motorola S-record file of bytes at addr (below 64 KiB) in one S1 record.
QByteArray sRecord(std::uint16_t addr, const QByteArray &bytes)
{
    QByteArray record;
    // The count covers the two address bytes, the data and the checksum, hence the 3. It has to
    // fit one byte, which limits the data to 252 bytes.
    record.append(char(bytes.size() + 3)).append(char(addr >> 8)).append(char(addr & 0xFF)).append(bytes);
    int sum = 0;
    for (char c : record)
        sum += std::uint8_t(c);
    // S-records use the ones' complement of the sum, where Intel HEX uses the two's complement.
    // Sixteen 'h' at 0x1000 sum to 0x13 + 0x10 + 0x680 = 0x6A3, which gives 0x5C.
    record.append(char(~sum & 0xFF));
    return "S1" + record.toHex().toUpper() + "\nS9030000FC\n";
}

// Fixture for the dialog tests. Its helpers act on the dialog as an operator would, through the
// menu, the button and the keyboard, so the dialog's own checks take part in each step.
class ProgramFileDlgTest : public TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        control->resetProjectItemView();
    }
    DowbloadFileDlg *openAdd()
    {
        // A function that returns a value cannot use the ASSERT macros, so a failure is only
        // recorded here and the caller asserts that the dialog is not null.
        EXPECT_TRUE(trigger(row(Row::programs), "add_program"));
        return openDialog<DowbloadFileDlg>();
    }
    template <typename W>
    W *child(QWidget *dialog, const char *name) const
    {
        W *widget = dialog->findChild<W *>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // Chooses a file through the Load Program button and waits for its load to be shown.
    bool load(DowbloadFileDlg *dialog, const QString &file)
    {
        // The spy has to exist before the click to catch this load's signal. wait counts a signal
        // that arrives after it is called, so the load must finish from the event loop and not
        // inside click(). The signal's first argument tells whether the load worked; a timeout
        // gives false as well.
        QSignalSpy done(dialog, &DowbloadFileDlg::loadFinished);
        FileDialog::setNextFileName(file);
        child<QPushButton>(dialog, "loadProgramBt")->click();
        return done.wait(5000) && done.front().front().toBool();
    }
    void typeAddress(DowbloadFileDlg *dialog, const QString &text)
    {
        auto *field = child<QLineEdit>(dialog, "addrLEdit");
        field->clear();
        // Keys are sent one at a time so that the field can refuse a single character, which
        // setText would not let a validator do.
        QTest::keyClicks(field, text);
    }
};

TEST_F(ProgramFileDlgTest, BuildsAProjectFromHexAndBinFiles)
{
    // Forty bytes make three records, of 16, 16 and 8 bytes, so the load also has to join records.
    const QString hex = writeFile(QStringLiteral("app.hex"), intelHex(0x1000, QByteArray(40, 'h')));
    const QString bin = writeFile(QStringLiteral("data.bin"), QByteArray(100, 'b'));

    DowbloadFileDlg *dialog = openAdd();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Add Program"));
    EXPECT_EQ(child<QLineEdit>(dialog, "addrLEdit")->text(), QStringLiteral("0"));
    // Queued before the load because a HEX file carries its own address and the question about it
    // comes up while loading.
    MessageBox::setNextAnswer(QMessageBox::Yes);
    ASSERT_TRUE(load(dialog, hex));
    auto asked = MessageBox::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].icon, QMessageBox::Question);
    EXPECT_EQ(asked[0].text, hex + QStringLiteral("<br>Program address: 0x1000"));
    EXPECT_EQ(asked[0].informative, QStringLiteral("<font color=#ff6400>Do you want to change the program address?</font>"));
    EXPECT_EQ(child<QLineEdit>(dialog, "addrLEdit")->text(), QStringLiteral("1000"));
    EXPECT_EQ(child<QLineEdit>(dialog, "pathLEdit")->text(), hex);
    // 40 bytes are 0x28, and 40 / 1024 gives 0.039 KB. The size in brackets is rounded up to one
    // whole sector of 0x1000.
    EXPECT_EQ(child<QLabel>(dialog, "sizeLabel")->text(),
              QStringLiteral("Size: <b>0x28</b> - <b>0.039</b> KB <font color=#ff6400>Sector align size</font>(<b>0x1000</b>)"));
    child<QPushButton>(dialog, "okBt")->click();
    EXPECT_TRUE(MessageBox::takeAsked().empty());
    EXPECT_FALSE(dialog->isVisible());

    // The next one is proposed behind the first, at the next sector; a BIN asks nothing.
    dialog = openAdd();
    ASSERT_NE(dialog, nullptr);
    // The first program fills 0x1000 to 0x1FFF once it is rounded up to a sector, although it
    // holds 40 bytes.
    EXPECT_EQ(child<QLineEdit>(dialog, "addrLEdit")->text(), QStringLiteral("2000"));
    // This also takes the file dialog of the HEX load out of the record, so index 0 after the next
    // load is the BIN file's dialog.
    const QStringList filters = FileDialog::takeAsked().back().filter.split(QStringLiteral(";;"));
    ASSERT_EQ(filters.size(), 5);
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("All program files ("))) << filters[0].toStdString();
    for (const char *pattern : {"*.hex", "*.bin", "*.elf", "*.s19"})
        EXPECT_TRUE(filters[0].contains(QLatin1String(pattern))) << pattern;
    ASSERT_TRUE(load(dialog, bin));
    EXPECT_TRUE(MessageBox::takeAsked().empty());
    EXPECT_EQ(FileDialog::takeAsked().at(0).path, dir.path()) << "starts beside the last program";
    child<QPushButton>(dialog, "okBt")->click();

    const auto &programs = edit().program.pg();
    ASSERT_EQ(programs.size(), 2u);
    EXPECT_EQ(programs[0].addr(), 0x1000);
    EXPECT_EQ(programs[0].data(), Bytes(40, 'h'));
    EXPECT_EQ(programs[1].addr(), 0x2000);
    EXPECT_EQ(programs[1].data(), Bytes(100, 'b'));
    EXPECT_NE(programs[1].crc32(), 0u);
    // Two program rows and the erase row.
    EXPECT_EQ(row(Row::programs)->childCount(), 3);
    // The tree shows the size rounded up to the sector: 100 bytes appear as 0x001000.
    EXPECT_EQ(rowText(Row::program, 1),
              QStringLiteral("The Program [Address: 0x002000 - Size: 0x001000] ") + bin);
}

TEST_F(ProgramFileDlgTest, AnsweringNoKeepsTheDialogAddress)
{
    // Both formats carry the address 0x1000, so each load raises the question, and the answer No
    // has something to turn down.
    const QString files[] = {writeFile(QStringLiteral("app.hex"), intelHex(0x1000, QByteArray(16, 'h'))),
                             writeFile(QStringLiteral("app.s19"), sRecord(0x1000, QByteArray(16, 'h')))};
    for (const QString &file : files) {
        // Each round starts with no programs, so the proposed address is 0 again and the count
        // after Ok is 1.
        edit().program.clear();
        control->resetProjectItemView();
        DowbloadFileDlg *dialog = openAdd();
        ASSERT_NE(dialog, nullptr);
        MessageBox::setNextAnswer(QMessageBox::No);
        ASSERT_TRUE(load(dialog, file)) << file.toStdString();
        EXPECT_EQ(MessageBox::takeAsked().size(), 1u);
        EXPECT_EQ(dialog->address(), 0);
        child<QPushButton>(dialog, "okBt")->click();
        ASSERT_EQ(edit().program.getProgramNum(), 1);
        EXPECT_EQ(edit().program.pg()[0].addr(), 0);
        EXPECT_EQ(edit().program.pg()[0].data(), Bytes(16, 'h'));
    }
}

TEST_F(ProgramFileDlgTest, OkRefusesOverlapsAndProgramsOutsideTheArea)
{
    // 0x1800 bytes at address 0 reach 0x17FF, so a program at 0x1000 starts inside them. The
    // alignment is taken from the edit project so that both round to the same sectors.
    Program first({.align = edit().program.align()});
    ASSERT_TRUE(first.loadProgramFile(writeFile(QStringLiteral("a.bin"), QByteArray(0x1800, 'a')), 0).ok);
    ASSERT_TRUE(edit().program.addProgram(first).ok);
    control->resetProjectItemView();
    const QString small = writeFile(QStringLiteral("s.bin"), QByteArray(0x100, 's'));
    const QString big = writeFile(QStringLiteral("big.bin"), QByteArray(0x3000, 'b'));

    DowbloadFileDlg *dialog = openAdd();
    ASSERT_NE(dialog, nullptr);
    // A BIN file has no address of its own, so the typed one is still in force when Ok checks for
    // overlaps.
    typeAddress(dialog, QStringLiteral("1000"));
    ASSERT_TRUE(load(dialog, small));
    child<QPushButton>(dialog, "okBt")->click();
    auto asked = MessageBox::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, QStringLiteral("Add Program"));
    EXPECT_EQ(asked[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(asked[0].text.startsWith(
        QStringLiteral("<font color=#c80000>Programs have overlapping areas!</font><br>overlap area: 0x1000 ~ ")))
        << asked[0].text.toStdString();
    EXPECT_TRUE(dialog->isVisible());

    // The 512K chip's program area ends at 0x7F000.
    typeAddress(dialog, QStringLiteral("7E000"));
    // The load itself succeeds, since the range is checked at Ok: 0x7E000 + 0x3000 = 0x81000 lies
    // past the end of the area.
    ASSERT_TRUE(load(dialog, big));
    child<QPushButton>(dialog, "okBt")->click();
    asked = MessageBox::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].text.startsWith(
        QStringLiteral("<font color=#c80000>Out of the program area allowed range!</font><br>Out of range: 0x")))
        << asked[0].text.toStdString();
    // Neither refused program was added; the one put there at the start is still alone.
    EXPECT_EQ(edit().program.getProgramNum(), 1);
    // A refusal leaves the dialog open, so the test closes it before it opens another.
    dialog->reject();

    // Without a file, Ok says that one is missing.
    dialog = openAdd();
    ASSERT_NE(dialog, nullptr);
    child<QPushButton>(dialog, "okBt")->click();
    asked = MessageBox::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].icon, QMessageBox::Critical);
    EXPECT_EQ(asked[0].text, QStringLiteral("<font color=#c80000>No program file is loaded, please load the program "
                                            "file first!</font>"));
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ProgramFileDlgTest, TheAddressStaysReadableAtTheFirstWidthAfterALoad)
{
    // 0x12345 bytes give the size label long numbers, which compete with the address field for
    // room.
    const QString file = writeFile(QStringLiteral("app.bin"), QByteArray(0x12345, 'a'));
    DowbloadFileDlg *dialog = openAdd();
    ASSERT_NE(dialog, nullptr);
    auto *field = child<QLineEdit>(dialog, "addrLEdit");
    typeAddress(dialog, QStringLiteral("F000"));
    const int before = field->width();
    ASSERT_TRUE(load(dialog, file));
    // Lets pending layout work run first; otherwise the width could be read before the new size
    // text has had its effect.
    QCoreApplication::processEvents();
    EXPECT_EQ(field->width(), before);
    // Eight hex digits have to fit, more than the five that an address in this chip's area needs.
    EXPECT_GE(field->width(), QFontMetrics(field->font()).horizontalAdvance(QStringLiteral("FFFFFFFF")));
}

TEST_F(ProgramFileDlgTest, AFileLargerThanAnyFlashIsRefusedWithTheLimit)
{
    // 0x100000 is one sector of 0x1000 above the limit of 0xFF000.
    const QString file = writeFile(QStringLiteral("huge.bin"), QByteArray(0x100000, 'h'));
    DowbloadFileDlg *dialog = openAdd();
    ASSERT_NE(dialog, nullptr);
    // load also gives false when it times out, so the box checked below is what proves the
    // refusal.
    EXPECT_FALSE(load(dialog, file));
    const auto asked = MessageBox::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, file + QStringLiteral("<font color=#c80000>Failed to load program file!</font>"));
    EXPECT_EQ(asked[0].informative,
              QStringLiteral("The file holds 0x100000 bytes, more than the largest chip's flash (0xFF000 bytes)."));
}

TEST_F(ProgramFileDlgTest, AddressFieldTakesBackWhatIsNotAnAddressOfTheArea)
{
    DowbloadFileDlg *dialog = openAdd();
    ASSERT_NE(dialog, nullptr);
    auto *field = child<QLineEdit>(dialog, "addrLEdit");
    struct Case {
        const char *typed;
        const char *shown;
        std::int64_t address;
    };
    // The field refuses a key that would make the text invalid and keeps the rest: g is not a hex
    // digit, and the last 0 of 7F000 would reach the end of the area, so 7F00 stays. 7EFFF is the
    // highest address accepted. The abc case has to come last, because the check after the loop
    // relies on its address.
    for (const Case c : {Case{"12g", "12", 0x12}, Case{"7F000", "7F00", 0x7F00}, Case{"7EFFF", "7EFFF", 0x7EFFF},
                         Case{"abc", "abc", 0xABC}}) {
        typeAddress(dialog, QLatin1String(c.typed));
        EXPECT_EQ(field->text(), QLatin1String(c.shown)) << c.typed;
        EXPECT_EQ(dialog->address(), c.address) << c.typed;
    }
    field->clear();
    // Clearing the field from code does not finish an edit, so the signal is sent by hand. The
    // empty text is replaced by the last good address, and ABC in capitals shows that it is
    // written anew from the number and not restored as typed.
    emit field->editingFinished();
    EXPECT_EQ(field->text(), QStringLiteral("ABC"));
}

TEST_F(ProgramFileDlgTest, HexViewShowsRowsOfSixteenBytesRelabelledByTheAddress)
{
    QByteArray bytes;
    // The value of each byte tells its position: byte 1 is 13, or 0D, and byte 19 is 247, or F7,
    // found in row 1, column 3. Twenty bytes fill one row and four cells of the next.
    for (int i = 0; i < 20; ++i)
        bytes.append(char(i * 13));
    const QString bin = writeFile(QStringLiteral("p.bin"), bytes);
    DowbloadFileDlg *dialog = openAdd();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(load(dialog, bin));
    auto *table = child<QTableView>(dialog, "hexTableView");
    EXPECT_EQ(table->model()->rowCount(), 0);  // data view off
    child<QCheckBox>(dialog, "dataViewCBox")->setChecked(true);
    auto *message = child<QLabel>(dialog, "messageLabel");
    // The message appears at once and the rows come later, so the test waits for it to clear
    // before it reads the model.
    EXPECT_EQ(message->text(), QStringLiteral("Refresh the program data display ..."));
    EXPECT_TRUE(QTest::qWaitFor([&] { return message->text().isEmpty(); }, 2000));
    QAbstractItemModel *model = table->model();
    // Asserted, because the checks below index into these rows and columns.
    ASSERT_EQ(model->rowCount(), 2);
    ASSERT_EQ(model->columnCount(), 16);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("00"));
    EXPECT_EQ(model->headerData(15, Qt::Horizontal).toString(), QStringLiteral("0F"));
    EXPECT_EQ(model->headerData(0, Qt::Vertical).toString(), QStringLiteral("000000"));
    EXPECT_EQ(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("000010"));
    EXPECT_EQ(model->headerData(1, Qt::Vertical, Qt::ForegroundRole).value<QColor>(), QColor(255, 100, 0));
    EXPECT_EQ(model->data(model->index(0, 1)).toString(), QStringLiteral("0D"));
    EXPECT_EQ(model->data(model->index(1, 3)).toString(), QStringLiteral("F7"));
    EXPECT_FALSE(model->data(model->index(1, 4)).isValid());  // the short last row
    EXPECT_EQ(table->verticalHeader()->defaultSectionSize(), 20);
    EXPECT_EQ(table->horizontalHeader()->defaultSectionSize(), 30);
    EXPECT_FALSE(table->showGrid());

    // A new address relabels the rows without another load: 0x10000 + 0x10 gives 010010 for the
    // second row.
    typeAddress(dialog, QStringLiteral("10000"));
    EXPECT_EQ(model->headerData(1, Qt::Vertical).toString(), QStringLiteral("010010"));
    child<QCheckBox>(dialog, "dataViewCBox")->setChecked(false);
    EXPECT_EQ(model->rowCount(), 0);
}

TEST_F(ProgramFileDlgTest, AFailedLoadLeavesAnEmptyProgram)
{
    // A good file goes first, so that the failed load has a path, a size and data to clear away.
    const QString good = writeFile(QStringLiteral("p.bin"), QByteArray(64, 1));
    // ZZ is not a pair of hex digits, and the record announces 16 data bytes that do not follow.
    const QString bad = writeFile(QStringLiteral("bad.hex"), QByteArray(":10000000ZZ\n"));
    DowbloadFileDlg *dialog = openAdd();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(load(dialog, good));
    EXPECT_FALSE(load(dialog, bad));
    const auto asked = MessageBox::takeAsked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(asked[0].text, bad + QStringLiteral("<font color=#c80000>Failed to load program file!</font>"));
    EXPECT_TRUE(child<QLineEdit>(dialog, "pathLEdit")->text().isEmpty());
    EXPECT_TRUE(child<QLabel>(dialog, "sizeLabel")->text().startsWith(QStringLiteral("Size: <b>0x0</b> - <b>0</b> KB")));
    EXPECT_TRUE(child<QLabel>(dialog, "messageLabel")->text().isEmpty());
    EXPECT_EQ(dialog->program().size(), 0);
}

TEST_F(ProgramFileDlgTest, EditProgramReplacesTheClickedProgram)
{
    Program first({.align = edit().program.align()});
    ASSERT_TRUE(first.loadProgramFile(writeFile(QStringLiteral("a.bin"), QByteArray(16, 'a')), 0x4000).ok);
    // The name holds the full path, which the dialog shows in its path field and uses to choose
    // the folder where the file dialog starts.
    first.setName(path(QStringLiteral("a.bin")));
    ASSERT_TRUE(edit().program.addProgram(first).ok);
    control->resetProjectItemView();
    ASSERT_TRUE(trigger(row(Row::program, 0), "edit_program"));
    auto *dialog = openDialog<DowbloadFileDlg>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Edit Program"));
    EXPECT_EQ(child<QLineEdit>(dialog, "addrLEdit")->text(), QStringLiteral("4000"));
    EXPECT_EQ(child<QLineEdit>(dialog, "pathLEdit")->text(), path(QStringLiteral("a.bin")));
    ASSERT_TRUE(load(dialog, writeFile(QStringLiteral("b.bin"), QByteArray(32, 'b'))));
    EXPECT_EQ(FileDialog::takeAsked().at(0).path, dir.path());
    child<QPushButton>(dialog, "okBt")->click();
    // The new file covers the same addresses as the old one, so the count of 1 also shows that the
    // program being edited is not taken for an overlap with itself.
    ASSERT_EQ(edit().program.getProgramNum(), 1);
    EXPECT_EQ(edit().program.pg()[0].data(), Bytes(32, 'b'));
    EXPECT_EQ(edit().program.pg()[0].addr(), 0x4000);
}

} // namespace
