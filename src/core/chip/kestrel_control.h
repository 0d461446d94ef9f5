#pragma once

#include "chip/worker.h"
#include "fun/bytes.h"

#include <QString>

#include <cstdint>
#include <optional>

class Kestrel2Control;
class LanguageControl;
class LogControl;
class OperationView;

// The trigger command carries the delay in 24 bits.
inline constexpr std::uint32_t TRIGER_DELAY_MAX = 0xFFFFFF;
// External flash is read in parts of this size, each a progress step.
inline constexpr std::uint32_t EXT_FLASH_READ_CHUNK = 4096;
// How long an offline download may take to report its result.
inline constexpr double OFFLINE_RESULT_WAIT_S = 20.0;

// Actions of the chip download window on the projects stored in the
// programmer and on the programmer's test hardware.
class KestrelControl {
public:
    KestrelControl(Kestrel2Control &kestrel, ConnectSuspend &monitor, LogControl &log,
                   const LanguageControl &language, OperationView &view);

    // Interface thread. Each starts its action on the worker thread and
    // returns at once; deleteProject asks first.
    void deleteProject(int number);
    void setToCurrent(int number);
    void setStartOfflineDownload();
    void readMac(int number);
    // Refuses an empty password with a message box.
    void setOffline(int number, std::uint32_t times, const QString &password);
    void getOffline(int number);
    void readExtFlash(std::uint32_t address, std::uint32_t size, int mode);
    void eraseExtFlash();
    void setVddOutVoltage(int index);
    // Refuses a delay that does not fit the command with the input error line.
    void sendTriger(std::uint32_t delay_us, int mode);
    void getAdc();

    bool isBusy() const { return worker_.isBusy(); }
    void wait() { worker_.wait(); }
    // The outcome of the last action, or of a refused request (empty
    // password, delay too long); a question answered No leaves none.
    std::optional<OperationResult> lastResult() const { return worker_.lastResult(); }
    void clearResult() { worker_.clearResult(); }

    // The wait for an offline download's result; shorter in tests.
    void setOfflineResultWait(double seconds) { offline_wait_s_ = seconds; }

    // The password as the programmer takes it: UTF-8, cut or zero-filled to 8 bytes.
    static Bytes offlinePassword(const QString &password);

private:
    OperationResult runDeleteProject(int number);
    OperationResult runSetToCurrent(int number);
    OperationResult runStartOfflineDownload();
    OperationResult runReadMac(int number);
    OperationResult runSetOffline(int number, std::uint32_t times, const Bytes &password);
    OperationResult runGetOffline(int number);
    OperationResult runReadExtFlash(std::uint32_t address, std::uint32_t size, int mode);
    OperationResult runEraseExtFlash();
    OperationResult runSetVddOutVoltage(int index);
    OperationResult runSendTriger(std::uint32_t delay_us, int mode);
    OperationResult runGetAdc();

    Kestrel2Control &kestrel_;
    OperationView &view_;
    OperationWorker worker_;
    double offline_wait_s_ = OFFLINE_RESULT_WAIT_S;
};
