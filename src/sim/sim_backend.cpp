#include "sim_backend.h"

#include <charconv>

namespace sim {

SimBackend::SimBackend(SimProgrammer &programmer) : programmers_{&programmer} {}

SimBackend::SimBackend(std::vector<SimProgrammer *> programmers) : programmers_(std::move(programmers)) {}

std::vector<HidDeviceInfo> SimBackend::enumerate()
{
    std::vector<HidDeviceInfo> devices;
    for (std::size_t i = 0; i < programmers_.size(); ++i) {
        if (auto info = programmers_[i]->descriptor()) {
            info->path = PATH_PREFIX + std::to_string(i);
            devices.push_back(std::move(*info));
        }
    }
    return devices;
}

std::unique_ptr<HidConnection> SimBackend::open(const std::string &path)
{
    if (path.rfind(PATH_PREFIX, 0) != 0)
        return nullptr;
    std::size_t index = 0;
    const char *first = path.data() + sizeof PATH_PREFIX - 1;
    const char *last = path.data() + path.size();
    const auto [end, error] = std::from_chars(first, last, index);
    if (error != std::errc() || end != last || first == last)
        return nullptr;
    if (index >= programmers_.size() || !programmers_[index]->present())
        return nullptr;
    return std::make_unique<SimConnection>(*programmers_[index], programmers_[index]->generation());
}

SimConnection::SimConnection(SimProgrammer &programmer, std::uint64_t generation)
    : programmer_(programmer), generation_(generation)
{
}

int SimConnection::write(const std::uint8_t *report, std::size_t size)
{
    return programmer_.write(generation_, report, size);
}

int SimConnection::read(std::uint8_t *buf, std::size_t size, int timeout_ms)
{
    return programmer_.read(generation_, buf, size, timeout_ms);
}

} // namespace sim
