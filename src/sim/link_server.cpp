/*
 * Bridges host connections on a Unix-domain socket to one simulated programmer. start publishes a
 * listening socket and runs acceptLoop on its own thread, which hands new descriptors to open and
 * clears finished connections with reap. open sends the descriptor line, then starts a reader that
 * passes host reports to the programmer and a pump that sends its answers back. The two threads
 * share the closed flag, and whichever ends first shuts the socket down so that the other ends
 * too.
 */
#include "link_server.h"

#include "kestrel/kestrel2_codes.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim {

namespace {

// Bounds each wait in the accept and pump loops, and so how long they take to notice a stop.
constexpr int POLL_MS = 20;

bool sendAll(int fd, const void *data, std::size_t size)
{
    const auto *p = static_cast<const std::uint8_t *>(data);
    while (size > 0) {
        // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
        // into an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Removes a socket file left by an earlier run: one nobody listens on any
// more. A live server's socket and any other file stay.
void removeStaleSocket(const std::string &path)
{
    // lstat does not follow a symbolic link, so a link to a socket is left alone.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return;
    sockaddr_un addr{};
    if (path.size() >= sizeof addr.sun_path)
        return;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return;
    // A refused connection means that the socket file exists but has no listener. Other errors
    // prove nothing, so the file is kept.
    const bool refused = ::connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 && errno == ECONNREFUSED;
    ::close(probe);
    if (refused)
        ::unlink(path.c_str());
}

std::string descriptorLine(const HidDeviceInfo &info)
{
    const nlohmann::json j{{LINK_DESC_VENDOR_ID, info.vendor_id},
                           {LINK_DESC_PRODUCT_ID, info.product_id},
                           {LINK_DESC_MANUFACTURER, info.manufacturer},
                           {LINK_DESC_PRODUCT, info.product},
                           {LINK_DESC_SERIAL, info.serial}};
    return j.dump() + "\n";
}

} // namespace

LinkServer::LinkServer(SimProgrammer &programmer, std::string socket_path)
    : programmer_(programmer), path_(std::move(socket_path))
{
}

LinkServer::~LinkServer()
{
    stop();
}

bool LinkServer::start()
{
    sockaddr_un addr{};
    // The path needs room for its terminator, hence >= rather than >.
    if (path_.empty() || path_.size() >= sizeof addr.sun_path) {
        error_ = "socket path is empty or too long: " + path_;
        return false;
    }
    // Clients take the socket file's appearance as the sign to connect, so the
    // file must appear already listening: listen under a staging name, then link
    // it into place (link also refuses to replace a file that is no stale socket).
    // A path too long for the staging name is bound in place.
    const std::string staging = path_ + ".new";
    // Linux gives sun_path 108 bytes, so a path of 103 characters is staged (107 with the suffix)
    // and one of 104 is bound in place.
    const bool staged = staging.size() < sizeof addr.sun_path;
    const std::string &bound = staged ? staging : path_;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, bound.c_str(), bound.size() + 1);
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) {
        error_ = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    removeStaleSocket(path_);
    removeStaleSocket(bound);
    const bool is_bound = ::bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    const bool listening = is_bound && ::listen(listen_fd_, 16) == 0 &&
                           (!staged || ::link(staging.c_str(), path_.c_str()) == 0);
    // errno is saved here because the unlink and close below may overwrite it.
    const int failure = errno;
    if (is_bound && staged)
        ::unlink(staging.c_str());
    if (!listening) {
        error_ = path_ + ": " + std::strerror(failure);
        ::close(listen_fd_);
        listen_fd_ = -1;
        return false;
    }
    // The device and inode identify the file just published, so that stop can tell it from a
    // successor at the same path.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0) {
        bound_dev_ = st.st_dev;
        bound_ino_ = st.st_ino;
    }
    stopping_ = false;
    acceptor_ = std::thread([this] { acceptLoop(); });
    return true;
}

