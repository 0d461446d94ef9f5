/*
 * Replaces a form's combo box in its layout and widens itself briefly when the list opens. The
 * font set at construction and metrics_ are kept in step, because the popup width is calculated
 * from metrics_ and not from the widget's current font.
 */
#include "my_qcombo_box.h"

#include <QBoxLayout>
#include <QGridLayout>

#include <algorithm>

namespace {
QFont measuringFont()
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(12);
    return font;
}
}  // namespace

// QFontMetrics has no default constructor, so metrics_ starts with the measuring font, and
// takeOver replaces it once the form's font is known.
MyQComboBox::MyQComboBox(QWidget *parent, QComboBox *form_box, QLayout *layout)
    : QComboBox(parent), metrics_(measuringFont())
{
    if (form_box) {
        takeOver(*form_box, layout);
    } else {
        setFont(measuringFont());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

// Copies name, size rules, style sheet and font, but no items; the caller fills the new box.
void MyQComboBox::takeOver(QComboBox &form_box, QLayout *layout)
{
    setObjectName(form_box.objectName());
    setMinimumContentsLength(form_box.minimumContentsLength());
    setSizePolicy(form_box.sizePolicy());
    setMaximumSize(form_box.maximumSize());
    setMinimumSize(form_box.minimumSize());
    setStyleSheet(form_box.styleSheet());
    setSizeAdjustPolicy(form_box.sizeAdjustPolicy());

    QFont font = form_box.font();
    const QFontMetrics form_metrics(font);
    // The pixel size is the mean of the width of an A and the line height: 8 and 16 give 12.
    font.setPixelSize((form_metrics.horizontalAdvance(QLatin1Char('A')) + form_metrics.height()) / 2);
    setFont(font);
    metrics_ = QFontMetrics(font);

    // Stays false if the layout is null, of another kind, or does not hold the form's box
    // directly; that box is then left untouched.
    bool placed = false;
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        const int index = grid->indexOf(&form_box);
        if (index >= 0) {
            int row = 0, column = 0, row_span = 1, column_span = 1;
            // The cell has to be read before the removal, after which the index no longer refers
            // to this item.
            grid->getItemPosition(index, &row, &column, &row_span, &column_span);
            grid->removeWidget(&form_box);
            grid->addWidget(this, row, column, row_span, column_span);
            placed = true;
        }
    } else if (auto *box = qobject_cast<QBoxLayout *>(layout)) {
        const int index = box->indexOf(&form_box);
        if (index >= 0) {
            box->removeWidget(&form_box);
            box->insertWidget(index, this);
            placed = true;
        }
    }
    // The form's box has done its part; nothing should use it any more.
    if (placed) {
        form_box.hide();
        // The new box bears the same object name, so the old one leaves the parent at once and a
        // search by name cannot find it.
        form_box.setParent(nullptr);
        form_box.deleteLater();
    }
}

int MyQComboBox::calcDropDownFitWidth() const
{
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, metrics_.horizontalAdvance(itemText(i)));
    return widest + 10;
}

void MyQComboBox::showPopup()
{
    // Emitted before measuring, so items that a directly connected slot fills in count towards the
    // width.
    emit clicked();
    const int fit = calcDropDownFitWidth();
    if (width() >= fit) {
        QComboBox::showPopup();
        return;
    }
    // The list opens at the box's width: widen the box for that moment only.
    const int min_width = minimumWidth();
    // setFixedWidth overwrites both limits, so both are saved and put back. A box 80 wide whose
    // longest text takes 120 is held at 130 while the list opens.
    const int max_width = maximumWidth();
    setFixedWidth(fit);
    QComboBox::showPopup();
    setMinimumWidth(min_width);
    setMaximumWidth(max_width);
}
