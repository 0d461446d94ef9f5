// The tool tabs of the chip download window: guarded jobs, the test fields,
// the PHY and log saves, the self-test window and the two hidden unlock gestures.

#include "chip_dld/chip_download_dlg.h"

#include "chip/chip_dld_run.h"
#include "chip/fun_control.h"
#include "chip/kestrel_control.h"
#include "chip/log_control.h"
#include "chip_dld/chip_dld_rules.h"
#include "chip_dld/kestrel_test_dlg.h"
#include "chip_dld/operation_log_view.h"
#include "chip_dld/project_tree_control.h"
#include "fun/function.h"
#include "gol.h"
#include "platform/file_writer.h"

#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QDateTime>
#include <QDir>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

namespace {

// Seconds within which the second and third double clicks must follow the first.
constexpr double UNLOCK_WINDOW_S = 1.0;
// The first double click counts as one of these.
constexpr int UNLOCK_CLICKS = 3;
constexpr int BOX_TEXT_SIZE = 4;
// Largest mode that sendTriger accepts; the smallest is 0.
constexpr int TRIGER_MODE_MAX = 255;

const QString PHY_FILE_STEM = QStringLiteral("chip_phy_info");
const QString BIN_SUFFIX = QStringLiteral(".bin");

} // namespace

void ChipDownloadDlg::guarded(const std::function<void()> &job)
{
    if (isBusy())
        return;
    setLogView(QString(), true);
    progress_frozen_ = false;
    job();
}

// Called inside a guarded job, whose clearing of the log came first, so this line stands alone.
// The text is fixed and does not come from the language catalogue.
void ChipDownloadDlg::inputError()
{
    log_ctrl_->setLogView({QStringLiteral("输入参数错误")}, {COLOR_FAIL});
}

// All three fields must parse before anything is sent. With the start values 0, 100 and 0 this
// asks for 256 bytes from address 0, since the size is read as hex.
void ChipDownloadDlg::readExtFlash()
{
    const auto address = parseHexField(ui_.addrLEdit->text());
    const auto size = parseHexField(ui_.sizeLEdit->text());
    const auto mode = parseDecimalField(ui_.modeLEdit->text());
    if (!address || !size || !mode) {
        inputError();
        return;
    }
    kst_ctrl_->readExtFlash(*address, *size, *mode);
}

// The address field is not read here, so a bad address does not stop the action.
void ChipDownloadDlg::sendTriger()
{
    const auto size = parseHexField(ui_.sizeLEdit->text());
    const auto mode = parseDecimalField(ui_.modeLEdit->text());
    // The two parse checks must stay in front, because the later terms read the values inside.
    if (!size || !mode || *size == 0 || *mode < 0 || *mode > TRIGER_MODE_MAX) {
        inputError();
        return;
    }
    kst_ctrl_->sendTriger(*size, *mode);
}

// Takes the same fields under the same rules as readExtFlash, but hands them to the chip functions
// instead.
void ChipDownloadDlg::readChipWithFields()
{
    const auto address = parseHexField(ui_.addrLEdit->text());
    const auto size = parseHexField(ui_.sizeLEdit->text());
    const auto mode = parseDecimalField(ui_.modeLEdit->text());
    if (!address || !size || !mode) {
        inputError();
        return;
    }
    fun_ctrl_->readChipFlash(QString(), *address, *size, *mode);
}

// Null until openKestrelTest has made the window.
KestrelTestDlg *ChipDownloadDlg::kestrelTestDlg() const
{
    return kestrel_test_dlg_;
}

void ChipDownloadDlg::openKestrelTest()
{
    // A window closed during its run is still finishing it: show that one.
    if (!kestrel_test_dlg_) {
        kestrel_test_dlg_ = new KestrelTestDlg(this, frame_.gol.kestrel, monitor_link_);
        // A window of its own opens where the system puts it; this one belongs over the tool.
        kestrel_test_dlg_->adjustSize();
        kestrel_test_dlg_->move(window()->frameGeometry().center() - kestrel_test_dlg_->rect().center());
    }
    kestrel_test_dlg_->show();
}

// ---- PHY save ---------------------------------------------------------------------

void ChipDownloadDlg::onPhyRead(const Bytes &bytes)
{
    // On the chip functions worker: the question comes on the interface
    // thread, after the read's log lines.
    QMetaObject::invokeMethod(
        this, [this, bytes] { QTimer::singleShot(phy_save_delay_ms_, this, [this, bytes] { askSavePhy(bytes); }); },
        Qt::QueuedConnection);
}

// Asks whether to save what onPhyRead delivered. The callback holds its own copy of the bytes, so
// they are still there when the answer comes after this method has returned. Any answer but OK
// drops them.
void ChipDownloadDlg::askSavePhy(const Bytes &bytes)
{
    MessageRequest ask;
    ask.title = text("save_to_file");
    ask.mode = MessageMode::OkCancel;
    ask.icon = MessageIcon::Question;
    ask.text = Function::getHtmlStr(text("save_to_file_ask"), COLOR_WARN, BOX_TEXT_SIZE);
    ask.callback = [this, bytes](bool ok) {
        if (ok)
            savePhy(bytes);
    };
    setToMessageView(std::move(ask));
}

