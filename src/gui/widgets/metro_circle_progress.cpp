/*
 * Drives the dots with one endless animation group that holds a timed sequence for each dot. The
 * animations write position and opacity into dots_, position changes request a repaint, and
 * paintEvent draws whatever dots_ holds at that moment. Showing the widget starts the group and
 * hiding it stops it, so no timer runs for a hidden widget.
 */
#include "metro_circle_progress.h"

#include <QPainter>
#include <QParallelAnimationGroup>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

#include <algorithm>

namespace {
constexpr int STEP_MS = 150;
constexpr int FADE_MS = 120;
constexpr int RUN_MS = 1000;
}  // namespace

MetroCircleProgress::MetroCircleProgress(QWidget *parent) : QWidget(parent) { buildAnimation(); }

// Each sequence is a lead-in pause, fade-in, run, fade-out and closing pause. The two pauses add
// up to 600 ms for every dot, so each sequence lasts CYCLE_MS: dot 2 takes 300 + 120 + 1000 + 120
// + 300 = 1840. A change to a duration or to DOT_COUNT has to be carried over to CYCLE_MS.
void MetroCircleProgress::buildAnimation()
{
    animation_ = new QParallelAnimationGroup(this);
    animation_->setLoopCount(-1);
    for (int i = 0; i < DOT_COUNT; ++i) {
        const auto animate = [this, i](double from, double to, int ms, bool opacity) {
            // Created without a parent, since the group it is added to takes ownership; the
            // outermost group belongs to the widget.
            auto *a = new QVariantAnimation;
            a->setStartValue(from);
            a->setEndValue(to);
            a->setDuration(ms);
            connect(a, &QVariantAnimation::valueChanged, this, [this, i, opacity](const QVariant &value) {
                // Opacity needs no repaint of its own: it changes only alongside a position
                // animation of the same length, which requests one.
                if (opacity) {
                    dots_[i].opacity = value.toDouble();
                } else {
                    dots_[i].x = value.toDouble();
                    update();
                }
            });
            return a;
        };
        auto *cycle = new QSequentialAnimationGroup;
        cycle->addPause(STEP_MS * i);
        auto *fade_in = new QParallelAnimationGroup;
        fade_in->addAnimation(animate(0.0, 1.0, FADE_MS, true));
        fade_in->addAnimation(animate(0.0, 25.0, FADE_MS, false));
        cycle->addAnimation(fade_in);
        cycle->addAnimation(animate(25.0, 75.0, RUN_MS, false));
        auto *fade_out = new QParallelAnimationGroup;
        fade_out->addAnimation(animate(1.0, 0.0, FADE_MS, true));
        fade_out->addAnimation(animate(75.0, 100.0, FADE_MS, false));
        cycle->addAnimation(fade_out);
        cycle->addPause(STEP_MS * (DOT_COUNT - 1 - i));
        animation_->addAnimation(cycle);
    }
}

void MetroCircleProgress::setRadius(int radius)
{
    radius_ = radius;
    update();
}

void MetroCircleProgress::setColor(const QColor &color)
{
    color_ = color;
    update();
}

void MetroCircleProgress::setBackgroundColor(const QColor &color)
{
    background_ = color;
    update();
}

QSize MetroCircleProgress::sizeHint() const { return {100, 2 * radius_}; }

QRectF MetroCircleProgress::dotRect(double x, int width, int height, int radius)
{
    // The factor grows with the height but stays between one and two times radius. With radius 5,
    // a height of 100 gives 2.5, raised to 5; 300 gives 7.5; from 400 on it stays 10.
    const double r = std::clamp(radius / 200.0 * height, double(radius), 2.0 * radius);
    const double d = 2 * r;
    // The dot is shifted left by its own width, so at 0 percent it lies just outside the left edge
    // and at 100 percent it touches the right edge from inside.
    return {x / 100.0 * width - d, (height - r) / 2.0, d, d};
}

bool MetroCircleProgress::isRunning() const { return animation_->state() == QAbstractAnimation::Running; }

void MetroCircleProgress::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), background_);
    painter.setPen(Qt::NoPen);
    for (const Dot &dot : dots_) {
        QColor fill = color_;
        // Replaces any alpha that color_ carries; a waiting dot has opacity 0 and is not seen.
        fill.setAlphaF(static_cast<float>(std::clamp(dot.opacity, 0.0, 1.0)));
        painter.setBrush(fill);
        const QRectF area = dotRect(dot.x, width(), height(), radius_);
        painter.drawRoundedRect(area, area.width() / 2, area.height() / 2);
    }
}

void MetroCircleProgress::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    animation_->start();
}

void MetroCircleProgress::hideEvent(QHideEvent *event)
{
    animation_->stop();
    QWidget::hideEvent(event);
}
