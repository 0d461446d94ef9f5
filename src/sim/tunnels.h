#pragma once

#include "fun/bytes.h"
#include "sim_reply.h"
#include "sim_state.h"

#include <cstdint>

namespace sim {

// The three data tunnels (send, read, write-read): announcements, data
// packets with their transfer sums, run and fetch steps.
class Tunnels {
public:
    // Handles a tunnel command; false when the code is no tunnel command.
    bool handle(std::uint8_t code, const Bytes &data, SimState &s, Replies &out);

private:
    void sendStart(const Bytes &data, Replies &out);
    void sendRun(const Bytes &data, SimState &s, Replies &out);
    void readStart(const Bytes &data, SimState &s, Replies &out);
    void writeReadStart(const Bytes &data, Replies &out);
    void writeReadRun(const Bytes &data, SimState &s, Replies &out);
    // Sends the fetched data as reports of up to 62 bytes.
    static void fetch(std::uint8_t code, std::uint8_t expected, const Bytes &data, Bytes &pending, bool &ready, Replies &out);

    struct Incoming {
        bool active = false;
        std::uint8_t function = 0;
        std::uint32_t length = 0;
        std::uint32_t checksum = 0;
        std::uint32_t param = 0;  // send: the parameter; write-read: the length to read
        Bytes data;
    };
    Incoming send_;
    Incoming write_read_;
    // Results waiting to be fetched.
    std::uint8_t read_function_ = 0;
    Bytes read_result_;
    bool read_ready_ = false;
    std::uint8_t wr_function_ = 0;
    Bytes wr_result_;
    bool wr_ready_ = false;
};

} // namespace sim
