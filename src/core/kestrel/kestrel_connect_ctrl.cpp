#include "kestrel/kestrel_connect_ctrl.h"

#include "chip/operation_view.h"
#include "config/face_config.h"
#include "fun/function.h"
#include "kestrel/kestrel2_control.h"
#include "language/language_ctrl.h"
#include "version/version.h"

#include <QFile>

#include <algorithm>
#include <chrono>

namespace {

constexpr int SLEEP_STEP_MS = 10;
constexpr std::uint8_t LINK_REQUEST = 0x10;
constexpr std::uint8_t LINK_REQUEST_ENGLISH = 0x80;
constexpr int LINK_RATE_MAX = 7;
constexpr int LANGUAGE_ENGLISH = 1;
// Below this load current a chip that is not watched counts as absent.
constexpr double CHIP_PRESENT_MA = 0.5;

constexpr int BOOT_OPEN_TRIES = 30;
constexpr int RESTART_OPEN_TRIES = 80;
constexpr int RESTART_LINK_TRIES = 10;

constexpr HtmlColor CURRENT_COLOR{200, 100, 0};
constexpr int STATUS_LINK_SIZE = 5;
constexpr int STATUS_VERSION_SIZE = 4;
constexpr int STATUS_CHIP_SIZE = 2;

// Pads the parts after the first to four digits, so {2, 1, 30} becomes "2.0001.0030".
QString versionText(const std::vector<int> &version)
{
    QString text;
    for (std::size_t i = 0; i < version.size(); ++i) {
        if (i == 0)
            text += QString::number(version[i]);
        else
            text += QStringLiteral(".%1").arg(version[i], 4, 10, QLatin1Char('0'));
    }
    return text;
}

QString currentText(double current)
{
    return QStringLiteral(" [ ")
        + Function::getHtmlStr(Function::getFloatText(current, 3) + QStringLiteral(" mA"), CURRENT_COLOR,
                               STATUS_CHIP_SIZE, true)
        + QStringLiteral("]");
}

}  // namespace

KestrelConnectCtrl::KestrelConnectCtrl(Kestrel2Control &kestrel, MainView &view, const LanguageControl &language,
                                       const Version &version, const FaceConfig &config, FirmwareFile firmware_file)
    : kestrel_(kestrel),
      view_(view),
      language_(language),
      version_(version),
      config_(config),
      firmware_file_(std::move(firmware_file))
{
    // A failed check carries an empty version list and otherwise equals the default view. This
    // non-empty list makes even a first failed check differ, so viewUpdate sends it to the status
    // line.
    shown_.version = {2, 1, 0};
}

KestrelConnectCtrl::~KestrelConnectCtrl()
{
    stopCheck();
    // Joined outside the lock: a last poll may still start an update.
    std::thread check;
    {
        std::lock_guard lock(thread_mutex_);
        check = std::move(check_thread_);
    }
    if (check.joinable())
        check.join();
    // An update in progress is not cut short: runUpdate does not look at stop_state_, so this join
    // lasts until its steps are through.
    std::thread update;
    {
        std::lock_guard lock(thread_mutex_);
        update = std::move(update_thread_);
    }
    if (update.joinable())
        update.join();
}

bool KestrelConnectCtrl::startCheck(double period_s)
{
    std::lock_guard lock(thread_mutex_);
    // The polling thread clears run_state_ itself as its last step. A start right after stopCheck
    // therefore still returns false while the last poll is finishing.
    if (run_state_)
        return false;
    // A thread that has left pollLoop stays joinable, and assigning to a joinable std::thread
    // would terminate the program.
    if (check_thread_.joinable())
        check_thread_.join();
    check_wait_ = period_s;
    run_state_ = true;
    // Must be cleared before the thread starts, or pollLoop would end at once.
    stop_state_ = false;
    suspend_state_ = false;
    check_thread_ = std::thread([this] { pollLoop(); });
    return true;
}

void KestrelConnectCtrl::stopCheck()
{
    stop_state_ = true;
}

