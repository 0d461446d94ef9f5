#pragma once

#include "fun/bytes.h"
#include "sim_state.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// One report the programmer sends: [code, length, data].
struct Reply {
    std::uint8_t code = 0;
    Bytes data;
    // The programmer restarts into this mode once the report has gone out.
    std::optional<Mode> then_mode;
};

using Replies = std::vector<Reply>;

inline void reply(Replies &out, std::uint8_t code, Bytes data)
{
    out.push_back(Reply{code, std::move(data), std::nullopt});
}

} // namespace sim
