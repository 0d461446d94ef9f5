#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QSplitter>
#include <QSplitterHandle>

#include <optional>

// A splitter handle with two arrows: the left one moves the handle left
// (restoring a widget collapsed on the right first), the right one moves it
// right. The arrows sit at the top, in the middle or at the bottom.
class SplitterHandle : public QSplitterHandle {
    Q_OBJECT
public:
    enum ViewMode { Top = 0, Centre = 1, Bottom = 2 };

    SplitterHandle(int index, Qt::Orientation orientation, QSplitter *parent, int mode = Top,
                   QColor color = Qt::darkGray);

    int index() const { return index_; }
    int mode() const { return mode_; }
    void setArrowWidth(int width);
    int arrowWidth() const { return w_; }
    // Top of the two arrows' zone; the left arrow is its upper half.
    int zoneTop() const;

signals:
    void left_clicked(int index);
    void right_clicked(int index);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool inZone(int y) const;

    const int index_;
    const int mode_;
    const QColor color_;
    int w_ = 0;
    int h_ = 0;
};

// A splitter whose handles are translucent with rounded corners, and whose
// next handle can be asked to carry the two arrows of SplitterHandle.
class Splitter : public QSplitter {
    Q_OBJECT
public:
    explicit Splitter(Qt::Orientation orientation, QWidget *parent = nullptr);

    // Widths below 3 become 3; also the clickable handles' arrow width.
    void setHandleWidth(int width);
    // The next handle created carries arrows (once).
    void setNextAddClick(int mode = SplitterHandle::Top, QColor color = Qt::darkGray);

    // The style sheet of a handle width.
    static QString handleStyle(int width);

    void onLeftClicked(int index);
    void onRightClicked(int index);

    // Handles in creation order with the size remembered at each position.
    int handleCount() const { return handles_.size(); }
    QList<int> rememberedSizes() const { return remembered_; }

protected:
    QSplitterHandle *createHandle() override;

private:
    struct ClickRequest {
        int mode;
        QColor color;
    };

    QList<QPointer<QSplitterHandle>> handles_;
    QList<int> remembered_;
    std::optional<ClickRequest> next_click_;
};
