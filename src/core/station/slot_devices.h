#pragma once

#include "kestrel/hid_backend.h"

#include <memory>
#include <string>

// The device sources as one slot sees them: only its own programmer, by port
// path and serial number. Another programmer put on that port stays unseen,
// so a swapped probe never takes over the slot.
class SlotDevices : public HidBackend {
public:
    SlotDevices(std::shared_ptr<HidBackend> all, std::string path, std::string serial);

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidConnection> open(const std::string &path) override;

private:
    std::shared_ptr<HidBackend> all_;
    std::string path_;
    std::string serial_;
};
