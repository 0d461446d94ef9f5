#pragma once

#include <sys/types.h>

#include "sim_programmer.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

// Serves one simulated programmer on a Unix-domain stream socket. Every
// accepted connection first gets one JSON descriptor line; then the host
// sends 65-byte output reports and receives 64-byte input reports. A
// re-enumerating or unplugged programmer closes its connections; while it is
// unplugged or restarting, connections are closed at once.
//
// Only the connection that wrote last receives input reports, so that a
// discovery connection (which never writes) cannot take a report meant for
// the connection in use.
class LinkServer {
public:
    LinkServer(SimProgrammer &programmer, std::string socket_path);
    ~LinkServer();
    LinkServer(const LinkServer &) = delete;
    LinkServer &operator=(const LinkServer &) = delete;

    // Binds and listens (replacing a stale socket file); false with error() set on failure.
    bool start();
    // Closes every connection, stops listening and removes the socket file.
    void stop();

    const std::string &path() const { return path_; }
    const std::string &error() const { return error_; }

private:
    struct Connection {
        int fd = -1;
        std::uint64_t id = 0;
        std::uint64_t generation = 0;
        std::atomic<bool> closed{false};
        std::thread reader;
        std::thread pump;
    };

    void acceptLoop();
    void open(int fd);
    void readLoop(Connection &c);
    void pumpLoop(Connection &c);
    void reap(bool all);

    SimProgrammer &programmer_;
    std::string path_;
    std::string error_;
    int listen_fd_ = -1;
    // The socket file this server put in place; stop removes only that one.
    dev_t bound_dev_ = 0;
    ino_t bound_ino_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex connections_mutex_;
    std::list<std::unique_ptr<Connection>> connections_;
    std::uint64_t next_id_ = 1;
    std::atomic<std::uint64_t> owner_{0};
};

} // namespace sim