void KestrelConnectCtrl::setSuspend()
{
    // The flag is set before the lock is taken: a poll that gets the lock later sees it, and one
    // already running is waited for. The mutex is not recursive, so this must not be called from
    // inside a poll; askUpdate sets the flag directly for that reason.
    suspend_state_ = true;
    { std::lock_guard wait_for_poll(poll_mutex_); }
    // Draining comes last, when no poll can lose its reply to it.
    kestrel_.kestrel.dev().free_all_rx();
}

void KestrelConnectCtrl::setContinue()
{
    suspend_state_ = false;
}

void KestrelConnectCtrl::setAutoStart(IsAutoStart is_on, StartRun start_run)
{
    std::lock_guard lock(view_mutex_);
    is_auto_start_ = std::move(is_on);
    start_run_ = std::move(start_run);
}

void KestrelConnectCtrl::setChipServed()
{
    std::lock_guard lock(view_mutex_);
    placement_open_ = false;
}

KestrelLinkView KestrelConnectCtrl::lastView() const
{
    std::lock_guard lock(view_mutex_);
    return shown_;
}

QString KestrelConnectCtrl::text(const char *key) const
{
    return language_.getStr(QString::fromLatin1(key));
}

void KestrelConnectCtrl::sleepMs(int ms) const
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void KestrelConnectCtrl::pollLoop()
{
    using clock = std::chrono::steady_clock;
    while (!stop_state_) {
        bool polled = false;
        if (!suspend_state_) {
            std::lock_guard lock(poll_mutex_);
            // setSuspend may have come while this thread waited for the lock.
            if (!suspend_state_) {
                poll();
                polled = true;
            }
        }
        // The exchange comes before the suspend test, so a request that meets a suspension here is
        // dropped and does not fire after setContinue.
        if (polled && auto_start_pending_.exchange(false) && !suspend_state_) {
            StartRun start;
            {
                // The callback is copied and called without the lock, so it may use lastView or
                // setAutoStart without blocking itself. poll_mutex_ is free by then too, which
                // lets it call setSuspend.
                std::lock_guard lock(view_mutex_);
                start = start_run_;
            }
            if (start)
                start();
        }
        // The pause is cut into short sleeps so that stopCheck takes effect quickly even with a
        // long period. It also applies while suspended, which keeps the loop from spinning.
        const auto until = clock::now() + std::chrono::duration<double>(check_wait_.load());
        while (!stop_state_ && clock::now() < until)
            sleepMs(SLEEP_STEP_MS);
    }
    run_state_ = false;
}

void KestrelConnectCtrl::poll()
{
    // A device that is already open and answers needs no search.
    if (checkKestrelConnnectAndView())
        return;
    int mode = kestrel_.kestrel.findAndOpen();
    if (mode == NO_FINDED)
        return;
    // Moves through the found devices until one is accepted. A mode without a case of its own in
    // handleOpened, such as NO_FINDED, closes the device and returns true, which ends the loop.
    while (!handleOpened(mode))
        mode = kestrel_.kestrel.checkOpenNextFindedDevice();
}

// True when the poll is done with this device, false to try the next one.
bool KestrelConnectCtrl::handleOpened(int mode)
{
    switch (mode) {
    case OPEN_SUCCESS:
        // The check also stores the device's version in shown_, where checkVersion reads it.
        if (!checkKestrelConnnectAndView())
            return false;
        checkVersion();
        return true;
    case OPEN_BOOT: {
        const int app = kestrel_.update.checkApp(readFirmwareImage(firmware_file_()));
        // Valid or invalid, an answer shows that a bootloader is talking, so the update is offered
        // in both cases. Without an answer the search goes on to the next device.
        if (app != KST_APP_CHECK_VALID && app != KST_APP_CHECK_INVALID)
            return false;
        askUpdate("kst_boot", true);
        return true;
    }
    case OPEN_OTHER:
        if (!checkKestrelConnnectAndView())
            return false;
        // This kind of device gets the question without a version comparison.
        askUpdate("kst_v_nspt", false);
        return true;
    default:
        kestrel_.kestrel.close();
        return true;
    }
}

