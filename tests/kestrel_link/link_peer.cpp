/*
 * Plays the device end of the link on one background thread, which polls the listener and all
 * clients together. Only that thread touches the client sockets; the test's thread steers it
 * through atomic flags and through the descriptor, greeting and received reports, which the mutex
 * guards.
 */
#include "link_peer.h"

#include <cstring>
#include <map>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

std::string descriptorLine(int vid, int pid, const std::string &manufacturer, const std::string &product)
{
    return "{\"vendor_id\": " + std::to_string(vid) + ", \"product_id\": " + std::to_string(pid) +
           ", \"manufacturer\": \"" + manufacturer + "\", \"product\": \"" + product + "\", \"serial\": \"S1\"}\n";
}

LinkPeer::LinkPeer(std::string socket_path, std::string descriptor)
    : path_(std::move(socket_path)), descriptor_(std::move(descriptor))
{
    listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is never written, so the path stays terminated.
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ::bind(listen_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(listen_fd_, 8);
    // Started after the listen call, so a host can already queue a connection when the constructor
    // returns.
    thread_ = std::thread([this] { run(); });
}

LinkPeer::~LinkPeer()
{
    // The thread sees the flag after at most one 5 ms poll, and must have ended before the
    // listener it polls is closed.
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
    ::unlink(path_.c_str());
}

void LinkPeer::setDescriptor(std::string descriptor)
{
    // Takes effect with the next accepted connection; hosts already connected are not greeted
    // again.
    std::lock_guard g(mutex_);
    descriptor_ = std::move(descriptor);
}

void LinkPeer::setGreeting(Bytes reports)
{
    std::lock_guard g(mutex_);
    greeting_ = std::move(reports);
}

void LinkPeer::dropConnections()
{
    drop_ = true;
    // The thread clears the flag only after closing its clients, so on return the old connections
    // are really gone.
    while (drop_)
        std::this_thread::yield();
}

std::vector<Bytes> LinkPeer::received()
{
    std::lock_guard g(mutex_);
    return received_;
}

void LinkPeer::run()
{
    std::map<int, Bytes> clients;  // fd -> bytes not yet a whole report
    while (!stop_) {
        if (drop_) {
            for (auto &c : clients)
                ::close(c.first);
            clients.clear();
            drop_ = false;
        }
        std::vector<pollfd> fds{{listen_fd_, POLLIN, 0}};
        for (auto &c : clients)
            fds.push_back({c.first, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 5) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                std::string hello;
                {
                    std::lock_guard g(mutex_);
                    hello = descriptor_ + std::string(greeting_.begin(), greeting_.end());
                }
                ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
                // Creates an empty buffer for the client, which joins the poll set in the next
                // round.
                clients[fd];
                ++accepted_;
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            const int fd = fds[i].fd;
            std::uint8_t buf[512];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(fd);
                clients.erase(fd);
                continue;
            }
            Bytes &pending = clients[fd];
            pending.insert(pending.end(), buf, buf + n);
            // Stream reads ignore report borders: a full 512-byte read holds seven reports (455
            // bytes) and leaves 57 bytes for the next round.
            while (pending.size() >= 65) {
                const Bytes report(pending.begin(), pending.begin() + 65);
                pending.erase(pending.begin(), pending.begin() + 65);
                {
                    std::lock_guard g(mutex_);
                    received_.push_back(report);
                }
                // Byte 0 of an output report is the report id, so the command to echo is byte 1.
                std::uint8_t answer[64] = {report[1], 1, 0x55};
                // Two writes, so the host has to put a report together.
                ::send(fd, answer, 10, MSG_NOSIGNAL);
                ::send(fd, answer + 10, 54, MSG_NOSIGNAL);
            }
        }
    }
    for (auto &c : clients)
        ::close(c.first);
}
