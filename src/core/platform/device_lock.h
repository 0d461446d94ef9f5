#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A named cross-process mark that a device is taken. It disappears with the
// process that holds it. Taking a name already held (by any process,
// including this one) fails.
class DeviceLock {
public:
    static std::unique_ptr<DeviceLock> acquire(const std::string &name);
    ~DeviceLock();
    DeviceLock(const DeviceLock &) = delete;
    DeviceLock &operator=(const DeviceLock &) = delete;

private:
    explicit DeviceLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};
