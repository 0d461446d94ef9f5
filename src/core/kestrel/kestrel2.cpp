/*
 * Runs one programmer session: a search fills the list of found devices, a cursor walks that list
 * while opening, and packets then pass through the one device object. A caller that does not want
 * the opened device asks for the next, which continues from the cursor without a new search. The
 * two calls that open by mode search afresh and leave the list and cursor alone.
 */
#include "kestrel/kestrel2.h"

Kestrel2::Kestrel2(std::shared_ptr<HidBackend> backend) : find_(backend), dev_(backend) {}

KestrelDeviceMode Kestrel2::findAndOpen()
{
    found_ = find_.findListIdAndManuProductDevicePath(KESTREL2_ID_LIST, KESTREL2_manufacturer_str,
                                                      KESTREL2_product_str);
    return checkOpenNextFindedDevice(true);
}

KestrelDeviceMode Kestrel2::checkOpenNextFindedDevice(bool first)
{
    if (first)
        open_index_ = 0;
    if (found_.empty())
        return NO_FINDED;
    while (open_index_ < found_.size()) {
        // The cursor moves before the open is tried, so a device that fails is skipped and the
        // next call starts after the one opened.
        const FoundDevice &d = found_[open_index_++];
        if (!dev_.open(d.path))
            continue;
        if (d.idx == OBJ_DEV_IDX)
            return OPEN_SUCCESS;
        if (d.idx == BOOTLOADER_DEV_IDX)
            return OPEN_BOOT;
        return OPEN_OTHER;
    }
    dev_.close();
    return OPEN_TO_TAIL;
}

bool Kestrel2::openFirstWithIdx(int idx)
{
    // idx is not range-checked, so it must be a valid position in the id list; -1 is not.
    const HidId id = KESTREL2_ID_LIST[static_cast<std::size_t>(idx)];
    const auto paths = find_.findIdDevicePath(id.vendor_id, id.product_id);
    return !paths.empty() && dev_.open(paths.front());
}

bool Kestrel2::findAndOpenObjDevice()
{
    return openFirstWithIdx(OBJ_DEV_IDX);
}

bool Kestrel2::findAndOpenBootloader()
{
    return openFirstWithIdx(BOOTLOADER_DEV_IDX);
}

void Kestrel2::close()
{
    dev_.close();
}

bool Kestrel2::sendPack(std::span<const std::uint8_t> packet)
{
    return dev_.send_once_package(packet);
}

std::optional<HidReport> Kestrel2::readRpt(int timeout_ms)
{
    const HidReadResult r = dev_.read_once_package(timeout_ms);
    if (r.code != HID_READ_OK)
        return std::nullopt;
    return r.data;
}

std::optional<HidReport> Kestrel2::sendCmdAndReadRpt(std::span<const std::uint8_t> packet, int timeout_ms)
{
    if (!sendPack(packet))
        return std::nullopt;
    return readRpt(timeout_ms);
}
