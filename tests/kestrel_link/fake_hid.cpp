/*
 * Builds fake device paths from the process id and an atomic per-process counter.
 */
#include "fake_hid.h"

#include <atomic>

#include <unistd.h>

std::string uniqueFakePath(const std::string &name)
{
    static std::atomic<int> counter{0};
    return "fake:" + std::to_string(::getpid()) + "/" + std::to_string(counter++) + "/" + name;
}
