/*
 * Typed text drives two results side by side: a proxy model that narrows the completer's popup,
 * and matches_, whose first entry Enter selects. Key presses arrive in eventFilter() from both the
 * line edit and the popup, and Enter from the popup is passed on to the line edit so that one
 * branch does the selecting. Opening the list fixes the box at the fitted width around the base
 * class call, then restores the limits.
 */
#include "extended_combo_box.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>

ExtendedComboBox::ExtendedComboBox(QWidget *parent, int pixel_size) : QComboBox(parent)
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(pixel_size);
    setFont(font);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);

    filter_ = new QSortFilterProxyModel(this);
    filter_->setFilterCaseSensitivity(Qt::CaseInsensitive);
    filter_->setSourceModel(model());
    completer_ = new QCompleter(filter_, this);
    // The proxy has already kept the items containing the text; the completer's default prefix
    // matching would drop "12" when "2" is typed.
    completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    setCompleter(completer_);

    lineEdit()->installEventFilter(this);
    // While the matches are shown the keys go to their popup, and the
    // completer would take Enter there; this filter comes before its own.
    completer_->popup()->installEventFilter(this);
    connect(lineEdit(), &QLineEdit::textEdited, this, &ExtendedComboBox::filterItems);
    connect(completer_, qOverload<const QString &>(&QCompleter::activated), this, [this](const QString &text) {
        const int index = findText(text);
        if (index >= 0)
            setCurrentIndex(index);
    });
}

void ExtendedComboBox::filterItems(const QString &text)
{
    filter_->setFilterFixedString(text);
    // Empty text lifts the filter but leaves matches_ as it was, as matches() promises.
    if (text.isEmpty())
        return;
    matches_.clear();
    for (int i = 0; i < count(); ++i)
        if (itemText(i).contains(text, Qt::CaseInsensitive))
            matches_ << itemText(i);
}

bool ExtendedComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == completer_->popup() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // A row picked with the arrow keys is the completer's to take.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !completer_->popup()->currentIndex().isValid()) {
            // With no row picked, the popup closes and the same event goes to the line edit, where
            // this filter sees it again and selects the first match.
            completer_->popup()->hide();
            QCoreApplication::sendEvent(lineEdit(), event);
            return true;
        }
    }
    if (watched == lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (matches_.isEmpty())
                return true;
            setCurrentIndex(findText(matches_.first()));
            completer_->popup()->hide();
            hidePopup();
        }
    }
    return QComboBox::eventFilter(watched, event);
}

int ExtendedComboBox::calcDropDownFitWidth() const
{
    int widest = 0;
    for (int i = 0; i < count(); ++i)
        widest = std::max(widest, fontMetrics().horizontalAdvance(itemText(i)));
    return widest + 10;
}

void ExtendedComboBox::showPopup()
{
    emit clicked();
    const int fitted = calcDropDownFitWidth();
    if (width() >= fitted) {
        QComboBox::showPopup();
        return;
    }
    // setFixedWidth() below overwrites both limits, so they are kept here and put back once the
    // list has opened.
    const int min = minimumWidth();
    const int max = maximumWidth();
    setFixedWidth(fitted);
    QComboBox::showPopup();
    setMinimumWidth(min);
    setMaximumWidth(max);
}
