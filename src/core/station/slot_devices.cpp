/*
 * Narrows a shared device backend to one programmer: listing keeps devices whose path and serial
 * number both match, and opening any path but the slot's own gives a null pointer.
 */
#include "station/slot_devices.h"

SlotDevices::SlotDevices(std::shared_ptr<HidBackend> all, std::string path, std::string serial)
    : all_(std::move(all)), path_(std::move(path)), serial_(std::move(serial))
{
}

std::vector<HidDeviceInfo> SlotDevices::enumerate()
{
    std::vector<HidDeviceInfo> own;
    for (HidDeviceInfo &device : all_->enumerate())
        if (device.path == path_ && device.serial == serial_)
            own.push_back(std::move(device));
    return own;
}

std::unique_ptr<HidConnection> SlotDevices::open(const std::string &path)
{
    return path == path_ ? all_->open(path) : nullptr;
}
