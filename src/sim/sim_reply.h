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
    // Device time of the work done before this report goes out, counted from
    // the report before it (milliseconds at device scale).
    double work_ms = 0;
};

using Replies = std::vector<Reply>;

inline void reply(Replies &out, std::uint8_t code, Bytes data)
{
    out.push_back(Reply{code, std::move(data), std::nullopt, 0});
}

// A report that goes out once work_ms of device work is done.
inline void replyAfter(Replies &out, double work_ms, std::uint8_t code, Bytes data)
{
    out.push_back(Reply{code, std::move(data), std::nullopt, work_ms});
}

} // namespace sim
