#pragma once

#include "chip/worker.h"
#include "fun/bytes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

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
    // The outcome of the last action; a question answered No leaves none.
    std::optional<OperationResult> lastResult() const { return worker_.lastResult(); }
    void clearResult() { worker_.clearResult(); }

private:
    OperationResult runLock(int check_flag);
    OperationResult runResetChip();
    OperationResult runEraseChip();
    OperationResult runReadEfuse();
    OperationResult runReadChipInfo();
    OperationResult runReadChipFlash(const QString &title, std::uint32_t address, std::uint32_t size, int area,
                                     bool decode, const ReadCallback &callback);
    // Writes the decode of the factory test block; its fields, or null when
    // the read does not cover the block.
    nlohmann::ordered_json writeFactoryTestBlock(const Bytes &read, std::uint32_t address);

    Kestrel2Control &kestrel_;
    const Vkr386x &chip_;
    OperationView &view_;
    OperationWorker worker_;
};
