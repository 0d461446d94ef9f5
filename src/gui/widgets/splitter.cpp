/*
 * A splitter whose handles can carry two arrows that collapse or restore the panes beside them. A
 * handle turns a press on an arrow into a signal with its index, and the splitter answers by
 * moving the whole size of one pane to its neighbour or back. Handle i lies between panes i - 1
 * and i, and handles_ and remembered_ use the same index, so widgets have to be appended in order.
 */
#include "splitter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace {
int eventY(const QMouseEvent *event)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return static_cast<int>(event->position().y());
#else
    return event->pos().y();
#endif
}
}  // namespace

SplitterHandle::SplitterHandle(int index, Qt::Orientation orientation, QSplitter *parent, int mode, QColor color)
    : QSplitterHandle(orientation, parent), index_(index), mode_(mode), color_(std::move(color))
{
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change on hovering.
    setMouseTracking(true);
    setArrowWidth(parent->handleWidth());
}

void SplitterHandle::setArrowWidth(int width)
{
    w_ = width;
    h_ = 2 * width;
    update();
}

// The zone holds two arrows of height h_, one above the other. With a handle width of 6, h_ is 12
// and the zone 24 high; in a handle 100 high it starts at 38 for Centre and at 76 for Bottom.
int SplitterHandle::zoneTop() const
{
    switch (mode_) {
    case Centre:
        return height() / 2 - h_;
    case Bottom:
        return height() - 2 * h_;
    default:
        return 0;
    }
}

bool SplitterHandle::inZone(int y) const
{
    const int top = zoneTop();
    return y >= top && y < top + 2 * h_;
}

// The upper arrow covers h_ rows from the zone's top and the lower one the next h_ rows. In the
// Centre example that is 38 to 49 for left and 50 to 61 for right.
void SplitterHandle::mousePressEvent(QMouseEvent *event)
{
    QSplitterHandle::mousePressEvent(event);
    const int y = eventY(event);
    const int top = zoneTop();
    if (y >= top && y < top + h_)
        emit left_clicked(index_);
    else if (y >= top + h_ && y < top + 2 * h_)
        emit right_clicked(index_);
}

void SplitterHandle::mouseMoveEvent(QMouseEvent *event)
{
    // No dragging from the arrows.
    if (inZone(eventY(event))) {
        setCursor(Qt::ArrowCursor);
        event->accept();
        return;
    }
    setCursor(orientation() == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    QSplitterHandle::mouseMoveEvent(event);
}

void SplitterHandle::paintEvent(QPaintEvent *event)
{
    // The base paints first, so the handle's background lies under the arrows.
    QSplitterHandle::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color_);
    painter.setBrush(color_);
    const int y = mode_ == Top ? width() / 2 : zoneTop();
    const int w = w_;
    const int h = h_;
    // The first triangle points left and the second right. With width 6 and y 38 the first has its
    // tip at (1, 44) and its base at x 4.
    painter.drawPolygon(QPolygon({QPoint(w - 2, y + 1), QPoint(1, y + h / 2), QPoint(w - 2, y + h - 1)}));
    painter.drawPolygon(QPolygon({QPoint(1, y + h + 1), QPoint(w - 2, y + h + h / 2), QPoint(1, y + 2 * h - 1)}));
}

Splitter::Splitter(Qt::Orientation orientation, QWidget *parent) : QSplitter(orientation, parent)
{
    setStyleSheet(handleStyle(handleWidth()));
}

QString Splitter::handleStyle(int width)
{
    return QStringLiteral("QSplitter::handle{background:rgba(0,191,255,100);border-radius:%1px;}").arg(width / 2);
}

// QSplitter's function is not virtual, so the arrows and the style follow only when this one is
// called on a Splitter.
void Splitter::setHandleWidth(int width)
{
    // Below 3, w - 2 would fall left of 1 and the arrows would point the wrong way.
    width = std::max(width, 3);
    QSplitter::setHandleWidth(width);
    // A deleted handle leaves a null pointer here, and a plain handle fails the cast; both are
    // skipped.
    for (const QPointer<QSplitterHandle> &handle : std::as_const(handles_))
        if (auto *clickable = qobject_cast<SplitterHandle *>(handle.data()))
            clickable->setArrowWidth(width);
    setStyleSheet(handleStyle(width));
}

// Applies to the next handle created and is then used up, so call it just before adding the
// widget.
void Splitter::setNextAddClick(int mode, QColor color) { next_click_ = ClickRequest{mode, std::move(color)}; }

QSplitterHandle *Splitter::createHandle()
{
    QSplitterHandle *handle = nullptr;
    if (next_click_) {
        // The new widget is not yet counted here, so count() is the index it gets when appended.
        auto *clickable = new SplitterHandle(count(), orientation(), this, next_click_->mode, next_click_->color);
        connect(clickable, &SplitterHandle::left_clicked, this, &Splitter::onLeftClicked);
        connect(clickable, &SplitterHandle::right_clicked, this, &Splitter::onRightClicked);
        handle = clickable;
        next_click_.reset();
    } else {
        handle = QSplitter::createHandle();
    }
    handles_ << handle;
    remembered_ << 0;
    return handle;
}

void Splitter::onLeftClicked(int i)
{
    QList<int> s = sizes();
    // A reference, so what is stored in it outlasts the call; s is a copy that takes effect only
    // through setSizes.
    QList<int> &r = remembered_;
    // Handle 0 has no pane before it. remembered_ grows together with handles_, so this check
    // covers both lists.
    if (i < 1 || i >= handles_.size() || i >= s.size())
        return;
    // A collapsed right pane is opened again first. Sizes 500 and 0 with 300 remembered become 200
    // and 300.
    if (s[i] == 0 && s[i - 1] > 0) {
        if (r[i] > 0 && r[i] < s[i - 1]) {
            s[i] = r[i];
            s[i - 1] -= r[i];
        } else {
            // Without a remembered size that leaves the neighbour some room, the space is halved:
            // 501 becomes 251 and 250.
            s[i] = s[i - 1] / 2;
            s[i - 1] -= s[i];
        }
    } else if (s[i - 1] > 0) {
        // The left pane collapses and its size is kept for the way back: 200 and 300 become 0 and
        // 500, and a right click then restores 200 and 300.
        r[i - 1] = s[i - 1];
        s[i] += s[i - 1];
        s[i - 1] = 0;
    }
    setSizes(s);
}

// Mirrors onLeftClicked: it reopens a collapsed left pane, else collapses the right one. The sum
// of the two sizes stays the same in each case.
void Splitter::onRightClicked(int i)
{
    QList<int> s = sizes();
    QList<int> &r = remembered_;
    if (i < 1 || i >= handles_.size() || i >= s.size())
        return;
    if (s[i - 1] == 0 && s[i] > 0) {
        if (r[i - 1] > 0 && r[i - 1] < s[i]) {
            s[i - 1] = r[i - 1];
            s[i] -= r[i - 1];
        } else {
            s[i - 1] = s[i] / 2;
            s[i] -= s[i - 1];
        }
    } else if (s[i] > 0) {
        r[i] = s[i];
        s[i - 1] += s[i];
        s[i] = 0;
    }
    setSizes(s);
}
