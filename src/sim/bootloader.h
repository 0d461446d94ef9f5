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
    // Image data arrived while the receive buffer was still full: the
    // download ends with the failure answer.
    void overrun(Replies &out);

private:
    // True when the installed image is a valid application and, with a size
    // and checksum given, exactly that image.
    static bool appMatches(const SimState &s, const Bytes &size_and_sum);
    void receive(const Bytes &data, SimState &s, Replies &out);
    // Remembers the image size a command announced.
    void announce(const Bytes &data);

    bool erased_ = false;
    bool receiving_ = false;
    // The image size the host announced last (with a check, erase or start
    // command); 0 while none was announced.
    std::uint32_t announced_size_ = 0;
    std::size_t acked_ = 0;  // image bytes already written to the application area
};

} // namespace sim
