/*
 * Runs the connector self-test from a fixed-size window and shows each report as it comes in. A
 * click on a check box goes straight to the drawing, which holds the current choice; starting a
 * run copies that choice into selection_, builds the test mask from it and hands the run two
 * callbacks. These only emit signals, so reports and the final result are handled on the interface
 * thread. The window deletes itself on closing, or after the result if a run is still going.
 */
#include "chip_dld/kestrel_test_dlg.h"

#include "chip_dld/draw_kestrel_interface.h"
#include "fun/function.h"
#include "kestrel/kestrel2_codes.h"
#include "kestrel/kestrel2_control.h"
#include "widgets/accessible_names.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

constexpr int WINDOW_WIDTH = 600;
constexpr int WINDOW_HEIGHT = 400;
constexpr int RESULT_SIZE = 5;

const QString START_TEXT = QStringLiteral("开始测试");
const QString TESTING_TEXT = QStringLiteral("测试中 ...");

QString pinPair(int row_a, int column_a, int row_b, int column_b)
{
    return DrawKestrelInterface::pinName(row_a, column_a) + QStringLiteral(" - ")
        + DrawKestrelInterface::pinName(row_b, column_b) + QStringLiteral(" 测试");
}

} // namespace

// Builds the widgets but leaves the check boxes without captions; KestrelTestDlg::show fills those
// in. The widgets become children of window, which therefore owns them.
void Ui_kestrelTestWidget::setupUi(QWidget *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("kestrelTestWidget"));
    window->setFixedSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(12);
    window->setFont(font);

    mainLayout = new QHBoxLayout(window);
    mainLayout->setObjectName(QStringLiteral("mainLayout"));
    drawWidget = new QWidget(window);
    drawWidget->setObjectName(QStringLiteral("drawWidget"));
    drawWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The stretch factors 2 here and 1 for the control column share out the width: of 600 pixels
    // the drawing gets about 400, less margins and spacing.
    mainLayout->addWidget(drawWidget, 2);

    auto *column = new QVBoxLayout;
    column->setObjectName(QStringLiteral("controlLayout"));
    static const char *names[] = {"flashCBox",  "uartCBox",   "i2cCBox",    "pb5Pb6CBox",
                                  "pc3Pc4CBox", "pa2Ad1CBox", "pc2Ad2CBox", "hightPowCBox"};
    // names is indexed by the same bit as testCBoxes, so it needs an entry for each box, in
    // test-mask order.
    for (std::size_t bit = 0; bit < testCBoxes.size(); ++bit) {
        testCBoxes[bit] = new QCheckBox(window);
        testCBoxes[bit]->setObjectName(QString::fromLatin1(names[bit]));
        column->addWidget(testCBoxes[bit]);
    }
    retLabel = new QLabel(window);
    retLabel->setObjectName(QStringLiteral("retLabel"));
    retLabel->setAlignment(Qt::AlignCenter);
    retLabel->setTextFormat(Qt::RichText);
    column->addWidget(retLabel, 1);

    auto *buttons = new QHBoxLayout;
    startTestBt = new QPushButton(START_TEXT, window);
    startTestBt->setObjectName(QStringLiteral("startTestBt"));
    QFont bold = startTestBt->font();
    bold.setBold(true);
    startTestBt->setFont(bold);
    clearBt = new QPushButton(QStringLiteral("清除"), window);
    clearBt->setObjectName(QStringLiteral("clearBt"));
    buttons->addWidget(startTestBt, 2);
    buttons->addWidget(clearBt, 1);
    column->addLayout(buttons);
    mainLayout->addLayout(column, 1);
}

// A bit outside 0-7 gives an empty string. The pin pairs are passed as row and column of the first
// pin, then of the second.
QString KestrelTestDlg::testLabel(int bit)
{
    switch (bit) {
    case DrawKestrelInterface::Flash:
        return QStringLiteral("外挂 Flash 测试");
    case DrawKestrelInterface::Uart:
        return QStringLiteral("UART 测试");
    case DrawKestrelInterface::I2c:
        return QStringLiteral("I2C 测试");
    case DrawKestrelInterface::Pb5Pb6:
        return pinPair(8, 1, 9, 1);
    case DrawKestrelInterface::Pc3Pc4:
        return pinPair(4, 2, 5, 2);
    case DrawKestrelInterface::Pa2Ad1:
        return pinPair(3, 0, 8, 0);
    case DrawKestrelInterface::Pc2Ad2:
        return pinPair(3, 2, 9, 0);
    case DrawKestrelInterface::HIGH_POWER:
        return QStringLiteral("6.5V/8.5V 输出");
    default:
        return {};
    }
}

