/*
 * Wraps one flag and its single-byte stored form, offering the same clear, copy and byte methods
 * as the larger project blocks.
 */
#pragma once

#include "fun/bytes.h"
#include "project/project_param.h"

#include <cstddef>

// A project switch stored as one byte (any non-zero byte reads as on).
class OnOffSwitch {
public:
    void clear() { enable_ = false; }
    void copy(const OnOffSwitch &other) { enable_ = other.enable_; }
    bool getEnable() const { return enable_; }
    void setEnable(bool on) { enable_ = on; }

    Bytes getBytes() const { return {std::uint8_t(enable_)}; }
    BlockRead setBytes(const Bytes &bytes, std::size_t pos = 0)
    {
        // A position at or past the end fails and leaves the switch as it was.
        if (pos >= bytes.size())
            return {};
        enable_ = bytes[pos] != 0;
        return {true, 1};
    }

    bool operator==(const OnOffSwitch &) const = default;

private:
    bool enable_ = false;
};
