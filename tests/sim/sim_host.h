/*
 * Gives the simulator tests a small host side: SimHost owns a backend and one connection and moves
 * single reports, while the free functions build project images and run the multi-step commands on
 * top of it. A project is stored in a fixed order: checkProject() announces the image, an erase
 * follows if the image is not stored yet, streamPrograms() sends the data and a finish command
 * closes the sequence. Reports are read one at a time, so a helper that reads too few or too many
 * puts the following steps out of step.
 */
#pragma once

#include "kestrel/kestrel2_codes.h"
#include "sim/sim_backend.h"
#include "sim/checksums.h"
#include "sim/sim_programmer.h"

#include <gtest/gtest.h>

#include <memory>

// A minimal host for driving a simulated programmer packet by packet.
class SimHost {
public:
    // The programmer is held by reference and must outlive the host. backend_ is declared before
    // conn_, so it exists when reopen() runs and is destroyed after the connection.
    explicit SimHost(sim::SimProgrammer &prog) : prog_(prog), backend_(prog) { reopen(); }

    void reopen()
    {
        const auto devices = backend_.enumerate();
        // The new connection is opened before the assignment releases the old one. With no device
        // listed conn_ becomes null, and send() and recv() then report failure.
        conn_ = devices.empty() ? nullptr : backend_.open(devices.front().path);
    }
    bool connected() const { return conn_ != nullptr; }
    sim::SimBackend &backend() { return backend_; }

