#pragma once

#include "chip/worker.h"
#include "fun/bytes.h"

#include <QString>

#include <cstdint>
#include <functional>

class Kestrel2Control;
class LanguageControl;
class LogControl;
class OperationView;
class Vkr386x;

// The chip utilities of the chip download window: connection-check lock,
// reset, erase, eFuse, chip information and flash reads with the decode of
// the INFO area's factory test block.
class FunControl {
public:
    // Gets the bytes of a completed flash read, on the worker thread.
    using ReadCallback = std::function<void(const Bytes &)>;

    // The flash read asks the programmer for at most this much at once.
    static constexpr std::uint32_t FLASH_READ_CHUNK = 1024;

    FunControl(Kestrel2Control &kestrel, const Vkr386x &chip, ConnectSuspend &monitor, LogControl &log,
               const LanguageControl &language, OperationView &view);

    // Interface thread; each starts its action and returns at once.
    void lock();
    void unlock();
    void resetChip();
    // Asks first.
    void eraseChip();
    void readEfuse();
    void readChipInfo();
    // area 0 = program area, 1 = INFO area. An empty title names the read "Read Chip".
    void readChipFlash(const QString &title, std::uint32_t address, std::uint32_t size, int area = 0,
                       bool decode = false, ReadCallback callback = {});

    bool isBusy() const { return worker_.isBusy(); }
    void wait() { worker_.wait(); }

private:
    void runLock(int check_flag);
    void runResetChip();
    void runEraseChip();
    void runReadEfuse();
    void runReadChipInfo();
    void runReadChipFlash(const QString &title, std::uint32_t address, std::uint32_t size, int area,
                          bool decode, const ReadCallback &callback);
    void writeFactoryTestBlock(const Bytes &read, std::uint32_t address);

    Kestrel2Control &kestrel_;
    const Vkr386x &chip_;
    OperationView &view_;
    OperationWorker worker_;
};
