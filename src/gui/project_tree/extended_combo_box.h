#pragma once

#include <QComboBox>
#include <QStringList>

class QCompleter;
class QSortFilterProxyModel;

// An editable combo box whose typed text filters its items: matching items
// (anywhere in the item, any case) pop up under it, and Enter takes the first
// match. Its list opens at least as wide as its widest item.
class ExtendedComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit ExtendedComboBox(QWidget *parent = nullptr, int pixel_size = 12);

    // The items that matched the last non-empty text, in item order.
    const QStringList &matches() const { return matches_; }
    // Widest item text in the box's font plus 10 pixels.
    int calcDropDownFitWidth() const;

    void showPopup() override;

signals:
    // The list is about to open.
    void clicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void filterItems(const QString &text);

    QSortFilterProxyModel *filter_;
    QCompleter *completer_;
    QStringList matches_;
};
