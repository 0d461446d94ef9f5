#pragma once

#include <QFont>
#include <QLine>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>

class QPainter;

// The programmer's target connector as the self-test shows it: the pin grid,
// the links the test plug must make, and each link's test outcome.
class DrawKestrelInterface : public QWidget {
    Q_OBJECT

public:
    // Tests 0-6 by their bit in the test mask; the high-voltage output is bit 7.
    enum Test : int { Flash = 0, Uart, I2c, Pb5Pb6, Pc3Pc4, Pa2Ad1, Pc2Ad2, TestCount };
    static constexpr int HIGH_POWER = TestCount;
    enum State : int { Untested = 0, Passed = 1, Failed = 2 };

    static constexpr int ROWS = 10;
    static constexpr int COLUMNS = 3;
    // Pin names by row (top first) and column.
    static const std::array<std::array<const char *, COLUMNS>, ROWS> interface_define;
    // "P<row>_<column>" of the pin table.
    static QString pinName(int row, int column);

    explicit DrawKestrelInterface(QWidget *parent = nullptr);

    void setFlashEn(bool enable) { setTestEnable(Flash, enable); }
    void setUartEn(bool enable) { setTestEnable(Uart, enable); }
    void setI2cEn(bool enable) { setTestEnable(I2c, enable); }
    void setPb5Pb6En(bool enable) { setTestEnable(Pb5Pb6, enable); }
    void setPc3Pc4En(bool enable) { setTestEnable(Pc3Pc4, enable); }
    void setPa2Ad1En(bool enable) { setTestEnable(Pa2Ad1, enable); }
    void setPc2Ad2En(bool enable) { setTestEnable(Pc2Ad2, enable); }
    void setHightPowEn(bool enable);

    void setFlashState(int state) { setTestState(Flash, state); }
    void setUartState(int state) { setTestState(Uart, state); }
    void setI2cState(int state) { setTestState(I2c, state); }
    void setPb5Pb6State(int state) { setTestState(Pb5Pb6, state); }
    void setPc3Pc4State(int state) { setTestState(Pc3Pc4, state); }
    void setPa2Ad1State(int state) { setTestState(Pa2Ad1, state); }
    void setPc2Ad2State(int state) { setTestState(Pc2Ad2, state); }
    void resetState();

    // A change of a test's enable flag forgets its state.
    void setTestEnable(int test, bool enable);
    // Kept only while the test is enabled.
    void setTestState(int test, int state);
    // Tests 0-6 and HIGH_POWER.
    bool isEnabled(int test) const { return enabled_.at(static_cast<std::size_t>(test)); }
    int testState(int test) const { return states_.at(static_cast<std::size_t>(test)); }

    // The connector's box, 6 : 10 and centred, for a widget of this size.
    static QRect fitBox(const QSize &widget);
    // The two ends of a test's link on the last painted box; empty for the
    // flash test, which is a square of its own.
    QLine linkOf(int test) const;
    // The flash test's square.
    QRect flashSquare() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void drawLegend(QPainter &painter) const;
    void drawNames(QPainter &painter) const;
    void drawLinks(QPainter &painter) const;
    static void drawLink(QPainter &painter, const QLine &line, const QColor &color, int state);
    static void drawMark(QPainter &painter, QPoint middle, int state);

    std::array<bool, TestCount + 1> enabled_{};
    std::array<int, TestCount> states_{};
    QRect box_{0, 0, 60, 100};
    QFont name_font_;
};
