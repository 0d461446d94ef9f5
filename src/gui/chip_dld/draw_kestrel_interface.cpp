/*
 * Paints the pin grid of a test plug together with the links a self-test needs, and marks each
 * link as passed or failed. The setters only change the enabled_ and states_ arrays and ask for a
 * repaint. paintEvent then fits box_ to the widget and draws the legend, names and links from that
 * box. linkOf and flashSquare read the same box_, so their geometry is that of the last paint.
 */
#include "chip_dld/draw_kestrel_interface.h"

#include <QFontMetrics>
#include <QLine>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace {

const QColor PASS_COLOR(0, 200, 0);
const QColor FAIL_COLOR(200, 0, 0);
const QColor LINK_B(100, 0, 255);
const QColor LINK_C(255, 100, 0);
const QColor LINK_A(0, 0, 255);
constexpr int FLASH_SQUARE = 60;
constexpr int DOT_DIAMETER = 4;
constexpr int SHORT_LINK = 16;

QFont timesFont(int point_size)
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(point_size);
    return font;
}

QColor nameColor(int row, int column)
{
    // The supply and ground rows are red whatever the column. Only rows 2 to 5 reach the table
    // below, which has one entry per column.
    if (row <= 1 || row == 6 || row == 7)
        return {200, 0, 0};
    if (row >= 8)
        return Qt::black;
    static const QColor by_column[] = {{0, 200, 255}, {100, 0, 255}, {255, 100, 0}};
    return by_column[column];
}

bool isHighPowerCell(int row, int column)
{
    // These are the cells named (8V) and (6V); (5V) is not among them.
    return (row == 0 && column == 2) || (row == 1 && column == 1);
}

} // namespace

const std::array<std::array<const char *, DrawKestrelInterface::COLUMNS>, DrawKestrelInterface::ROWS>
    DrawKestrelInterface::interface_define = {{
        {"VCC", "VIO", "(8V)"},
        {"VDD", "(6V)", "(5V)"},
        {"A1", "B1", "C1"},
        {"A2", "B2", "C2"},
        {"A3", "B3", "C3"},
        {"A4", "B4", "C4"},
        {"GND", "GND", "GND"},
        {"GND", "GND", "GND"},
        {"AD1", "<B5>", "CLK"},
        {"AD2", "B6", "DIO"},
    }};

QString DrawKestrelInterface::pinName(int row, int column)
{
    // at() throws std::out_of_range for a bad row or column; a negative index becomes a huge
    // size_t and is caught the same way.
    return QString::fromLatin1(interface_define.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)));
}

DrawKestrelInterface::DrawKestrelInterface(QWidget *parent) : QWidget(parent), name_font_(timesFont(12))
{
    // This covers the HIGH_POWER entry too, so the high power cells start out highlighted.
    enabled_.fill(true);
    states_.fill(Untested);
}

void DrawKestrelInterface::setTestEnable(int test, bool enable)
{
    // Handled before the range check, and without touching any test result.
    if (test == HIGH_POWER) {
        setHightPowEn(enable);
        return;
    }
    if (test < 0 || test >= TestCount || enabled_[test] == enable)
        return;
    enabled_[test] = enable;
    // A result does not survive switching the test off or on, while repeating the current setting
    // returns above and keeps it.
    states_[test] = Untested;
    update();
}

void DrawKestrelInterface::setHightPowEn(bool enable)
{
    if (enabled_[HIGH_POWER] == enable)
        return;
    enabled_[HIGH_POWER] = enable;
    update();
}

void DrawKestrelInterface::setTestState(int test, int state)
{
    // Results for a disabled test are dropped, so a test has to be enabled before its state is
    // set.
    if (test < 0 || test >= TestCount || !enabled_[test] || states_[test] == state)
        return;
    states_[test] = state;
    update();
}

void DrawKestrelInterface::resetState()
{
    // Clears results only; which tests are enabled stays as it was.
    states_.fill(Untested);
    update();
}

