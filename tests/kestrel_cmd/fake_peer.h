#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "fun/bytes.h"
#include "kestrel/hid_backend.h"
#include "kestrel/kestrel2_codes.h"
#include "kestrel/kestrel2_control.h"

// A scripted programmer: keeps every packet the host wrote and hands out the
// reports queued by the test (or by a responder reacting to each packet).
// Reads of an empty queue return "nothing came" at once, so missing-report
// cases cost no time; real_wait makes them sleep their timeout instead.
class FakePeer : public HidBackend {
public:
    using Responder = std::function<void(const Bytes &packet, FakePeer &peer)>;

    FakePeer()
    {
        static std::atomic<int> counter{0};
        // Unique per process and peer: the device lock is taken by path.
        path_ = "fake:kestrel_cmd_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    }

    std::vector<HidDeviceInfo> enumerate() override
    {
        return {{path_, KESTREL2_ID_LIST[OBJ_DEV_IDX].vendor_id, KESTREL2_ID_LIST[OBJ_DEV_IDX].product_id,
                 "VELMORA", "KESTREL2.0", "1"}};
    }

    std::unique_ptr<HidConnection> open(const std::string &path) override
    {
        if (path != path_)
            return nullptr;
        return std::make_unique<Connection>(*this);
    }

    // Queues a report [cmd, data.size(), data...], or raw bytes as they are.
    void reply(std::uint8_t cmd, const Bytes &data = {})
    {
        Bytes rpt{cmd, static_cast<std::uint8_t>(data.size())};
        rpt.insert(rpt.end(), data.begin(), data.end());
        replyRaw(rpt);
    }
    void replyRaw(Bytes rpt)
    {
        std::lock_guard lock(mutex_);
        rpt.resize(HidConnection::INPUT_REPORT_SIZE, 0);
        inbox_.push_back(std::move(rpt));
    }
    void setResponder(Responder responder) { responder_ = std::move(responder); }
    // After this many more successful writes the device is gone (writes and reads fail).
    void vanishAfterWrites(int writes) { writes_left_ = writes; }
    void setRealWait(bool real_wait) { real_wait_ = real_wait; }

    // Each packet written, trimmed to its [cmd, N, data] part.
    std::vector<Bytes> packets() const
    {
        std::lock_guard lock(mutex_);
        return packets_;
    }
    std::vector<int> readTimeouts() const
    {
        std::lock_guard lock(mutex_);
        return read_timeouts_;
    }
    std::size_t pendingReports() const
    {
        std::lock_guard lock(mutex_);
        return inbox_.size();
    }
    void clearLog()
    {
        std::lock_guard lock(mutex_);
        packets_.clear();
        read_timeouts_.clear();
    }

private:
    class Connection : public HidConnection {
    public:
        explicit Connection(FakePeer &peer) : peer_(peer) {}
        int write(const std::uint8_t *report, std::size_t size) override { return peer_.onWrite(report, size); }
        int read(std::uint8_t *buf, std::size_t size, int timeout_ms) override
        {
            return peer_.onRead(buf, size, timeout_ms);
        }

    private:
        FakePeer &peer_;
    };

    int onWrite(const std::uint8_t *report, std::size_t size)
    {
        Bytes packet;
        {
            std::lock_guard lock(mutex_);
            if (gone_ || size != HidConnection::OUTPUT_REPORT_SIZE)
                return -1;
            if (writes_left_ == 0) {
                gone_ = true;
                return -1;
            }
            if (writes_left_ > 0)
                --writes_left_;
            // report[0] is the report id; the packet is [cmd, N, N bytes].
            const std::size_t n = std::min<std::size_t>(report[2], PACK_DATA_MAX_LEN);
            packet.assign(report + 1, report + 3 + n);
            packets_.push_back(packet);
        }
        if (responder_)
            responder_(packet, *this);
        return static_cast<int>(size);
    }

    int onRead(std::uint8_t *buf, std::size_t size, int timeout_ms)
    {
        Bytes rpt;
        {
            std::lock_guard lock(mutex_);
            read_timeouts_.push_back(timeout_ms);
            if (gone_)
                return -1;
            if (!inbox_.empty()) {
                rpt = std::move(inbox_.front());
                inbox_.pop_front();
            }
        }
        if (rpt.empty()) {
            if (real_wait_)
                std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms));
            return 0;
        }
        const std::size_t n = std::min(size, rpt.size());
        std::memcpy(buf, rpt.data(), n);
        return static_cast<int>(n);
    }

    std::string path_;
    mutable std::mutex mutex_;
    std::deque<Bytes> inbox_;
    std::vector<Bytes> packets_;
    std::vector<int> read_timeouts_;
    Responder responder_;
    int writes_left_ = -1;
    bool gone_ = false;
    bool real_wait_ = false;
};

// A facade opened on a fresh fake peer.
struct FakeSession {
    std::shared_ptr<FakePeer> peer = std::make_shared<FakePeer>();
    Kestrel2Control ctrl{peer};
    FakeSession() { opened = ctrl.kestrel.findAndOpen() == OPEN_SUCCESS; }
    bool opened = false;
};

// Each test starts with a programmer session open on a fresh fake peer.
class FakeSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(s.opened); }
    FakeSession s;
    FakePeer &peer = *s.peer;
};

inline Bytes packet(std::uint8_t cmd, const Bytes &data = {})
{
    Bytes p{cmd, static_cast<std::uint8_t>(data.size())};
    p.insert(p.end(), data.begin(), data.end());
    return p;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// value in width bytes, least significant first; bytes beyond the value's eight are 0.
inline Bytes le(std::uint64_t value, std::size_t width)
{
    Bytes out;
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(i < sizeof value ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
    return out;
}

inline Bytes ramp(std::size_t size, std::uint8_t seed = 1)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>(seed + i * 7);
    return out;
}
