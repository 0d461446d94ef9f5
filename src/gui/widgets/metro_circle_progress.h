#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <array>

class QParallelAnimationGroup;

// Five dots that run across the widget one after another, fading in at the
// left and out at the right: the busy sign of the load-wait dialog.
class MetroCircleProgress : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int radius READ radius WRITE setRadius)
    Q_PROPERTY(QColor color READ color WRITE setColor)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor)
public:
    static constexpr int DOT_COUNT = 5;
    static constexpr int CYCLE_MS = 1840;

    explicit MetroCircleProgress(QWidget *parent = nullptr);

    int radius() const { return radius_; }
    void setRadius(int radius);
    QColor color() const { return color_; }
    void setColor(const QColor &color);
    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor &color);

    QSize sizeHint() const override;

    // Where a dot at x percent of the width is painted.
    static QRectF dotRect(double x, int width, int height, int radius);
    // A dot's current position (percent of the width) and opacity.
    struct Dot {
        double x = 0;
        double opacity = 0;
    };
    Dot dot(int index) const { return dots_.at(index); }
    bool isRunning() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildAnimation();

    int radius_ = 5;
    QColor color_{24, 189, 155};
    QColor background_{Qt::transparent};
    std::array<Dot, DOT_COUNT> dots_{};
    QParallelAnimationGroup *animation_ = nullptr;
};
