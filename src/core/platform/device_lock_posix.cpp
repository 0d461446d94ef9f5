#include "platform/device_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name becomes one file name: every byte but [a-z0-9.-] is escaped, so
// distinct names never share a file and no separator survives. Very long names
// keep a readable head and a hash of the whole.
std::string fileNameFor(const std::string &name)
{
    std::string safe;
    for (const unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-') {
            safe.push_back(static_cast<char>(c));
        } else {
            char esc[4];
            std::snprintf(esc, sizeof esc, "_%02x", c);
            safe += esc;
        }
    }
    constexpr std::size_t max_len = 160;
    if (safe.size() > max_len) {
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (const unsigned char c : name)
            h = (h ^ c) * 1099511628211ull;
        char tail[20];
        std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(h));
        safe = safe.substr(0, max_len) + tail;
    }
    return "vkr38xx-dld-" + safe + ".lock";
}

// The user's runtime folder, like XDG_RUNTIME_DIR itself one per user: a
// shared folder would let one user's lock file block every other user forever.
std::string lockDir()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st{};
    if (runtime && *runtime && ::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return runtime;
    const std::string own = "/tmp/vkr38xx-dld-" + std::to_string(::getuid());
    ::mkdir(own.c_str(), 0700);
    // Only a real folder of our own: another user may have planted the name.
    if (::lstat(own.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid())
        return own;
    return {};
}

}  // namespace

std::unique_ptr<DeviceLock> DeviceLock::acquire(const std::string &name)
{
    const std::string dir = lockDir();
    if (dir.empty())
        return nullptr;
    const std::string file = dir + "/" + fileNameFor(name);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    // The file stays behind on release: removing it would let two holders lock
    // different files of the same name.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<DeviceLock>(new DeviceLock(fd));
}

DeviceLock::~DeviceLock()
{
    ::close(static_cast<int>(handle_));
}
