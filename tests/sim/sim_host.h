#pragma once

#include "kestrel/kestrel2_codes.h"
#include "sim/sim_backend.h"
#include "sim/sim_programmer.h"

#include <gtest/gtest.h>

#include <memory>

// A minimal host for driving a simulated programmer packet by packet.
class SimHost {
public:
    explicit SimHost(sim::SimProgrammer &prog) : prog_(prog), backend_(prog) { reopen(); }

    void reopen()
    {
        const auto devices = backend_.enumerate();
        conn_ = devices.empty() ? nullptr : backend_.open(devices.front().path);
    }
    bool connected() const { return conn_ != nullptr; }
    sim::SimBackend &backend() { return backend_; }

    // Sends [code, N, data] as one 65-byte output report; false when the write fails.
    bool send(std::uint8_t code, const Bytes &data = {})
    {
        std::uint8_t report[HidConnection::OUTPUT_REPORT_SIZE] = {};
        report[1] = code;
        report[2] = static_cast<std::uint8_t>(data.size());
        std::copy(data.begin(), data.end(), report + 3);
        return conn_ && conn_->write(report, sizeof report) == static_cast<int>(sizeof report);
    }
    // The next report as [code, N, data...] (cut to its length); empty on timeout or error.
    Bytes recv(int timeout_ms = 200)
    {
        std::uint8_t buf[HidConnection::INPUT_REPORT_SIZE];
        last_read_ = conn_ ? conn_->read(buf, sizeof buf, timeout_ms) : -1;
        if (last_read_ != static_cast<int>(sizeof buf))
            return {};
        return Bytes(buf, buf + 2 + std::min<std::size_t>(buf[1], PACK_DATA_MAX_LEN));
    }
    Bytes exchange(std::uint8_t code, const Bytes &data = {}, int timeout_ms = 200)
    {
        return send(code, data) ? recv(timeout_ms) : Bytes{};
    }
    int lastRead() const { return last_read_; }

    // Streams data as [code, N, up to 62 bytes] packets.
    void stream(std::uint8_t code, const Bytes &data)
    {
        for (std::size_t at = 0; at < data.size(); at += PACK_DATA_MAX_LEN)
            ASSERT_TRUE(send(code, Bytes(data.begin() + at,
                                         data.begin() + std::min(data.size(), at + PACK_DATA_MAX_LEN))));
    }

private:
    sim::SimProgrammer &prog_;
    sim::SimBackend backend_;
    std::unique_ptr<HidConnection> conn_;
    int last_read_ = 0;
};

inline Bytes rpt(std::uint8_t code, Bytes data)
{
    Bytes out{code, static_cast<std::uint8_t>(data.size())};
    out.insert(out.end(), data.begin(), data.end());
    return out;
}
