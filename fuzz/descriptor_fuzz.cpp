// The descriptor line of a programmer-link device: no line crashes the
// reader, and the device it describes, written as a line, reads back the same.
#include "fuzz_check.h"
#include "kestrel/kestrel2_codes.h"
#include "kestrel/link_socket_backend.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string line(reinterpret_cast<const char *>(data), size);
    const std::optional<HidDeviceInfo> info = LinkSocketBackend::parseDescriptor(line, "/s");
    if (!info)
        return 0;
    FUZZ_CHECK(info->path == std::string(LINK_PATH_PREFIX) + "/s");
    nlohmann::json written;
    written[LINK_DESC_VENDOR_ID] = info->vendor_id;
    written[LINK_DESC_PRODUCT_ID] = info->product_id;
    written[LINK_DESC_MANUFACTURER] = info->manufacturer;
    written[LINK_DESC_PRODUCT] = info->product;
    written[LINK_DESC_SERIAL] = info->serial;
    // The reader takes only valid UTF-8 text, so every field can be written again.
    const std::optional<HidDeviceInfo> again = LinkSocketBackend::parseDescriptor(written.dump(), "/s");
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->vendor_id == info->vendor_id && again->product_id == info->product_id);
    FUZZ_CHECK(again->manufacturer == info->manufacturer && again->product == info->product
               && again->serial == info->serial);
    return 0;
}
