#include "accessible_names.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVariant>

namespace accessible_names {
namespace {

// The accessible name this helper gave a control last; a different one was
// given by someone else and is kept.
constexpr char CAPTION_NAME[] = "captionAccessibleName";

bool takesTabFocus(const QWidget *widget)
{
    return (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
}

// The layout, at any depth under layout, that holds widget directly.
QLayout *layoutHolding(QLayout *layout, const QWidget *widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget)
            return layout;
        if (QLayout *inner = item->layout()) {
            if (QLayout *found = layoutHolding(inner, widget))
                return found;
        }
    }
    return nullptr;
}

// The label laid out just before control: to its left in a grid row, the
// item before it in a box, its label in a form.
QLabel *labelBefore(QWidget *control)
{
    QWidget *parent = control->parentWidget();
    QLayout *layout = parent && parent->layout() ? layoutHolding(parent->layout(), control) : nullptr;
    if (!layout)
        return nullptr;
    if (auto *form = qobject_cast<QFormLayout *>(layout))
        return qobject_cast<QLabel *>(form->labelForField(control));
    const int index = layout->indexOf(control);
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        int row = 0, column = 0, row_span = 0, column_span = 0;
        grid->getItemPosition(index, &row, &column, &row_span, &column_span);
        QLayoutItem *left = column > 0 ? grid->itemAtPosition(row, column - 1) : nullptr;
        return left ? qobject_cast<QLabel *>(left->widget()) : nullptr;
    }
    if (auto *box = qobject_cast<QBoxLayout *>(layout)) {
        const bool reversed =
            box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop;
        QLayoutItem *before = box->itemAt(reversed ? index + 1 : index - 1);
        return before ? qobject_cast<QLabel *>(before->widget()) : nullptr;
    }
    return nullptr;
}

// The title of the nearest group box, tab page or window that holds widget.
QString holderTitle(const QWidget *widget)
{
    for (const QWidget *inner = widget, *outer = widget->parentWidget(); outer && !inner->isWindow();
         inner = outer, outer = outer->parentWidget()) {
        if (auto *group = qobject_cast<const QGroupBox *>(outer))
            return group->title();
        if (qobject_cast<const QStackedWidget *>(outer)) {
            if (auto *tabs = qobject_cast<const QTabWidget *>(outer->parentWidget())) {
                const int index = tabs->indexOf(const_cast<QWidget *>(inner));
                if (index >= 0)
                    return tabs->tabText(index);
            }
        }
    }
    // A dialog's one field of its kind (a data view, a file path) is what the dialog is about.
    return widget->window()->windowTitle();
}

// A caption as it reads: no markup, no mnemonic marks.
QString plainCaption(const QString &caption)
{
    QString text = Qt::mightBeRichText(caption) ? QTextDocumentFragment::fromHtml(caption).toPlainText() : caption;
    QString plain;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        plain += text.at(i);
    }
    return plain.trimmed();
}

QString tabBarCaption(const QTabBar &bar)
{
    QStringList tabs;
    for (int i = 0; i < bar.count(); ++i) {
        if (bar.isTabVisible(i))
            tabs << plainCaption(bar.tabText(i));
    }
    return tabs.join(QStringLiteral(", "));
}

bool hasOwnCaption(const QWidget *control)
{
    const auto *button = qobject_cast<const QAbstractButton *>(control);
    return button && !button->text().isEmpty();
}

void setCaptionName(QWidget *control, const QString &caption)
{
    const QString given = control->property(CAPTION_NAME).toString();
    if (!control->accessibleName().isEmpty() && control->accessibleName() != given)
        return;
    control->setAccessibleName(caption);
    control->setProperty(CAPTION_NAME, caption);
}

} // namespace

void nameControlsFromCaptions(QWidget *root)
{
    for (QWidget *control : root->findChildren<QWidget *>()) {
        if (!takesTabFocus(control) || control->window() != root->window() || hasOwnCaption(control))
            continue;
        if (auto *bar = qobject_cast<QTabBar *>(control)) {
            setCaptionName(control, tabBarCaption(*bar));
        } else if (QLabel *label = labelBefore(control)) {
            if (!label->buddy())
                label->setBuddy(control);
            setCaptionName(control, plainCaption(label->text()));
        } else {
            setCaptionName(control, plainCaption(holderTitle(control)));
        }
    }
}

} // namespace accessible_names
