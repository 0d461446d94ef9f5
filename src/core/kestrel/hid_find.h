#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kestrel/hid_backend.h"
#include "kestrel/kestrel2_codes.h"

// One discovered programmer: idx is its pair in the id list, or -1 when it
// was matched by its manufacturer and product strings.
struct FoundDevice {
    int idx = -1;
    std::string path;
    bool operator==(const FoundDevice &) const = default;
};

class HidFind {
public:
    explicit HidFind(std::shared_ptr<HidBackend> backend);

    // Paths of devices with both ids, in enumeration order; a non-empty filter
    // keeps those whose upper-cased path contains the upper-cased filter.
    std::vector<std::string> findIdDevicePath(std::uint16_t vendor_id, std::uint16_t product_id,
                                              const std::string &filter = {});
    // Id-matched devices first, then string-matched ones, each in enumeration order.
    std::vector<FoundDevice> findListIdAndManuProductDevicePath(std::span<const HidId> ids,
                                                                const std::string &manufacturer_prefix,
                                                                const std::string &product_prefix);

private:
    std::shared_ptr<HidBackend> backend_;
};
