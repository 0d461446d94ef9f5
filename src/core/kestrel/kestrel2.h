#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kestrel/hid_backend.h"
#include "kestrel/hid_find.h"
#include "kestrel/kestrel2_codes.h"
#include "kestrel/usb_hid_device.h"

// The programmer session: finds and opens a programmer, sends one packet,
// reads one report.
class Kestrel2 {
public:
    explicit Kestrel2(std::shared_ptr<HidBackend> backend);

    KestrelDeviceMode findAndOpen();
    KestrelDeviceMode checkOpenNextFindedDevice(bool first = false);
    bool findAndOpenObjDevice();
    bool findAndOpenBootloader();
    void close();
    bool isOpen() const { return dev_.isOpen(); }

    bool sendPack(std::span<const std::uint8_t> packet);
    // Only a full 64-byte report counts.
    std::optional<HidReport> readRpt(int timeout_ms = CMD_RPT_WAIT_MS);
    // Reads only when the send succeeded.
    std::optional<HidReport> sendCmdAndReadRpt(std::span<const std::uint8_t> packet,
                                               int timeout_ms = CMD_RPT_WAIT_MS);

    UsbHidDevice &dev() { return dev_; }
    HidFind &find() { return find_; }
    const std::vector<FoundDevice> &foundDevices() const { return found_; }

private:
    bool openFirstWithIdx(int idx);

    HidFind find_;
    UsbHidDevice dev_;
    std::vector<FoundDevice> found_;
    std::size_t open_index_ = 0;
};
