#pragma once

// A scripted in-test HID peer: devices to enumerate, and for every opened
// device a responder that sees each output report and queues input reports.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fun/bytes.h"
#include "kestrel/hid_backend.h"

struct FakePeer {
    std::vector<Bytes> written;                                 // 65-byte output reports
    std::deque<Bytes> pending;                                  // input reports to hand out
    std::function<void(FakePeer &, const Bytes &data)> answer;  // data = 64 bytes after report id
    bool unplugged = false;
    int short_write = -1;  // when >= 0, writes report this many bytes

    void reply(Bytes report)
    {
        report.resize(64, 0);
        pending.push_back(std::move(report));
    }
};

class FakeConnection : public HidConnection {
public:
    explicit FakeConnection(std::shared_ptr<FakePeer> peer) : peer_(std::move(peer)) {}
    int write(const std::uint8_t *report, std::size_t size) override
    {
        if (peer_->unplugged)
            return -1;
        peer_->written.emplace_back(report, report + size);
        if (peer_->answer)
            peer_->answer(*peer_, Bytes(report + 1, report + size));
        return peer_->short_write >= 0 ? peer_->short_write : static_cast<int>(size);
    }
    int read(std::uint8_t *buf, std::size_t size, int) override
    {
        if (peer_->pending.empty())
            return peer_->unplugged ? -1 : 0;
        const Bytes r = peer_->pending.front();
        peer_->pending.pop_front();
        const std::size_t n = std::min(size, r.size());
        std::copy(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(n), buf);
        return static_cast<int>(n);
    }

private:
    std::shared_ptr<FakePeer> peer_;
};

class FakeBackend : public HidBackend {
public:
    std::vector<HidDeviceInfo> devices;
    std::map<std::string, std::shared_ptr<FakePeer>> peers;  // path -> peer; absent paths do not open

    std::shared_ptr<FakePeer> add(const std::string &path, std::uint16_t vid, std::uint16_t pid,
                                  const std::string &manufacturer = {}, const std::string &product = {})
    {
        devices.push_back({path, vid, pid, manufacturer, product, {}});
        auto peer = std::make_shared<FakePeer>();
        peers[path] = peer;
        return peer;
    }
    std::vector<HidDeviceInfo> enumerate() override { return devices; }
    std::unique_ptr<HidConnection> open(const std::string &path) override
    {
        const auto it = peers.find(path);
        if (it == peers.end())
            return nullptr;
        return std::make_unique<FakeConnection>(it->second);
    }
};

// A path no other test or process uses, so the cross-process lock never collides.
std::string uniqueFakePath(const std::string &name);
