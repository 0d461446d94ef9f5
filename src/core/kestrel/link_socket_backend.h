#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrel/hid_backend.h"

// Devices reached through programmer-link sockets (Unix-domain stream sockets
// on which the device side listens). A closed connection is an unplugged device.
class LinkSocketBackend : public HidBackend {
public:
    static constexpr int CONNECT_WAIT_MS = 500;
    static constexpr int DESCRIPTOR_WAIT_MS = 500;

    explicit LinkSocketBackend(std::vector<std::string> socket_paths = {});
    void addSocket(const std::string &socket_path);

    // One entry per socket that answers with a valid descriptor, in the order added.
    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidConnection> open(const std::string &path) override;

    // The descriptor line's fields; empty when the line is not a valid descriptor.
    static std::optional<HidDeviceInfo> parseDescriptor(const std::string &line,
                                                        const std::string &socket_path);

private:
    std::vector<std::string> sockets_;
};
