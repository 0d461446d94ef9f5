#pragma once

#include "fun/bytes.h"
#include "sim_reply.h"
#include "sim_state.h"

#include <cstdint>

namespace sim {

// The bootloader: checks, erases, receives and starts the application image.
class Bootloader {
public:
    bool handle(std::uint8_t code, const Bytes &data, SimState &s, Replies &out);

private:
    // True when the installed image is a valid application and, with a size
    // and checksum given, exactly that image.
    static bool appMatches(const SimState &s, const Bytes &size_and_sum);
    void receive(const Bytes &data, SimState &s, Replies &out);

    bool erased_ = false;
    bool receiving_ = false;
    std::uint32_t expected_size_ = 0;  // 0 until the size is known
};

} // namespace sim
