#pragma once

#include "chip/worker.h"
#include "fun/bytes.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class FaceConfig;
class Kestrel2Control;
class LanguageControl;
class MainView;
class Version;

// Bytes of the bootloader at the head of the programmer firmware file.
inline constexpr std::size_t KST_BOOTLOADER_SIZE = 0xA000;
inline constexpr double KST_CHECK_PERIOD_S = 0.4;
// A chip seen absent this long has been taken away; a reset is far shorter.
inline constexpr double KST_CHIP_AWAY_S = 0.5;

// Pauses of the firmware update flow; tests shorten them.
struct KestrelUpdateTiming {
    int window_wait_ms = 200;    // after requesting the progress window
    int jump_wait_ms = 1000;     // after the application left for the bootloader
    int opened_wait_ms = 300;    // after the bootloader opened
    int restart_wait_ms = 1000;  // after the new application was started
    int retry_wait_ms = 100;     // between two searches or link checks
};

// What the last link check showed.
struct KestrelLinkView {
    bool linked = false;
    std::vector<int> version;  // hardware version, firmware version, chip type codes
    bool chip = false;
    bool chip_check = true;
    double current = -1.0;  // mA; negative when not measured
    bool operator==(const KestrelLinkView &) const = default;
};

// Keeps the tool's picture of the programmer current: polls the link check,
// finds and opens a programmer when the link fails, keeps the facade's link
// and chip states and the status line up to date, and offers and runs the
// programmer firmware update through its bootloader.
class KestrelConnectCtrl : public ConnectSuspend {
public:
    // The path of the firmware file, or "" when it cannot be found.
    using FirmwareFile = std::function<QString()>;
    using IsAutoStart = std::function<bool()>;
    using StartRun = std::function<void()>;

    KestrelConnectCtrl(Kestrel2Control &kestrel, MainView &view, const LanguageControl &language,
                       const Version &version, const FaceConfig &config, FirmwareFile firmware_file);
    // Stops polling and waits for the polling and update threads.
    ~KestrelConnectCtrl() override;
    KestrelConnectCtrl(const KestrelConnectCtrl &) = delete;
    KestrelConnectCtrl &operator=(const KestrelConnectCtrl &) = delete;

    // Starts the polling thread unless it runs; false when it already runs.
    bool startCheck(double period_s = KST_CHECK_PERIOD_S);
    // The thread ends after the poll in progress or within one 10 ms step.
    void stopCheck();
    bool isBusy() const { return run_state_; }
    // From the operator's Yes to the update question until its result box is
    // closed; no operation may use the programmer meanwhile.
    bool isUpdating() const { return updating_; }

    // Returns once no poll is running and none will start, with the input
    // waiting from the programmer discarded.
    void setSuspend() override;
    void setContinue() override;

    // Sends the status text composed from the last shown values.
    void reflashStatusView();
    // One link check; shows its outcome and sets the facade's states.
    bool checkKestrelConnnectAndView();

    // When a chip newly placed connects and is_on answers true, start_run is
    // called on the polling thread after the poll, unless the monitor was
    // suspended meanwhile. start_run must check itself that no operation is
    // busy. A chip is newly placed once the one before was seen absent, with
    // the programmer linked, for chip-away seconds: neither the short absence
    // of a chip reset nor a lost link makes a new chip.
    void setAutoStart(IsAutoStart is_on, StartRun start_run);
    // The chip in place has had its run, started by hand or automatically:
    // the next automatic start waits until it has been taken away.
    void setChipServed();
    void setChipAwayTime(double seconds) { chip_away_s_ = seconds; }
    void setUpdateTiming(const KestrelUpdateTiming &timing) { timing_ = timing; }

    // The result of the last firmware update.
    bool updateResult() const { return update_ret_; }
    KestrelLinkView lastView() const;

    // The status line text for a link view.
    QString statusText(const KestrelLinkView &view) const;
    // The message key of the update question for a version list that differs
    // from the expected one; nullptr when they are equal.
    static const char *versionQuestionKey(const std::vector<int> &expected, const std::vector<int> &device);
    // The application part of the firmware file; empty when it cannot be read
    // or holds no application.
    static Bytes readFirmwareImage(const QString &path);

private:
    void pollLoop();
    void poll();
    bool handleOpened(int mode);
    void viewUpdate(const KestrelLinkView &view);
    // Under view_mutex_: opens the next placement once the chip has stayed away.
    void trackChipAway(const KestrelLinkView &view);
    std::uint8_t linkRequestByte() const;
    void checkVersion();
    void askUpdate(const char *text_key, bool from_bootloader);
    void startUpdate(bool from_bootloader);
    void runUpdate(bool from_bootloader);
    bool updateApplication(bool from_bootloader, const Bytes &image);
    void updateOver(bool ok);
    void progress(int value);
    void sleepMs(int ms) const;
    QString text(const char *key) const;

    Kestrel2Control &kestrel_;
    MainView &view_;
    const LanguageControl &language_;
    const Version &version_;
    const FaceConfig &config_;
    FirmwareFile firmware_file_;
    KestrelUpdateTiming timing_;

    std::atomic<bool> run_state_{false};
    std::atomic<bool> stop_state_{false};
    std::atomic<bool> suspend_state_{false};
    std::atomic<double> check_wait_{0.3};
    std::atomic<bool> update_ret_{false};
    std::atomic<bool> updating_{false};
    std::atomic<bool> auto_start_pending_{false};

    // Held for each poll; setSuspend takes it to wait for the poll in progress.
    std::mutex poll_mutex_;
    mutable std::mutex view_mutex_;
    KestrelLinkView shown_;
    IsAutoStart is_auto_start_;
    StartRun start_run_;
    std::atomic<double> chip_away_s_{KST_CHIP_AWAY_S};
    bool placement_open_ = true;  // the chip in place has not had its run
    std::optional<std::chrono::steady_clock::time_point> absent_since_;

    std::mutex thread_mutex_;
    std::thread check_thread_;
    std::thread update_thread_;
};