    // Sends [code, N, data] as one 65-byte output report; false when the write fails.
    bool send(std::uint8_t code, const Bytes &data = {})
    {
        std::uint8_t report[HidConnection::OUTPUT_REPORT_SIZE] = {};
        report[1] = code;
        // report[0] stays 0 as the HID report number. That byte, the code and N leave 62 bytes,
        // the most that data may hold.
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
        // N is clamped to the packet's room: a report with N = 255 yields 64 bytes instead of
        // reading past buf.
        return Bytes(buf, buf + 2 + std::min<std::size_t>(buf[1], PACK_DATA_MAX_LEN));
    }
    Bytes exchange(std::uint8_t code, const Bytes &data = {}, int timeout_ms = 200)
    {
        // Returns the next report whatever its code, so leftovers of an earlier command must be
        // read first. A failed send leaves last_read_ as it was.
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

// A program of a test project.
struct TestProgram {
    std::uint32_t address;
    Bytes data;
};

inline Bytes programTable(const std::vector<TestProgram> &programs)
{
    // One count byte, then 14 bytes for each program, so three programs take 43.
    Bytes t{static_cast<std::uint8_t>(programs.size())};
    for (const TestProgram &p : programs) {
        sim::appendLe(t, p.address, 3);
        sim::appendLe(t, static_cast<std::uint32_t>(p.data.size()), 3);
        sim::appendLe(t, sim::programSum(p.data), 4);
        sim::appendLe(t, sim::crc32Of(p.data), 4);
    }
    return t;
}

inline Bytes projectImage(const std::string &name, const std::vector<TestProgram> &programs)
{
    Bytes image(name.begin(), name.end());
    // Pads or cuts the name to its fixed field. Three programs give 26 name bytes, 4 for the sum
    // and a 43-byte table, 73 in total.
    image.resize(PROJECT_NAME_LEN, 0);
    std::uint32_t all = 0;
    for (const TestProgram &p : programs)
        all += sim::programSum(p.data);
    sim::appendLe(image, all, 4);
    const Bytes table = programTable(programs);
    image.insert(image.end(), table.begin(), table.end());
    return image;
}

inline Bytes pattern(std::size_t size, std::uint8_t seed)
{
    Bytes data(size);
    // i * 13 alone would repeat every 256 bytes; i >> 8 shifts each block by one, so data[256] is
    // seed + 1. Swapped or repeated blocks therefore show up in a comparison.
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<std::uint8_t>(seed + i * 13 + (i >> 8));
    return data;
}

// Sends the project image as a plain pack; returns the final check report.
inline Bytes checkProject(SimHost &host, const Bytes &image)
{
    const bool one = image.size() <= PLAIN_PACK_PAYLOAD_MAX;
    std::size_t at = std::min(image.size(), PLAIN_PACK_PAYLOAD_MAX);
    // The mark takes the first data byte and tells where the pack belongs in the image. The first
    // pack gets a report of its own; after that the one report read is the verdict on the whole
    // image.
    Bytes first{one ? FULL_PACK_MARK : HEAD_PACK_MARK};
    first.insert(first.end(), image.begin(), image.begin() + at);
    EXPECT_EQ(host.exchange(DLD_PJ_TO_KST_CHECK_CMD, first),
              rpt(DLD_PJ_TO_KST_CHECK_CMD, {first[0], KST_RPT_RET_SUCCESS}));
    while (at < image.size()) {
        const std::size_t n = std::min(image.size() - at, PLAIN_PACK_PAYLOAD_MAX);
        Bytes next{at + n == image.size() ? TAIL_PACK_MARK : MID_PACK_MARK};
        next.insert(next.end(), image.begin() + at, image.begin() + at + n);
        host.send(DLD_PJ_TO_KST_CHECK_CMD, next);
        at += n;
    }
    return host.recv();
}

// Streams each program with acknowledges every `interval` bytes and at its end;
// returns the acknowledge results in order.
inline Bytes streamPrograms(SimHost &host, std::uint8_t code, const std::vector<TestProgram> &programs,
                            std::size_t interval)
{
    Bytes results;
    for (const TestProgram &p : programs) {
        for (std::size_t at = 0; at < p.data.size();) {
            const std::size_t n = std::min<std::size_t>(PACK_DATA_MAX_LEN, p.data.size() - at);
            host.send(code, Bytes(p.data.begin() + at, p.data.begin() + at + n));
            const std::size_t before = at;
            at += n;
            // at restarts with each program, so the boundaries count from the program's start. The
            // interval must match the simulator's and must not be 0.
            if (at / interval > before / interval || at == p.data.size()) {
                const Bytes r = host.recv();
                // A missing report or one with another code is recorded as 0, which keeps the
                // results in step with the expected list.
                results.push_back(r.size() > 2 && r[0] == code ? r[2] : 0);
            }
        }
    }
    return results;
}

// The byte first, then the rest.
inline Bytes with(std::uint8_t first, const Bytes &rest)
{
    Bytes out{first};
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

// Stores a whole project; true when the finish was accepted.
inline bool storeProject(SimHost &host, const std::string &name, const std::vector<TestProgram> &programs,
                         const Bytes &config = {0, 0, 0, 0})
{
    const Bytes check = checkProject(host, projectImage(name, programs));
    // An identical stored image skips erase and sending and goes straight to the finish.
    if (check != rpt(DLD_PJ_TO_KST_CHECK_CMD, {RPT_RET_PACK_MARK, KST_RPT_RET_SUCCESS})) {
        if (host.exchange(DLD_PJ_TO_KST_ERASE_CMD) != rpt(DLD_PJ_TO_KST_ERASE_CMD, {KST_RPT_RET_SUCCESS}) ||
            host.recv() != rpt(DLD_PJ_TO_KST_ERASE_CMD, {KST_RPT_RET_SUCCESS}))
            return false;
        // The acknowledge results are dropped here; refused data shows up in the finish result
        // instead.
        streamPrograms(host, DLD_PJ_TO_KST_SEND_CMD, programs, KESTREL_TEMP_BUFFER_SIZE);
    }
    return host.exchange(DLD_PJ_TO_KST_OVER_CMD, config) == rpt(DLD_PJ_TO_KST_OVER_CMD, {KST_RPT_RET_SUCCESS});
}
