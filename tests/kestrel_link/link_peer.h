#pragma once

// A tiny programmer-link device side for tests: listens on a Unix socket,
// greets every connection with a descriptor line (and optional reports in the
// same write), and answers each 65-byte output report with [cmd, 1, 0x55].

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fun/bytes.h"

class LinkPeer {
public:
    LinkPeer(std::string socket_path, std::string descriptor);
    ~LinkPeer();

    void setDescriptor(std::string descriptor);
    void setGreeting(Bytes reports);  // sent right after the descriptor line
    void dropConnections();           // the device is unplugged or re-enumerates
    int accepted() const { return accepted_.load(); }
    std::vector<Bytes> received();

    const std::string &path() const { return path_; }

private:
    void run();

    std::string path_;
    int listen_fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<bool> drop_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::string descriptor_;
    Bytes greeting_;
    std::vector<Bytes> received_;
    std::thread thread_;
};

std::string descriptorLine(int vid, int pid, const std::string &manufacturer = "VELMORA",
                           const std::string &product = "KESTREL2");