// Combines the base value, the language bit and the rate. English with rate 3 gives 0x10 | 0x80,
// plus 3, which is 0x93. The clamp keeps the rate within the low three bits, so a configured 9
// counts as 7 and cannot spill into the other bits.
std::uint8_t KestrelConnectCtrl::linkRequestByte() const
{
    std::uint8_t request = LINK_REQUEST;
    if (config_.value<int>("language", 0) == LANGUAGE_ENGLISH)
        request |= LINK_REQUEST_ENGLISH;
    request += static_cast<std::uint8_t>(std::clamp(config_.value<int>("rate", 0), 0, LINK_RATE_MAX));
    return request;
}

bool KestrelConnectCtrl::checkKestrelConnnectAndView()
{
    // The request byte is built anew for each check, so a changed language or rate setting goes
    // out with the next one.
    const auto link = kestrel_.normal.checkKestrel({linkRequestByte()}, KST_LINK_CHECK_WAIT_MS);
    // An answer without a chip state counts as a failed link, just like no answer.
    if (!link || !link->chip_state) {
        viewUpdate({false, {}, false, true, -1.0});
        kestrel_.setKestrel(false, false);
        return false;
    }
    KestrelLinkView view{true, {link->hw, link->fw}, *link->chip_state != 0, link->chip_check != 0,
                         link->load_current};
    // Hardware and firmware version stay at indexes 0 and 1, the two that versionQuestionKey
    // compares by size; the chip codes start at index 2.
    view.version.insert(view.version.end(), link->chips.begin(), link->chips.end());
    viewUpdate(view);
    kestrel_.setKestrel(true, view.chip);
    return true;
}

void KestrelConnectCtrl::trackChipAway(const KestrelLinkView &view)
{
    if (!view.linked || view.chip) {
        absent_since_.reset();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!absent_since_)
        absent_since_ = now;
    if (std::chrono::duration<double>(now - *absent_since_).count() >= chip_away_s_)
        placement_open_ = true;
}

void KestrelConnectCtrl::viewUpdate(const KestrelLinkView &view)
{
    IsAutoStart is_auto_start;
    {
        std::lock_guard lock(view_mutex_);
        trackChipAway(view);
        if (view == shown_)
            return;
        if (view.chip && !shown_.chip && placement_open_)
            is_auto_start = is_auto_start_;
        shown_ = view;
    }
    if (is_auto_start && is_auto_start()) {
        setChipServed();
        auto_start_pending_ = true;
    }
    reflashStatusView();
}

void KestrelConnectCtrl::reflashStatusView()
{
    view_.sendStatusView(statusText(lastView()));
}

QString KestrelConnectCtrl::statusText(const KestrelLinkView &view) const
{
    if (!view.linked)
        return Function::getHtmlStr(text("kst_fail"), COLOR_FAIL, STATUS_LINK_SIZE, true) + QLatin1Char(' ');

    QString status = Function::getHtmlStr(text("kst_success"), COLOR_SUCCESS, STATUS_LINK_SIZE, true)
        + Function::getHtmlStr(QStringLiteral(" (V:") + versionText(view.version) + QStringLiteral(") "),
                               COLOR_BLACK, STATUS_VERSION_SIZE, true);
    // A negative current means it was not measured and leaves the reading out of the text.
    const QString current = view.current >= 0 ? currentText(view.current) : QString();
    if (view.chip_check) {
        if (view.chip)
            status += Function::getHtmlStr(text("chip_success"), COLOR_SUCCESS, STATUS_CHIP_SIZE, true) + current;
        else
            status += Function::getHtmlStr(text("chip_fail"), COLOR_FAIL, STATUS_CHIP_SIZE, true);
    } else if (view.current < CHIP_PRESENT_MA) {
        // Without chip watching the load current decides: 0.3 mA reads as no chip, 0.5 mA or more
        // as unknown. An unmeasured current of -1 also lands here, with no number shown.
        status += Function::getHtmlStr(text("chip_fail"), COLOR_FAIL, STATUS_CHIP_SIZE, true) + current;
    } else {
        status += Function::getHtmlStr(text("chip_unknown"), COLOR_WARN, STATUS_CHIP_SIZE, true) + current;
    }
    return status + QLatin1Char(' ');
}