void ChipDownloadDlg::savePhy(const Bytes &bytes)
{
    const QString dir = getTempPathDir();
    const QString name = Function::getFileName(dir.isEmpty() ? QStringLiteral(".") : dir, PHY_FILE_STEM + BIN_SUFFIX);
    QString path = frame_.save_file ? frame_.save_file(text("save_to_file"), {QStringLiteral("*.bin")}, dir, name)
                                    : QString();
    if (path.isEmpty())
        return;
    if (!path.endsWith(BIN_SUFFIX, Qt::CaseInsensitive))
        path += BIN_SUFFIX;
    saveTempPathDir(path);

    const bool saved = FileWriter::write(path, bytes);

    MessageRequest box;
    box.title = text("save_to_file");
    box.mode = MessageMode::Ok;
    if (saved) {
        box.icon = MessageIcon::None;
        box.text = Function::getHtmlStr(text("save_success"), COLOR_SUCCESS, BOX_TEXT_SIZE);
        box.callback = [this, path](bool) {
            if (frame_.reveal_file)
                frame_.reveal_file(path);
        };
    } else {
        box.icon = MessageIcon::Critical;
        box.text = Function::getHtmlStr(text("save_fail"), COLOR_FAIL, BOX_TEXT_SIZE);
    }
    setToMessageView(std::move(box));
}

// ---- log save ------------------------------------------------------------------------

void ChipDownloadDlg::saveLog()
{
    const QString dir = getTempPathDir();
    const QString name = text("log_file") + QStringLiteral(".html");
    const QString path = frame_.save_file
        ? frame_.save_file(text("log_save_as"), {QStringLiteral("*.html"), QStringLiteral("*.txt")}, dir, name)
        : QString();
    if (path.isEmpty())
        return;
    // The directory is shared with the PHY save through temp_dir_, so each save starts where the
    // other ended.
    saveTempPathDir(path);

    const QDateTime now = QDateTime::currentDateTime();
    // A plain local time prints no zone in ISO form. Fixing the offset first adds it at the end,
    // such as +02:00.
    const QString first_line = frame_.gol.version.getName() + QStringLiteral(", ")
        + now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
    QString error;
    // Success stays silent here, unlike in savePhy; only a failure opens a box, with the path and
    // the reason.
    if (log_view_->save(path, first_line, error))
        return;
    MessageRequest box;
    box.title = text("log_save_as");
    box.mode = MessageMode::Ok;
    box.icon = MessageIcon::Critical;
    box.text = Function::getHtmlStr(text("save_fail"), COLOR_FAIL, BOX_TEXT_SIZE);
    box.informative = QDir::toNativeSeparators(path) + QStringLiteral(": ") + error;
    setToMessageView(std::move(box));
}

// ---- event filters ------------------------------------------------------------------

bool ChipDownloadDlg::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == ui_.splitter) {
        // After the splitter has spread the new width by its stretch factors.
        if (type == QEvent::Resize)
            QMetaObject::invokeMethod(this, &ChipDownloadDlg::applySplitterShare, Qt::QueuedConnection);
        return false;
    }
    if (watched == ui_.runCtrlBt) {
        if (type == QEvent::HoverMove && !hovered_) {
            hovered_ = true;
            showRunLook();
            return true;
        }
        if (type == QEvent::HoverLeave && hovered_) {
            hovered_ = false;
            showRunLook();
            return true;
        }
        return false;
    }
    if (type != QEvent::MouseButtonDblClick && type != QEvent::MouseButtonRelease)
        return FacePage::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);

    if (watched == ui_.projectTreeWidget->viewport()) {
        if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton && !run_ctrl_->isBusy()
            && cfg_mode_ == CFG_MODE_CUSTOM) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
            const QPoint pos = mouse->position().toPoint();
#else
            const QPoint pos = mouse->pos();
#endif
            if (QTreeWidgetItem *item = ui_.projectTreeWidget->itemAt(pos))
                pj_ctrl_->leftClicked(item, pos.x());
        }
        return false;
    }
    if (type != QEvent::MouseButtonDblClick)
        return false;
    if (watched == ui_.funTab && mouse->button() == Qt::LeftButton && ui_.kestrelTestBt->isHidden())
        return selfTestUnlockClick();
    if ((watched == ui_.tabWidget || watched == ui_.tabWidget->tabBar()) && mouse->button() == Qt::MiddleButton
        && !ui_.tabWidget->isTabVisible(DEBUG_TAB_INDEX)) {
        if (frame_.ask_test_password) {
            frame_.ask_test_password(this, [this] {
                ui_.tabWidget->setTabVisible(DEBUG_TAB_INDEX, true);
                ui_.tabWidget->setCurrentIndex(DEBUG_TAB_INDEX);
                nameControls();
            });
        }
        return true;
    }
    return false;
}

// Counts the double clicks of one series, timed from the first and not from the one before. Clicks
// at 0, 0.4 and 0.9 s show the button. With clicks at 0, 0.6 and 1.2 s the third is too late and
// resets the count, so a fourth starts a new series. Returns true only for the click that
// completes a series.
bool ChipDownloadDlg::selfTestUnlockClick()
{
    const double at = now();
    if (click_count_ == 0) {
        first_click_time_ = at;
        click_count_ = 1;
        return false;
    }
    if (at - first_click_time_ > UNLOCK_WINDOW_S) {
        // Too slow: this one starts nothing, the next begins a new series.
        click_count_ = 0;
        return false;
    }
    if (++click_count_ < UNLOCK_CLICKS)
        return false;
    click_count_ = 0;
    ui_.kestrelTestBt->show();
    return true;
}