// The connection check captures kestrel by reference, so kestrel must outlive this window and its
// run.
KestrelTestDlg::KestrelTestDlg(QWidget *parent, Kestrel2Control &kestrel, ConnectSuspend &monitor)
    : QWidget(parent, Qt::Window),
      run_(kestrel.normal, [&kestrel] { return kestrel.isConnect(); }, monitor)
{
    ui_.setupUi(this);
    // Every box starts chosen, the high-voltage output at bit 7 included, until a run stores
    // another choice.
    selection_.fill(true);

    // The drawing takes the placeholder's place, policy and limits.
    drawing_ = new DrawKestrelInterface(this);
    drawing_->setObjectName(QStringLiteral("drawKestrelInterface"));
    drawing_->setSizePolicy(ui_.drawWidget->sizePolicy());
    drawing_->setMinimumSize(ui_.drawWidget->minimumSize());
    drawing_->setMaximumSize(ui_.drawWidget->maximumSize());
    // replaceWidget hands back the old layout item, which is then the caller's to delete. The
    // placeholder widget stays a child of the window, so it needs a delete of its own.
    delete ui_.mainLayout->replaceWidget(ui_.drawWidget, drawing_);
    delete ui_.drawWidget;
    ui_.drawWidget = nullptr;

    connect(ui_.startTestBt, &QPushButton::clicked, this, &KestrelTestDlg::startTest);
    connect(ui_.clearBt, &QPushButton::clicked, this, &KestrelTestDlg::clearTest);
    connect(this, &KestrelTestDlg::test_report, this, &KestrelTestDlg::showReport);
    connect(this, &KestrelTestDlg::test_result, this, &KestrelTestDlg::showResult);
    for (std::size_t bit = 0; bit < ui_.testCBoxes.size(); ++bit) {
        // setChecked does not emit clicked, which is why show() has to set the drawing's flags
        // itself.
        connect(ui_.testCBoxes[bit], &QCheckBox::clicked, this,
                [this, bit](bool checked) { drawing_->setTestEnable(static_cast<int>(bit), checked); });
    }
}

KestrelTestDlg::~KestrelTestDlg()
{
    // The run reports to this window; it ends within its report time-outs.
    run_.wait();
}

// QWidget::show is not virtual, so a call through a QWidget pointer would skip this preparation.
void KestrelTestDlg::show()
{
    setWindowModality(Qt::ApplicationModal);
    setWindowTitle(QStringLiteral("KESTREL2.0 测试"));
    setWindowIcon(style()->standardIcon(QStyle::SP_DialogHelpButton));
    for (std::size_t bit = 0; bit < ui_.testCBoxes.size(); ++bit) {
        ui_.testCBoxes[bit]->setText(testLabel(static_cast<int>(bit)));
        ui_.testCBoxes[bit]->setChecked(selection_[bit]);
        drawing_->setTestEnable(static_cast<int>(bit), selection_[bit]);
    }
    closed_ = false;
    // Asks the run instead of assuming it is idle, so a window shown again during a run keeps the
    // testing look.
    setStartLook(run_.isRunning());
    accessible_names::nameControlsFromCaptions(this);
    QWidget::show();
}

// The start button stays enabled during a run, and startTest ignores its clicks. Clearing is
// blocked, as it would wipe outcomes already reported.
void KestrelTestDlg::setStartLook(bool running)
{
    ui_.startTestBt->setText(running ? TESTING_TEXT : START_TEXT);
    ui_.startTestBt->setStyleSheet(running ? QStringLiteral("color: rgb(255, 100, 0);")
                                           : QStringLiteral("color: rgb(0, 200, 0);"));
    ui_.clearBt->setEnabled(!running);
}

void KestrelTestDlg::startTest()
{
    if (run_.isRunning())
        return;
    // The choice is taken from the drawing, where clicks are recorded. Boxes changed without a run
    // never reach selection_, so the next show() puts them back.
    for (std::size_t bit = 0; bit < selection_.size(); ++bit)
        selection_[bit] = drawing_->isEnabled(static_cast<int>(bit));
    ui_.retLabel->clear();
    drawing_->resetState();
    setStartLook(true);
    // The callbacks run on the run's thread; the signals cross to this one.
    run_.start(
        selfTestMask(selection_), [this](int index, int verdict) { emit test_report(index, verdict); },
        [this](int result) { emit test_result(result); });
}

void KestrelTestDlg::clearTest()
{
    drawing_->resetState();
    ui_.retLabel->clear();
}

void KestrelTestDlg::showReport(int index, int verdict)
{
    // Index 7, the high-voltage output, is dropped too: it has an enable flag in the drawing but
    // no test state.
    if (index < 0 || index >= DrawKestrelInterface::TestCount)
        return;
    // Any verdict other than success counts as failed.
    drawing_->setTestState(index, verdict == KST_RPT_RET_SUCCESS ? DrawKestrelInterface::Passed
                                                                 : DrawKestrelInterface::Failed);
}

void KestrelTestDlg::showResult(int result)
{
    switch (result) {
    case SELF_TEST_NOT_CONNECT:
        ui_.retLabel->setText(Function::getHtmlStr(QStringLiteral("KESTREL2.0 Fail"), COLOR_FAIL, RESULT_SIZE));
        break;
    case SELF_TEST_PASS:
        ui_.retLabel->setText(Function::getHtmlStr(QStringLiteral("PASS"), COLOR_SUCCESS, RESULT_SIZE));
        break;
    default:
        ui_.retLabel->setText(Function::getHtmlStr(QStringLiteral("FAIL"), COLOR_FAIL, RESULT_SIZE));
        break;
    }
    setStartLook(false);
    // The window was closed during the run and waited for this result. deleteLater lets this slot
    // return before the object goes.
    if (closed_)
        deleteLater();
}

void KestrelTestDlg::closeEvent(QCloseEvent *event)
{
    event->accept();
    // A run in progress still reports here; the window goes after that.
    closed_ = true;
    if (!run_.isRunning())
        deleteLater();
}
