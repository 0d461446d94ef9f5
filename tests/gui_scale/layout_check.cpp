/*
 * Walks the widgets inside a window and collects one text line for each place where something
 * would look cut off. layoutFaults() picks the widgets that show, compares their geometry with the
 * parent's rectangle, and passes them to checkWidget(), which selects a check by widget type. The
 * checks measure a caption with the widget's own font, ask the label or the style how much room
 * there is, and append to the one list handed through. Nothing is changed or laid out here, so the
 * figures are those of the moment and a caller has to let the layout settle first.
 */
#include "layout_check.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTextDocument>

namespace {

QString nameOf(const QWidget &widget)
{
    const QString name = widget.objectName();
    return name.isEmpty() ? QString::fromLatin1(widget.metaObject()->className()) : name;
}

QString rectText(const QRect &rect)
{
    return QStringLiteral("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The width a one-line caption takes; the longest line of a multi-line one.
int textWidth(const QFontMetrics &metrics, const QString &text)
{
    // An empty text splits into one empty line and gives 0.
    int width = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        width = std::max(width, metrics.horizontalAdvance(line));
    return width;
}

// A caption without its mnemonic marks ("&&" stays one "&").
QString caption(QString text)
{
    // The doubled marks are parked as \x01 first, or the removal of single marks would take them
    // too. "Save && &Exit" becomes "Save \x01 &Exit", then "Save \x01 Exit", then "Save & Exit".
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}

// A child of a scroll area's viewport may be larger than it: it scrolls.
bool scrolls(const QWidget &widget)
{
    const QWidget *parent = widget.parentWidget();
    // The viewport is itself a child of the scroll area, so the area is the widget's grandparent.
    // The comparison with viewport() keeps out widgets that sit elsewhere in the area, such as
    // beside a scroll bar.
    const auto *area = parent ? qobject_cast<const QAbstractScrollArea *>(parent->parentWidget()) : nullptr;
    return area && area->viewport() == parent;
}

void checkLabel(const QLabel &label, QStringList &faults)
{
    if (label.text().isEmpty())
        return;
    const QRect room = label.contentsRect().adjusted(label.margin(), label.margin(), -label.margin(), -label.margin());
    QSize needed;
    if (label.wordWrap()) {
        // Wrapped text breaks its lines to suit the width, so its height is the figure that
        // counts. heightForWidth() includes the label's margins, which fits the comparison with
        // the full label height below.
        needed = {0, label.heightForWidth(label.width())};
    } else if (label.textFormat() == Qt::RichText
               || (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()))) {
        // Markup can't be measured with font metrics, so the text is laid out in a document with
        // the label's font. The document's own default margin is set to 0 because it would be
        // counted as text.
        QTextDocument document;
        document.setDefaultFont(label.font());
        document.setDocumentMargin(0);
        document.setHtml(label.text());
        needed = document.size().toSize();
        // Adding 0.999 before the cut to int rounds a fraction up: 100.2 gives 101, while 100.0
        // stays 100.
        needed.setWidth(static_cast<int>(document.idealWidth() + 0.999));
    } else {
        const QFontMetrics metrics = label.fontMetrics();
        // One line more than there are line breaks: "a\nb" has one break and needs two line
        // heights.
        needed = {textWidth(metrics, label.text()),
                  metrics.height() * static_cast<int>(label.text().count(QLatin1Char('\n')) + 1)};
    }
    if (needed.width() > room.width() || needed.height() > label.height())
        faults << QStringLiteral("label %1 \"%2\" needs %3x%4, has %5x%6")
                      .arg(nameOf(label), label.text().left(60))
                      .arg(needed.width()).arg(needed.height())
                      .arg(room.width()).arg(label.height());
}

void checkButton(const QAbstractButton &button, QStringList &faults)
{
    const QString text = caption(button.text());
    if (text.isEmpty())
        return;
    // The style works out the contents from this option, so it gets the text and icon as the
    // button has them; initFrom() fills in just the general part, such as rectangle, state and
    // font.
    QStyleOptionButton option;
    option.initFrom(&button);
    option.text = text;
    option.icon = button.icon();
    option.iconSize = button.iconSize();
    QStyle::SubElement contents;
    if (qobject_cast<const QCheckBox *>(&button))
        contents = QStyle::SE_CheckBoxContents;
    else if (qobject_cast<const QRadioButton *>(&button))
        contents = QStyle::SE_RadioButtonContents;
    else if (qobject_cast<const QPushButton *>(&button))
        contents = QStyle::SE_PushButtonContents;
    else
        return;
    // Other kinds of button have returned by now, unmeasured.
    int room = button.style()->subElementRect(contents, &option, &button).width();
    // A push button draws its icon inside the contents rectangle, so the icon and a gap of 4 come
    // off: contents of 100 with a 16 wide icon leave 80 for the text.
    if (contents == QStyle::SE_PushButtonContents && !button.icon().isNull())
        room -= button.iconSize().width() + 4;
    const int needed = textWidth(button.fontMetrics(), text);
    if (needed > room)
        faults << QStringLiteral("button %1 \"%2\" needs %3, has %4").arg(nameOf(button), text).arg(needed).arg(room);
}

void checkComboBox(const QComboBox &box, QStringList &faults)
{
    // The text of an editable box sits in a QLineEdit, which the walk meets as a widget of its
    // own.
    if (box.isEditable() || box.currentText().isEmpty())
        return;
    QStyleOptionComboBox option;
    option.initFrom(&box);
    option.editable = false;
    option.currentText = box.currentText();
    const int room =
        box.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &box).width();
    // The current entry is what gets measured; longer entries in the list raise no fault until one
    // is selected.
    const int needed = box.fontMetrics().horizontalAdvance(box.currentText())
                       + (box.itemIcon(box.currentIndex()).isNull() ? 0 : box.iconSize().width() + 4);
    if (needed > room)
        faults << QStringLiteral("combo box %1 \"%2\" needs %3, has %4")
                      .arg(nameOf(box), box.currentText()).arg(needed).arg(room);
}

void checkGroupBox(const QGroupBox &group, QStringList &faults)
{
    if (group.title().isEmpty())
        return;
    const int needed = group.fontMetrics().horizontalAdvance(caption(group.title()));
    if (needed > group.width())
        faults << QStringLiteral("group %1 \"%2\" needs %3, has %4")
                      .arg(nameOf(group), group.title()).arg(needed).arg(group.width());
}

// Every visible tab whole in the bar, each title in its tab.
void checkTabBar(const QTabBar &bar, QStringList &faults)
{
    // Horizontal padding the style puts around a tab's title. It counts as needed width: a title
    // of 50, padding of 24 and a 16 wide icon with its gap of 4 need 94.
    const int frame = bar.style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, &bar);
    for (int i = 0; i < bar.count(); ++i) {
        if (!bar.isTabVisible(i))
            continue;
        const QRect tab = bar.tabRect(i);
        const int needed = bar.fontMetrics().horizontalAdvance(caption(bar.tabText(i))) + frame
                           + (bar.tabIcon(i).isNull() ? 0 : bar.iconSize().width() + 4);
        if (needed > tab.width())
            faults << QStringLiteral("tab \"%1\" of %2 needs %3, has %4")
                          .arg(bar.tabText(i), nameOf(bar)).arg(needed).arg(tab.width());
        // A tab can be wide enough for its title and still run past the end of the bar, so this is
        // tested separately and one tab may give two faults.
        if (!bar.rect().contains(tab))
            faults << QStringLiteral("tab \"%1\" of %2 at %3 outside %4")
                          .arg(bar.tabText(i), nameOf(bar), rectText(tab), rectText(bar.rect()));
    }
}

