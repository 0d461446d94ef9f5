/*
 * Edits go into work_ and data_, and the project's MAC option is overwritten only at the end of
 * commit(), after its checks. data_ is held apart from work_ because its size can differ from the
 * chosen length while text is being typed; commit() joins the two. Typed text is parsed,
 * normalised and written back with the edit's signals blocked, while a new length or format
 * renders data_ afresh and lets the change signal read it back. updating_ keeps the number and
 * format boxes from answering changes the dialog makes itself.
 */
#include "mac_setting_dlg.h"

#include "extended_combo_box.h"
#include "mac_text.h"
#include "project_tree_host.h"

#include "fun/function.h"
#include "fun/hex_text.h"
#include "gol.h"
#include "widgets/accessible_names.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <QVBoxLayout>

namespace {

QLabel *colouredLabel(const QString &text, const char *colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    return label;
}

void setBold(QWidget *widget)
{
    QFont bold = widget->font();
    bold.setBold(true);
    widget->setFont(bold);
}

// Item indices are the numbers minus first: index 0 is length 1 in the length box, but 0 in the
// start and end boxes. lengthChosen() relies on this when it adds one.
ExtendedComboBox *numberBox(int first, int last, const char *name, QWidget *parent)
{
    auto *box = new ExtendedComboBox(parent);
    box->setObjectName(QLatin1String(name));
    for (int i = first; i <= last; ++i)
        box->addItem(QString::number(i));
    setBold(box);
    return box;
}

} // namespace

MacSettingDlg::MacSettingDlg(Gol &gol, Project &project, ProjectTreeHost &host, QWidget *parent)
    : SettingDlg(gol, host, "set_mac", "setting", parent), project_(project), work_(project.mac),
      data_(project.mac.getData())
{
    setObjectName(QStringLiteral("MacSettingDlg"));
    // The area and address fields are shown disabled, so a record lying elsewhere is moved in the
    // copy; the project sees the move only through commit().
    if (work_.getArea() != INFO_AREA)
        work_.setArea(INFO_AREA);
    if (work_.getAddr() != INFO_ST_ADDR)
        work_.setAddr(INFO_ST_ADDR);

    enable_ = new QCheckBox(text("enable"), this);
    enable_->setObjectName(QStringLiteral("enableCBox"));
    enable_->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    area_ = new QComboBox(this);
    area_->setObjectName(QStringLiteral("areaCBox"));
    // INFO_AREA is used as an item index further down, so the order of these two entries must
    // agree with the area constants.
    area_->addItems({text("flash"), text("info")});
    area_->setStyleSheet(QStringLiteral("color: rgb(100, 0, 255);"));
    setBold(area_);
    addr_ = new QLineEdit(this);
    addr_->setObjectName(QStringLiteral("addrLEdit"));
    addr_->setMaxLength(6);
    setBold(addr_);
    length_ = numberBox(1, MAC_MAX_SIZE, "lenCBox", this);
    length_->setMaximumWidth(50);
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("dfmtCBox"));
    // The item index is stored as the view itself, so the order must follow the values of MAC_HEX,
    // MAC_DEC and MAC_ASCII.
    format_->addItems({QStringLiteral("Hex"), QStringLiteral("Dec"), QStringLiteral("ASCII")});
    setBold(format_);
    data_edit_ = new QPlainTextEdit(this);
    data_edit_->setObjectName(QStringLiteral("dataPTEdit"));
    QFont data_font = data_edit_->font();
    data_font.setPointSize(12);
    data_font.setBold(true);
    data_edit_->setFont(data_font);
    // Tab leaves the field for the next control; a control byte is typed as its escape.
    data_edit_->setTabChangesFocus(true);
    auto_add_ = new QCheckBox(text("auto_add"), this);
    auto_add_->setObjectName(QStringLiteral("autoAddCBox"));
    auto_add_->setStyleSheet(QStringLiteral("color: rgb(255, 100, 0);"));
    start_ = numberBox(0, MAC_MAX_SIZE - 1, "sidxCBox", this);
    end_ = numberBox(0, MAC_MAX_SIZE - 1, "eidxCBox", this);
    step_ = new QLineEdit(this);
    step_->setObjectName(QStringLiteral("stepLEdit"));
    step_->setMaxLength(3);

    auto *grid = new QGridLayout;
    grid->addWidget(enable_, 0, 0);
    grid->addWidget(area_, 0, 1);
    grid->addWidget(colouredLabel(text("addr") + QStringLiteral(" 0x"), "rgb(0, 100, 255)", this), 0, 2);
    grid->addWidget(addr_, 0, 3);
    grid->addWidget(colouredLabel(text("len"), "rgb(255, 100, 0)", this), 1, 0);
    grid->addWidget(length_, 1, 1);
    grid->addWidget(colouredLabel(text("dfmt"), "rgb(0, 100, 200)", this), 1, 2);
    grid->addWidget(format_, 1, 3);
    grid->addWidget(data_edit_, 2, 0, 1, 4);
    grid->addWidget(auto_add_, 3, 0);
    grid->addWidget(colouredLabel(text("sidx"), "rgb(100, 150, 0)", this), 4, 0);
    grid->addWidget(start_, 4, 1);
    grid->addWidget(colouredLabel(text("eidx"), "rgb(120, 120, 0)", this), 4, 2);
    grid->addWidget(end_, 4, 3);
    grid->addWidget(colouredLabel(text("step"), "rgb(150, 0, 255)", this), 5, 0);
    grid->addWidget(step_, 5, 1);
    auto *buttons = new QHBoxLayout;
    addButtons(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    accessible_names::nameControlsFromCaptions(this);

    // The fields are filled before the connections below are made, so none of the dialog's
    // handlers run for the initial values.
    updating_ = true;
    enable_->setChecked(work_.isEnable());
    area_->setCurrentIndex(INFO_AREA);
    area_->setEnabled(false);
    addr_->setText(QString::number(work_.getAddr(), 16).toUpper());
    addr_->setEnabled(false);
    length_->setCurrentIndex(work_.getSize() - 1);
    format_->setCurrentIndex(work_.getView());
    auto_add_->setChecked(work_.isAdd());
    for (QWidget *w : {static_cast<QWidget *>(start_), static_cast<QWidget *>(end_), static_cast<QWidget *>(step_)})
        w->setEnabled(work_.isAdd());
    showIndices();
    step_->setText(QString::number(work_.getStep()));
    updating_ = false;
    showData();

    connect(enable_, &QCheckBox::toggled, this, [this](bool on) { work_.setEnable(on); });
    connect(auto_add_, &QCheckBox::toggled, this, [this](bool on) {
        work_.setAdd(on);
        for (QWidget *w : {static_cast<QWidget *>(start_), static_cast<QWidget *>(end_), static_cast<QWidget *>(step_)})
            w->setEnabled(on);
    });
    connect(length_, qOverload<int>(&QComboBox::currentIndexChanged), this, &MacSettingDlg::lengthChosen);
    connect(format_, qOverload<int>(&QComboBox::currentIndexChanged), this, &MacSettingDlg::formatChosen);
    // One key adds at most one character; a paste or a new rendering adds more.
    connect(data_edit_->document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        // contentsChange comes before textChanged, so dataChanged() finds both members already
        // describing the edit it is handling.
        typing_ = added <= 1;
        edit_end_ = position + added;
    });
    connect(data_edit_, &QPlainTextEdit::textChanged, this, &MacSettingDlg::dataChanged);
    connect(start_, qOverload<int>(&QComboBox::currentIndexChanged), this, &MacSettingDlg::startChosen);
    connect(end_, qOverload<int>(&QComboBox::currentIndexChanged), this, &MacSettingDlg::endChosen);
    connect(step_, &QLineEdit::textChanged, this, &MacSettingDlg::stepChanged);
    // stepChanged() tolerates an empty field so that a number can be retyped; the last accepted
    // step returns when editing ends.
    connect(step_, &QLineEdit::editingFinished, this, [this] {
        if (step_->text().trimmed().isEmpty())
            step_->setText(QString::number(work_.getStep()));
    });
}

