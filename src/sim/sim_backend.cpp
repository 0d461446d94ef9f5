/*
 * Presents a list of simulated programmers as HID devices and passes the traffic of each opened
 * connection on to its programmer. Enumeration builds a path from a prefix unique to the backend
 * and the programmer's list index, and opening parses that index back out. A connection keeps the
 * generation seen at opening and hands it over with each transfer, so the programmer can refuse
 * one that is out of date.
 */
#include "sim_backend.h"

#include <atomic>
#include <charconv>

#include <unistd.h>

namespace sim {

namespace {

std::string uniquePrefix()
{
    static std::atomic<unsigned> instances{0};
    return SimBackend::PATH_PREFIX + std::to_string(::getpid()) + "." + std::to_string(instances++) + ":";
}

} // namespace

SimBackend::SimBackend(SimProgrammer &programmer) : SimBackend(std::vector<SimProgrammer *>{&programmer}) {}

SimBackend::SimBackend(std::vector<SimProgrammer *> programmers)
    : programmers_(std::move(programmers)), prefix_(uniquePrefix())
{
}

std::vector<HidDeviceInfo> SimBackend::enumerate()
{
    std::vector<HidDeviceInfo> devices;
    for (std::size_t i = 0; i < programmers_.size(); ++i) {
        // An absent programmer is skipped without renumbering the rest: with the first of two
        // unplugged, the second still ends in "1".
        if (auto info = programmers_[i]->descriptor()) {
            info->path = prefix_ + std::to_string(i);
            devices.push_back(std::move(*info));
        }
    }
    return devices;
}

std::unique_ptr<HidConnection> SimBackend::open(const std::string &path)
{
    if (path.rfind(prefix_, 0) != 0)
        return nullptr;
    std::size_t index = 0;
    const char *first = path.data() + prefix_.size();
    const char *last = path.data() + path.size();
    const auto [end, error] = std::from_chars(first, last, index);
    // Parsing stops at the first non-digit, so "1x" leaves end short of last and is rejected
    // instead of opening index 1.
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