// Names the direction of the first difference. Expected {2, 5} against device {2, 3} gives
// "kst_v_low", and expected {3, 1} against {2, 9} does too, because the hardware version decides
// first. Lists that differ only in chip codes or in length give "kst_v_nmatch".
const char *KestrelConnectCtrl::versionQuestionKey(const std::vector<int> &expected,
                                                   const std::vector<int> &device)
{
    if (expected == device)
        return nullptr;
    // Hardware version first, then firmware version.
    const std::size_t n = std::min<std::size_t>({2, expected.size(), device.size()});
    for (std::size_t i = 0; i < n; ++i) {
        if (expected[i] > device[i])
            return "kst_v_low";
        if (expected[i] < device[i])
            return "kst_v_hight";
    }
    return "kst_v_nmatch";
}

void KestrelConnectCtrl::checkVersion()
{
    if (const char *key = versionQuestionKey(version_.kestrel_version, lastView().version))
        askUpdate(key, false);
}

void KestrelConnectCtrl::askUpdate(const char *text_key, bool from_bootloader)
{
    // Inside a poll: the poll lock is ours already.
    suspend_state_ = true;
    MessageRequest ask;
    ask.title = text("kst_update");
    ask.mode = MessageMode::YesNo;
    ask.icon = MessageIcon::Question;
    ask.text = text(text_key);
    // The callback holds this, so the controller must still exist when the question is answered.
    ask.callback = [this, from_bootloader](bool yes) {
        if (yes)
            startUpdate(from_bootloader);
        else
            setContinue();
    };
    view_.setToMessageView(std::move(ask));
}

void KestrelConnectCtrl::startUpdate(bool from_bootloader)
{
    // Set before the thread exists, so isUpdating is already true when this call returns.
    updating_ = true;
    std::lock_guard lock(thread_mutex_);
    // A finished update's thread may still be returning from its result box.
    if (update_thread_.joinable())
        update_thread_.join();
    update_thread_ = std::thread([this, from_bootloader] { runUpdate(from_bootloader); });
}

void KestrelConnectCtrl::progress(int value)
{
    view_.setProgressBarView(100, value);
}

void KestrelConnectCtrl::runUpdate(bool from_bootloader)
{
    bool opened = true;
    Bytes image;
    // A programmer found in its bootloader needs no jump, and updateApplication reads the image
    // for it.
    if (!from_bootloader) {
        view_.sendUpdateDlgView(text("kst_up_prep"), QString());
        sleepMs(timing_.window_wait_ms);
        // Without an image the programmer is better left in its application.
        image = readFirmwareImage(firmware_file_());
        opened = !image.empty() && kestrel_.update.jumpToBootloader();
        if (opened) {
            progress(2);
            sleepMs(timing_.jump_wait_ms);
            progress(50);
            // From here on the flag tells whether the bootloader was found again after the jump.
            opened = false;
            // With the default timing the 30 tries include about 3 s of pauses. The bar moves from
            // 51 to 80 meanwhile and goes to 100 once the bootloader opens.
            for (int i = 0; i < BOOT_OPEN_TRIES && !opened; ++i) {
                if (kestrel_.kestrel.findAndOpenBootloader()) {
                    opened = true;
                    progress(100);
                    sleepMs(timing_.opened_wait_ms);
                } else {
                    sleepMs(timing_.retry_wait_ms);
                    progress(51 + i);
                }
            }
        }
    }
    // A failed preparation skips the update steps but still reaches updateOver, whose box clears
    // updating_ and resumes polling.
    updateOver(opened && updateApplication(from_bootloader, image));
}