// Both boxes are read back from work_, whatever was clicked. The former flag is restored, not
// cleared, so a call from inside another guarded stretch does not end that stretch early.
void MacSettingDlg::showIndices()
{
    const bool was = updating_;
    updating_ = true;
    start_->setCurrentIndex(work_.getSidx());
    end_->setCurrentIndex(work_.getEidx());
    updating_ = was;
}

// The blocker stops textChanged, so rewriting the text does not re-enter dataChanged(). The
// document is a separate object and still reports contentsChange; the next edit sets typing_ and
// edit_end_ again. A negative cursor means the end of the text, and one past the end is pulled
// back.
void MacSettingDlg::setDataText(const QString &text, int cursor)
{
    {
        const QSignalBlocker blocker(data_edit_);
        data_edit_->setPlainText(text);
    }
    QTextCursor place = data_edit_->textCursor();
    place.setPosition(cursor < 0 ? int(text.size()) : std::min(cursor, int(text.size())));
    data_edit_->setTextCursor(place);
}

// Signals stay on here: once the constructor has made its connections, dataChanged() reads the
// bytes back from this text. Size and view in work_ must therefore be set before the call.
void MacSettingDlg::showData()
{
    data_edit_->setPlainText(macDataText(data_, work_.getView()));
    data_edit_->moveCursor(QTextCursor::End);
}

// A shorter length drops the tail of data_. A longer one takes the missing bytes from the same
// positions in work_, as far as it has them: going from 2 to 4 bytes appends positions 2 and 3.
void MacSettingDlg::lengthChosen(int index)
{
    if (updating_ || index < 0)
        return;
    const int length = index + 1;
    work_.setSize(length);
    if (length < int(data_.size()))
        data_.resize(length);
    else
        data_.insert(data_.end(), work_.getData().begin() + std::ptrdiff_t(data_.size()),
                     work_.getData().begin() + std::min<std::ptrdiff_t>(length, work_.getData().size()));
    showData();
    showIndices();
}