// A short field for a number or an address holds as many digits as it takes.
void checkLineEdit(const QLineEdit &edit, QStringList &faults)
{
    constexpr int SHORT_FIELD = 16;
    // A QLineEdit without a limit of its own allows 32767 characters, so this leaves just the
    // fields given a short maximum.
    if (edit.maxLength() > SHORT_FIELD || edit.isReadOnly() || edit.echoMode() != QLineEdit::Normal)
        return;
    QStyleOptionFrame option;
    option.initFrom(&edit);
    // Without a frame the line width is 0, so the style takes nothing off for one.
    option.lineWidth = edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    const QMargins margins = edit.textMargins();
    // The line edit keeps two pixels free on each side of its text.
    const int room = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit).width()
                     - margins.left() - margins.right() - 4;
    // The field is measured full, not by its present text: a maximum of 6 is tested with "888888".
    const int needed = edit.fontMetrics().horizontalAdvance(QString(edit.maxLength(), QLatin1Char('8')));
    if (needed > room)
        faults << QStringLiteral("field %1 of %2 characters needs %3, has %4")
                      .arg(nameOf(edit)).arg(edit.maxLength()).arg(needed).arg(room);
}

void checkWidget(const QWidget &widget, QStringList &faults)
{
    // These casts also match subclasses. No widget can be two of these types at once, so at most
    // one check runs and their order doesn't affect the result.
    if (const auto *edit = qobject_cast<const QLineEdit *>(&widget)) {
        checkLineEdit(*edit, faults);
        return;
    }
    if (const auto *label = qobject_cast<const QLabel *>(&widget))
        checkLabel(*label, faults);
    else if (const auto *button = qobject_cast<const QAbstractButton *>(&widget))
        checkButton(*button, faults);
    else if (const auto *box = qobject_cast<const QComboBox *>(&widget))
        checkComboBox(*box, faults);
    else if (const auto *group = qobject_cast<const QGroupBox *>(&widget))
        checkGroupBox(*group, faults);
    else if (const auto *bar = qobject_cast<const QTabBar *>(&widget))
        checkTabBar(*bar, faults);
}

}  // namespace

QStringList layoutFaults(const QWidget &window)
{
    QStringList faults;
    // The search goes down through all levels but leaves out the window itself.
    const QList<QWidget *> widgets = window.findChildren<QWidget *>();
    for (const QWidget *widget : widgets) {
        // Only what shows in this window: no hidden widgets, no other windows.
        if (widget->isWindow() || !widget->isVisibleTo(&window) || widget->window() != &window
            || widget->geometry().isEmpty())
            continue;
        // A found widget that is not a window always has a parent, so it's used without a null
        // test.
        const QWidget *parent = widget->parentWidget();
        // Both rectangles are in the parent's coordinates. A child at x 60 and 50 wide ends at 110
        // and is a fault in a parent 100 wide. Scrolled children are excused from this test alone;
        // their captions are still checked below.
        if (!scrolls(*widget) && !parent->rect().contains(widget->geometry()))
            faults << QStringLiteral("%1 at %2 outside %3 (%4)")
                          .arg(nameOf(*widget), rectText(widget->geometry()), nameOf(*parent),
                               rectText(parent->rect()));
        checkWidget(*widget, faults);
    }
    return faults;
}