// Returns the largest centred box with width to height of about 6 to 10, leaving a pixel free on
// the limiting sides. A 300 x 302 widget is limited by height and gives 180 x 300 at (60, 1); a 62
// x 200 one is limited by width and gives 60 x 100 at (1, 50).
QRect DrawKestrelInterface::fitBox(const QSize &widget)
{
    int width = 0;
    int height = 0;
    // The height test also guards the division against a widget of zero height.
    if (widget.height() > 0 && static_cast<double>(widget.width()) / widget.height() >= 0.6) {
        height = widget.height() - 2;
        width = static_cast<int>(0.6 * height);
    } else {
        width = widget.width() - 2;
        height = width * 10 / 6;
    }
    return {(widget.width() - width) / 2, (widget.height() - height) / 2, width, height};
}

// With ten rows, a multiple of H / 10 is a border between rows and an odd multiple of H / 20 is
// the middle of one. So 0.3 puts the Uart link across the border between B1 and B2, while 7/20 and
// 17/20 join the middles of the A2 and AD1 rows.
QLine DrawKestrelInterface::linkOf(int test) const
{
    const int X = box_.x();
    const int Y = box_.y();
    const int W = box_.width();
    const int H = box_.height();
    const auto vertical = [](int x, int y_middle) {
        return QLine(x, y_middle - SHORT_LINK / 2, x, y_middle + SHORT_LINK / 2);
    };
    switch (test) {
    case Uart:
        return vertical(static_cast<int>(X + W * 0.5), static_cast<int>(Y + H * 0.3));
    case I2c:
        return vertical(static_cast<int>(X + W * 0.5), static_cast<int>(Y + H * 0.5));
    case Pb5Pb6:
        return vertical(static_cast<int>(X + W * 0.5), static_cast<int>(Y + H * 0.9));
    case Pc3Pc4:
        return vertical(X + W * 5 / 6, static_cast<int>(Y + H * 0.5));
    case Pa2Ad1:
        return {X + 12, Y + H * 7 / 20, X + 12, Y + H * 17 / 20};
    case Pc2Ad2:
        // Runs diagonally from the left side of the C2 cell to the right side of the AD2 cell, 12
        // pixels inside each.
        return {X + W * 2 / 3 + 12, Y + H * 7 / 20, X + W / 3 - 12, Y + H * 19 / 20};
    default:
        return {};
    }
}

QRect DrawKestrelInterface::flashSquare() const
{
    return {box_.x() + box_.width() + 5, 0, FLASH_SQUARE, FLASH_SQUARE};
}

void DrawKestrelInterface::paintEvent(QPaintEvent *)
{
    // Must come first, as everything drawn below takes its position from box_.
    box_ = fitBox(size());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    painter.setPen(Qt::black);
    for (int i = 0; i <= ROWS; ++i) {
        // Multiplying before dividing keeps rounding from adding up: a height of 205 ends exactly
        // at 205, where ten steps of 20 would stop at 200.
        const int y = box_.y() + i * box_.height() / ROWS;
        painter.drawLine(box_.x(), y, box_.x() + box_.width(), y);
    }
    for (int i = 0; i <= COLUMNS; ++i) {
        const int x = box_.x() + i * box_.width() / COLUMNS;
        painter.drawLine(x, box_.y(), x, box_.y() + box_.height());
    }
    // The key mark shows which way round the plug goes.
    const int row_height = box_.height() / ROWS;
    painter.fillRect(box_.x() - 10, (height() - row_height) / 2, 10, row_height, Qt::black);

    drawLegend(painter);
    drawNames(painter);
    // Drawn last so that the links lie on top of the names and the red high power cells.
    drawLinks(painter);
}

void DrawKestrelInterface::drawLegend(QPainter &painter) const
{
    painter.setFont(timesFont(8));
    const struct {
        int y;
        int state;
        const char *caption;
        QColor color;
    } samples[] = {
        {4, Untested, "需要短接", LINK_A},
        {54, Passed, "测试成功", PASS_COLOR},
        {104, Failed, "测试失败", FAIL_COLOR},
    };
    for (const auto &sample : samples) {
        drawLink(painter, QLine(4, sample.y, 50, sample.y), LINK_A, sample.state);
        painter.setPen(sample.color);
        painter.drawText(4, sample.y + 16, QString::fromUtf8(sample.caption));
    }
}