void MacSettingDlg::formatChosen(int index)
{
    if (updating_ || index < 0)
        return;
    work_.setView(index);
    showData();
}

// The text is rewritten only when cutting or normalising altered it, because setPlainText() would
// otherwise reset the cursor and the undo history on every key.
void MacSettingDlg::dataChanged()
{
    const QString typed = data_edit_->toPlainText();
    const int length = work_.getSize();
    if (work_.getView() == MAC_ASCII) {
        const QString cut = macAsciiCut(typed, length);
        if (cut != typed)
            setDataText(cut);
        data_ = macAsciiBytes(cut);
        return;
    }
    const MacNumberText parsed =
        parseMacNumberText(typed, work_.getView(), length, std::min(edit_end_, int(typed.size())), typing_);
    data_ = parsed.data;
    if (parsed.changed)
        setDataText(parsed.normalised, parsed.cursor);
}

// A token still open as typed ("abc", "300") is not yet the bytes it gives:
// the box shows them and Ok waits for the operator to see them.
bool MacSettingDlg::dataTextExact()
{
    if (work_.getView() == MAC_ASCII)
        return true;
    // Read without a cursor or typing, so that no token counts as open. Hex "abc" gives AB and 0C
    // and is shown as "ab c"; a second Ok passes this check, as both tokens are then whole.
    const MacNumberText read = parseMacNumberText(data_edit_->toPlainText(), work_.getView(), work_.getSize());
    if (read.exact)
        return true;
    data_ = read.data;
    setDataText(read.normalised);
    host_.showMessage({text("set_mac"), MessageMode::Ok, MessageIcon::Warning,
                       Function::getHtmlColorStr(text("d_reread"), COLOR_FAIL), {}, {}});
    return false;
}

void MacSettingDlg::startChosen(int index)
{
    if (updating_ || index < 0)
        return;
    // An index the copy refuses is replaced by its suggestion, and showIndices() then moves the
    // box to it. endChosen() works the same way.
    const Mac::Check check = work_.checkSidx(index);
    work_.setSidx(check.ok ? index : check.suggestion);
    showIndices();
}

void MacSettingDlg::endChosen(int index)
{
    if (updating_ || index < 0)
        return;
    const Mac::Check check = work_.checkEidx(index);
    work_.setEidx(check.ok ? index : check.suggestion);
    showIndices();
}

// A refused text loses its last character, and that setText() calls this handler again until the
// rest is accepted or empty: "1x2" becomes "1x", then "1". The field holds at most three
// characters, so toInt() cannot overflow.
void MacSettingDlg::stepChanged(const QString &typed)
{
    const QString stripped = typed.trimmed();
    if (stripped.isEmpty())
        return;
    // toInt() alone would also accept a sign, so the characters are checked first.
    bool number = true;
    for (const QChar c : stripped)
        number = number && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (number && work_.checkStep(stripped.toInt()).ok)
        work_.setStep(stripped.toInt());
    else
        step_->setText(stripped.left(stripped.size() - 1));
}

// Each failed check shows its own message and returns false with the project unchanged. The text
// check comes first because it can replace data_, which the later checks use.
bool MacSettingDlg::commit()
{
    const QString title = text("set_mac");
    const int length = work_.getSize();
    if (!dataTextExact())
        return false;
    // Three bytes for a length of 4 are reported as "3 != 4"; nothing is padded or cut to fit.
    if (int(data_.size()) != length) {
        host_.showMessage({title, MessageMode::Ok, MessageIcon::Warning,
                           Function::getHtmlColorStr(text("d_no_match"), COLOR_FAIL),
                           Function::getHtmlStr(text("len") + QStringLiteral(": %1 != %2").arg(data_.size()).arg(length),
                                                COLOR_WARN, 4, true),
                           {}});
        return false;
    }
    work_.setData(data_);
    // False is the result that stops Ok here, whatever the method's name suggests.
    if (!project_.isMacAndPgOverlap(work_)) {
        host_.showMessage({title, MessageMode::Ok, MessageIcon::Critical,
                           Function::getHtmlColorStr(text("mac_pg_ol"), COLOR_FAIL), {}, {}});
        return false;
    }
    const Project::TriadOverlap triad = project_.isMacAndTriadOverlap(work_);
    if (!triad.ok) {
        // One address is shown alone, several as first and last: first 0x200 with size 16 ends at
        // 0x20F.
        const QString range = triad.size == 1 ? hexValue(triad.first)
                                              : hexValue(triad.first) + QStringLiteral(" ~ ")
                                                    + hexValue(triad.first + triad.size - 1);
        host_.showMessage({title, MessageMode::Ok, MessageIcon::Critical,
                           Function::getHtmlColorStr(text("mac_triad_ol"), COLOR_FAIL) + QStringLiteral("<br>") + range,
                           {}, {}});
        return false;
    }
    project_.mac.copy(work_);
    return true;
}