// The update steps shared by both starts, from the bootloader opened to the
// new application answering the link check.
bool KestrelConnectCtrl::updateApplication(bool from_bootloader, const Bytes &prepared)
{
    // The bootloader start has no progress window yet; the other start opened one in runUpdate and
    // only changes its message.
    if (from_bootloader) {
        view_.sendUpdateDlgView(text("kst_updating"), QString());
        sleepMs(timing_.window_wait_ms);
    } else {
        view_.setMegView(text("kst_updating"));
    }
    progress(0);
    sleepMs(timing_.retry_wait_ms);

    // An empty prepared image means the bootloader start, since runUpdate does not get here from
    // the application without an image.
    const Bytes image = prepared.empty() ? readFirmwareImage(firmware_file_()) : prepared;
    if (image.empty())
        return false;

    const int app = kestrel_.update.checkApp(image);
    if (app == KST_APP_CHECK_NO_ANSWER)
        return false;
    // A valid answer skips erase and download and goes straight to starting the application.
    if (app == KST_APP_CHECK_INVALID) {
        int shown = -1;
        // Passes a step on only when the whole percentage changes, so a long download does not
        // flood the view. Of 40000 bytes, 1000 sent is still 2 percent and 1200 makes 3. A total
        // of 0 counts as 100 and avoids the division.
        const auto bar = [this, &shown](std::size_t total, std::size_t sent) {
            const int percent = total > 0 ? static_cast<int>(sent * 100 / total) : 100;
            if (percent == shown)
                return;
            shown = percent;
            view_.setProgressBarView(static_cast<int>(total), static_cast<int>(sent));
        };
        // The order matters, and the first step that fails ends the update before the next is
        // sent.
        if (!kestrel_.update.eraseApp() || !kestrel_.update.startDldApp() || !kestrel_.update.dldApp(image, bar))
            return false;
    }
    if (!kestrel_.update.checkAppAndJumpRun())
        return false;

    view_.setMegView(text("kst_restart"));
    progress(0);
    sleepMs(timing_.restart_wait_ms);
    progress(10);
    bool opened = false;
    // Up to 80 tries move the bar from 11 to 90, which leaves 91 to 100 for the link checks below.
    for (int i = 0; i < RESTART_OPEN_TRIES && !opened; ++i) {
        opened = kestrel_.kestrel.findAndOpenObjDevice();
        if (!opened) {
            sleepMs(timing_.retry_wait_ms);
            progress(11 + i);
        }
    }
    if (!opened)
        return false;

    // An opened device is not yet proof of success: the new application must also answer a link
    // check. Polling is still suspended, so this thread has the check to itself.
    for (int i = 0; i < RESTART_LINK_TRIES; ++i) {
        sleepMs(timing_.retry_wait_ms);
        progress(91 + i);
        if (checkKestrelConnnectAndView()) {
            progress(100);
            return true;
        }
    }
    return false;
}

void KestrelConnectCtrl::updateOver(bool ok)
{
    update_ret_ = ok;
    MessageRequest box;
    box.title = text("kst_update");
    box.mode = MessageMode::Ok;
    box.icon = MessageIcon::None;
    box.text = text(ok ? "kst_up_success" : "kst_up_fail");
    // Runs when the result box is answered. updating_ is cleared before polling resumes, so a poll
    // that follows does not find the update still marked as running.
    box.callback = [this](bool) {
        view_.setUpdateDlgClose();
        updating_ = false;
        setContinue();
        if (!update_ret_)
            view_.seeHelpDoc();
    };
    view_.setToMessageView(std::move(box));
}

Bytes KestrelConnectCtrl::readFirmwareImage(const QString &path)
{
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray all = file.readAll();
    // The file must be longer than the bootloader part. Exactly 0xA000 (40960) bytes hold no
    // application and give an empty result, while 40961 give an image of one byte.
    if (file.error() != QFileDevice::NoError || all.size() <= static_cast<qsizetype>(KST_BOOTLOADER_SIZE))
        return {};
    return Bytes(all.begin() + KST_BOOTLOADER_SIZE, all.end());
}
