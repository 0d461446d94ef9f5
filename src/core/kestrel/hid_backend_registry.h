#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kestrel/hid_backend.h"

class LinkSocketBackend;

// The enabled device sources merged in a fixed order: the real devices, then
// link sockets, then the in-process simulator. Configure before first use.
class HidBackendRegistry : public HidBackend {
public:
    // real may be empty (tests); the application passes makeHidapiBackend().
    explicit HidBackendRegistry(std::shared_ptr<HidBackend> real);
    ~HidBackendRegistry() override;

    // False where link sockets (Unix-domain) are not available.
    bool addLinkSocket(const std::string &socket_path);
    void setSimulator(std::shared_ptr<HidBackend> simulator);
    // From now on only the device with this path or serial number is listed;
    // empty lists every device again.
    void keepOnly(const std::string &path_or_serial) { keep_only_ = path_or_serial; }

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidConnection> open(const std::string &path) override;

private:
    std::vector<HidBackend *> ordered() const;

    std::shared_ptr<HidBackend> real_;
    std::shared_ptr<LinkSocketBackend> links_;  // empty where not available
    std::shared_ptr<HidBackend> simulator_;
    std::string keep_only_;
};
