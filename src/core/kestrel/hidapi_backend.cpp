/*
 * Adapts the hidapi C library to the backend interface. Listing copies hidapi's linked list into
 * owned strings, and opening hands the raw handle to a connection object that closes it when
 * destroyed. Read and write results are hidapi's own return values, passed on unchanged.
 */
#include "kestrel/hidapi_backend.h"

#include <mutex>
#include <string>

#include <hidapi.h>

namespace {

std::string narrow(const wchar_t *w)
{
    std::string out;
    if (!w)
        return out;
    // Programmer strings are ASCII; anything wider is kept as '?'.
    for (; *w; ++w)
        out.push_back(*w < 0x80 ? static_cast<char>(*w) : '?');
    return out;
}

class HidapiConnection : public HidConnection {
public:
    // Takes ownership of dev, which must not be null; open() checks that before it builds a
    // connection.
    explicit HidapiConnection(hid_device *dev) : dev_(dev) {}
    ~HidapiConnection() override { hid_close(dev_); }

    int write(const std::uint8_t *report, std::size_t size) override { return hid_write(dev_, report, size); }
    int read(std::uint8_t *buf, std::size_t size, int timeout_ms) override
    {
        return hid_read_timeout(dev_, buf, size, timeout_ms);
    }

private:
    hid_device *dev_;
};

class HidapiBackend : public HidBackend {
public:
    HidapiBackend()
    {
        // The flag is shared by all instances, so hid_init runs once per process however many
        // backends are made.
        static std::once_flag once;
        std::call_once(once, [] { hid_init(); });
    }

    std::vector<HidDeviceInfo> enumerate() override
    {
        std::vector<HidDeviceInfo> out;
        hid_device_info *all = hid_enumerate(0, 0);
        for (const hid_device_info *d = all; d; d = d->next) {
            // The strings are copied because hid_free_enumeration below releases the list together
            // with them.
            out.push_back({d->path ? d->path : "", d->vendor_id, d->product_id, narrow(d->manufacturer_string),
                           narrow(d->product_string), narrow(d->serial_number)});
        }
        hid_free_enumeration(all);
        return out;
    }

    std::unique_ptr<HidConnection> open(const std::string &path) override
    {
        hid_device *dev = hid_open_path(path.c_str());
        if (!dev)
            return nullptr;
        hid_set_nonblocking(dev, 1);
        return std::make_unique<HidapiConnection>(dev);
    }
};

}  // namespace

std::shared_ptr<HidBackend> makeHidapiBackend()
{
    return std::make_shared<HidapiBackend>();
}