void LinkServer::stop()
{
    // A server that failed to start or was already stopped has no descriptor, which makes a second
    // stop, such as the destructor's, do nothing.
    if (listen_fd_ < 0)
        return;
    stopping_ = true;
    // The acceptor is joined before the descriptor it polls is closed, and before reap(true),
    // because it could otherwise still add a connection.
    if (acceptor_.joinable())
        acceptor_.join();
    ::close(listen_fd_);
    listen_fd_ = -1;
    reap(true);
    // Another server may have taken the path meanwhile: remove only our own file.
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == bound_dev_ && st.st_ino == bound_ino_)
        ::unlink(path_.c_str());
}

void LinkServer::acceptLoop()
{
    while (!stopping_) {
        pollfd p{listen_fd_, POLLIN, 0};
        if (::poll(&p, 1, POLL_MS) > 0 && (p.revents & POLLIN)) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                open(fd);
        }
        reap(false);
    }
}

void LinkServer::open(int fd)
{
    // The generation is read before the descriptor: if the programmer restarts in between, the
    // connection carries the older number and pumpLoop closes it.
    const std::uint64_t generation = programmer_.generation();
    const auto info = programmer_.descriptor();
    if (!info) {
        // An unplugged programmer: the host sees the connection closed.
        ::close(fd);
        return;
    }
    const std::string line = descriptorLine(*info);
    if (!sendAll(fd, line.data(), line.size())) {
        ::close(fd);
        return;
    }
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->generation = generation;
    // The threads keep this reference; it stays valid when the unique_ptr moves into the list,
    // because the object itself does not move.
    Connection &ref = *c;
    std::lock_guard lock(connections_mutex_);
    // The id is set before the threads start, since both compare or publish it. Ids begin at 1, so
    // the initial owner 0 matches no connection.
    c->id = next_id_++;
    c->reader = std::thread([this, &ref] { readLoop(ref); });
    c->pump = std::thread([this, &ref] { pumpLoop(ref); });
    connections_.push_back(std::move(c));
}

void LinkServer::readLoop(Connection &c)
{
    std::uint8_t report[LINK_OUTPUT_REPORT_SIZE];
    std::size_t have = 0;
    while (!c.closed) {
        // A stream has no report boundaries, so pieces are gathered until 65 bytes are there:
        // after 40 bytes the next call asks for 25.
        const ssize_t n = ::recv(c.fd, report + have, sizeof report - have, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<std::size_t>(n);
        if (have < sizeof report)
            continue;
        have = 0;
        // Ownership is taken before the write, so that the answer already goes to this
        // connection's pump.
        owner_ = c.id;
        if (programmer_.write(c.generation, report, sizeof report) < 0)
            break;
    }
    c.closed = true;
    ::shutdown(c.fd, SHUT_RDWR);
}

void LinkServer::pumpLoop(Connection &c)
{
    std::uint8_t report[LINK_INPUT_REPORT_SIZE];
    while (!c.closed && !stopping_) {
        int n = 0;
        if (owner_ == c.id) {
            n = programmer_.read(c.generation, report, sizeof report, POLL_MS);
        } else if (programmer_.generation() != c.generation) {
            n = -1;
        } else {
            // With no events requested this is a short wait that a hang-up or error ends early; a
            // connection that does not own the input must not read reports.
            pollfd p{c.fd, 0, 0};
            ::poll(&p, 1, POLL_MS);
        }
        if (n < 0 || (n > 0 && !sendAll(c.fd, report, sizeof report)))
            break;
    }
    c.closed = true;
    ::shutdown(c.fd, SHUT_RDWR);
}

void LinkServer::reap(bool all)
{
    std::lock_guard lock(connections_mutex_);
    for (auto it = connections_.begin(); it != connections_.end();) {
        Connection &c = **it;
        if (all) {
            c.closed = true;
            ::shutdown(c.fd, SHUT_RDWR);
        }
        if (!c.closed) {
            ++it;
            continue;
        }
        // Both threads are joined before the descriptor is closed; otherwise its number could be
        // reused while one of them still works on it. Neither loop takes connections_mutex_, so
        // joining under the lock cannot deadlock.
        c.reader.join();
        c.pump.join();
        ::close(c.fd);
        it = connections_.erase(it);
    }
}

} // namespace sim
