#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "fun/bytes.h"
#include "kestrel/hid_backend.h"
#include "kestrel/kestrel2_codes.h"

class DeviceLock;

// One input report of the programmer.
using HidReport = std::array<std::uint8_t, HID_ONCE_PACK_SIZE>;

// read_once_package codes.
inline constexpr int HID_READ_NOT_OPEN = 0;
inline constexpr int HID_READ_OK = 1;
inline constexpr int HID_READ_ERROR = -1;
inline constexpr int HID_READ_TIMEOUT = -2;

struct HidReadResult {
    int code = HID_READ_NOT_OPEN;
    HidReport data{};  // valid when code == HID_READ_OK
};

struct HidBulkRead {
    int code = 0;  // 1 only when exactly the asked size was gathered
    Bytes data;
};

// One HID device opened by path, marked as taken for other processes while open.
// Every single report write and read holds hid_tx_rx_lock.
class UsbHidDevice {
public:
    explicit UsbHidDevice(std::shared_ptr<HidBackend> backend);
    ~UsbHidDevice();
    UsbHidDevice(const UsbHidDevice &) = delete;
    UsbHidDevice &operator=(const UsbHidDevice &) = delete;

    bool isOpen() const { return hid_dev_state.load(); }
    // Closes whatever is open first; false when the device is taken by another
    // process or does not open.
    bool open(const std::string &path);
    bool reopen();
    void close();
    std::string path() const;

    // Writes report id 0 and data zero-padded to 64 bytes; data over 64 bytes fails.
    bool send_once_package(std::span<const std::uint8_t> data);
    HidReadResult read_once_package(int timeout_ms = 100);
    // Discards what waits, at most FREE_RX_MAX_REPORTS reports.
    void free_all_rx();
    static constexpr int FREE_RX_MAX_REPORTS = 1024;
    bool send_datas(std::span<const std::uint8_t> data, int takt_ms = 2);
    HidBulkRead read_datas(int size = 64, int timeout_ms = 1000);

    // Name of the cross-process mark for a device path: lower-cased, cut to
    // start at the first "hid" when there is one.
    static std::string lockName(const std::string &path);

private:
    std::shared_ptr<HidBackend> backend_;
    std::unique_ptr<HidConnection> hid_dev;
    std::atomic<bool> hid_dev_state{false};
    std::string hid_path;
    mutable std::mutex hid_tx_rx_lock;
    std::unique_ptr<DeviceLock> hid_dev_mutex;
};