void DrawKestrelInterface::drawNames(QPainter &painter) const
{
    painter.setFont(name_font_);
    const QFontMetrics metrics(name_font_);
    const int cell_width = box_.width() / COLUMNS;
    const int cell_height = box_.height() / ROWS;
    for (int row = 0; row < ROWS; ++row) {
        for (int column = 0; column < COLUMNS; ++column) {
            const int left = box_.x() + column * box_.width() / COLUMNS;
            const int top = box_.y() + row * box_.height() / ROWS;
            QColor color = nameColor(row, column);
            if (enabled_[HIGH_POWER] && isHighPowerCell(row, column)) {
                painter.fillRect(left, top, cell_width, cell_height, QColor(255, 0, 0));
                color = Qt::white;
            }
            const QString name = pinName(row, column);
            const int x = (cell_width - metrics.horizontalAdvance(name)) / 2 + 4;
            // drawText takes the baseline, not the top. A cell 30 high with a font height of 20
            // gives 5 + 20 - 4 = 21.
            const int baseline = (cell_height - metrics.height()) / 2 + metrics.height() - 4;
            painter.setPen(color);
            painter.drawText(left + x, top + baseline, name);
        }
    }
}

void DrawKestrelInterface::drawLinks(QPainter &painter) const
{
    const int X = box_.x();
    const int Y = box_.y();
    const int W = box_.width();
    const int H = box_.height();

    if (enabled_[Flash]) {
        static const QColor fills[] = {Qt::black, PASS_COLOR, FAIL_COLOR};
        const QRect square = flashSquare();
        // setTestState does not check the state's range, so the clamp keeps the index inside the
        // three fills.
        painter.fillRect(square, fills[std::clamp(states_[Flash], 0, 2)]);
        painter.setPen(Qt::white);
        painter.setFont(timesFont(8));
        painter.drawText(square.x() + 12, square.y() + 36, QStringLiteral("FLASH"));
    }

    // VCC and VIO are always joined by the plug.
    const int vcc_y = Y + H / 20 + 1;
    const int vcc_x = X + W / 3 - 12;
    // Passing Untested leaves this link without a tick or cross; the red is just its line colour.
    drawLink(painter, QLine(vcc_x, vcc_y, vcc_x + 24, vcc_y), FAIL_COLOR, Untested);

    const struct {
        int test;
        QColor color;
    } links[] = {
        {Uart, LINK_B}, {I2c, LINK_B}, {Pb5Pb6, LINK_B}, {Pc3Pc4, LINK_C}, {Pa2Ad1, LINK_A}, {Pc2Ad2, LINK_A},
    };
    for (const auto &link : links)
        if (enabled_[link.test])
            drawLink(painter, linkOf(link.test), link.color, states_[link.test]);
}

// Draws the line, a dot on both ends and the state mark at its middle. For an untested link the
// painter is left with no pen, so callers must set one before drawing text or lines.
void DrawKestrelInterface::drawLink(QPainter &painter, const QLine &line, const QColor &color, int state)
{
    painter.setPen(QPen(color, 1));
    painter.drawLine(line);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    const int r = DOT_DIAMETER / 2;
    painter.drawEllipse(QRect(line.p1() - QPoint(r, r), QSize(DOT_DIAMETER, DOT_DIAMETER)));
    painter.drawEllipse(QRect(line.p2() - QPoint(r, r), QSize(DOT_DIAMETER, DOT_DIAMETER)));
    painter.setBrush(Qt::NoBrush);
    drawMark(painter, QPoint((line.x1() + line.x2()) / 2, (line.y1() + line.y2()) / 2), state);
}

void DrawKestrelInterface::drawMark(QPainter &painter, QPoint middle, int state)
{
    const int mx = middle.x();
    const int my = middle.y();
    if (state == Passed) {
        painter.setPen(QPen(PASS_COLOR, 1));
        // Three copies, each a pixel lower, make the tick thicker; the cross below is thickened by
        // shifting right instead.
        for (int i = 0; i < 3; ++i) {
            const QPoint stroke[] = {{mx - 8, my - 7 + i}, {mx, my - 1 + i}, {mx + 9, my - 12 + i}};
            painter.drawPolyline(stroke, 3);
        }
    } else if (state == Failed) {
        painter.setPen(QPen(FAIL_COLOR, 1));
        for (int i = 0; i < 3; ++i) {
            painter.drawLine(mx - 6 + i, my - 5, mx + 4 + i, my + 5);
            painter.drawLine(mx + 4 + i, my - 5, mx - 6 + i, my + 5);
        }
    }
}
