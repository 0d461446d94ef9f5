#pragma once

#include "chip/self_test_run.h"

#include <QWidget>

#include <array>

class ConnectSuspend;
class DrawKestrelInterface;
class Kestrel2Control;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;

// The widgets of the self-test window.
class Ui_kestrelTestWidget {
public:
    void setupUi(QWidget *window);

    QHBoxLayout *mainLayout = nullptr;
    QWidget *drawWidget = nullptr;  // placeholder, replaced by the drawing
    std::array<QCheckBox *, SELF_TEST_COUNT + 1> testCBoxes{};
    QLabel *retLabel = nullptr;
    QPushButton *startTestBt = nullptr;
    QPushButton *clearBt = nullptr;
};

// The programmer's connector self-test: choose the tests, run them and see
// each link passed or failed on the drawing. Made anew for each opening.
class KestrelTestDlg : public QWidget {
    Q_OBJECT

public:
    KestrelTestDlg(QWidget *parent, Kestrel2Control &kestrel, ConnectSuspend &monitor);
    ~KestrelTestDlg() override;

    // Application-modal, with every test as last chosen.
    void show();
    bool isRunning() const { return run_.isRunning(); }
    DrawKestrelInterface *drawing() const { return drawing_; }
    // Waits for a run in progress; tests and shut-down only.
    void wait() { run_.wait(); }

    // The check box labels in test-mask bit order.
    static QString testLabel(int bit);

signals:
    void test_report(int index, int verdict);
    void test_result(int result);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void startTest();
    void clearTest();
    void showReport(int index, int verdict);
    void showResult(int result);
    void setStartLook(bool running);

    Ui_kestrelTestWidget ui_;
    DrawKestrelInterface *drawing_ = nullptr;
    SelfTestRun run_;
    std::array<bool, SELF_TEST_COUNT + 1> selection_{};
    // Closed while the test ran: goes once the result is in.
    bool closed_ = false;
};
