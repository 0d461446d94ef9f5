#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What discovery learns of one HID device without opening it.
struct HidDeviceInfo {
    std::string path;  // unique per device; link devices are "link:" + socket path
    std::uint16_t vendor_id = 0;
    std::uint16_t product_id = 0;
    std::string manufacturer;
    std::string product;
    std::string serial;
};

// One opened HID device. Implementations are used from one thread at a time;
// UsbHidDevice serialises every write and read with its own lock.
class HidConnection {
public:
    static constexpr std::size_t OUTPUT_REPORT_SIZE = 65;  // report id 0 + 64 data bytes
    static constexpr std::size_t INPUT_REPORT_SIZE = 64;

    virtual ~HidConnection() = default;
    // Writes one output report of OUTPUT_REPORT_SIZE bytes; returns the bytes
    // written, or -1 when the device is gone.
    virtual int write(const std::uint8_t *report, std::size_t size) = 0;
    // Reads one input report into buf (at least INPUT_REPORT_SIZE bytes);
    // returns its length, 0 when nothing came within timeout_ms, -1 on error.
    virtual int read(std::uint8_t *buf, std::size_t size, int timeout_ms) = 0;
};

// A source of HID devices: hidapi, programmer-link sockets, the in-process simulator.
class HidBackend {
public:
    virtual ~HidBackend() = default;
    virtual std::vector<HidDeviceInfo> enumerate() = 0;
    // Opens the device at path; empty when it is gone or taken.
    virtual std::unique_ptr<HidConnection> open(const std::string &path) = 0;
};
