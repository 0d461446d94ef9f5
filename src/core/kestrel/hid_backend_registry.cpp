/*
 * Merges several device sources behind the single backend interface. Listing joins what each
 * source reports, and opening offers the path to each source in turn until one returns a
 * connection. Both walk the same ordered list, rebuilt on each call, so a simulator set later is
 * picked up by the next call. The keep-only filter narrows listing but leaves opening by path
 * unaffected.
 */
#include "kestrel/hid_backend_registry.h"

#include "kestrel/link_socket_backend.h"

HidBackendRegistry::HidBackendRegistry(std::shared_ptr<HidBackend> real) : real_(std::move(real))
{
#ifndef _WIN32
    links_ = std::make_shared<LinkSocketBackend>();
#endif
}

HidBackendRegistry::~HidBackendRegistry() = default;

bool HidBackendRegistry::addLinkSocket(const std::string &socket_path)
{
#ifndef _WIN32
    links_->addSocket(socket_path);
    return true;
#else
    (void)socket_path;
    return false;
#endif
}

void HidBackendRegistry::setSimulator(std::shared_ptr<HidBackend> simulator)
{
    simulator_ = std::move(simulator);
}

std::vector<HidBackend *> HidBackendRegistry::ordered() const
{
    std::vector<HidBackend *> out;
    // The cast gives the braced list one element type, which its deduction needs. Sources that are
    // absent are null here and drop out.
    for (HidBackend *b : {real_.get(), static_cast<HidBackend *>(links_.get()), simulator_.get()})
        if (b)
            out.push_back(b);
    return out;
}

std::vector<HidDeviceInfo> HidBackendRegistry::enumerate()
{
    std::vector<HidDeviceInfo> all;
    for (HidBackend *b : ordered()) {
        for (HidDeviceInfo &d : b->enumerate())
            if (keep_only_.empty() || d.path == keep_only_ || d.serial == keep_only_)
                all.push_back(std::move(d));
    }
    return all;
}

std::unique_ptr<HidConnection> HidBackendRegistry::open(const std::string &path)
{
    // Paths are unique across sources; the source that knows the path opens it.
    for (HidBackend *b : ordered())
        if (auto c = b->open(path))
            return c;
    return nullptr;
}
