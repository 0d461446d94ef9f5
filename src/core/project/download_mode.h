/*
 * Keeps the download target as one range-checked number and stores it in project data as a single
 * byte.
 */
#pragma once

#include "fun/bytes.h"
#include "project/project_param.h"

#include <cstddef>
#include <cstdint>

// Where a download goes: into the programmer, into the chip, or both.
class DownloadMode {
public:
    void clear() { mode_ = DLD_KST_CHIP; }
    void copy(const DownloadMode &other) { mode_ = other.mode_; }
    int getMode() const { return mode_; }
    bool setMode(std::int64_t mode)
    {
        // The check runs on the 64-bit value, before narrowing: 4294967297 would otherwise shrink
        // to 1 and could pass for a mode.
        if (mode < DLD_KST_CHIP || mode > DLD_CHIP)
            return false;
        mode_ = static_cast<int>(mode);
        return true;
    }

    Bytes getBytes() const { return {static_cast<std::uint8_t>(mode_)}; }
    BlockRead setBytes(const Bytes &bytes, std::size_t pos = 0)
    {
        // A position past the end or a byte outside the range leaves the current mode untouched.
        if (pos >= bytes.size() || !setMode(bytes[pos]))
            return {};
        return {true, 1};
    }

    bool operator==(const DownloadMode &) const = default;

private:
    int mode_ = DLD_KST_CHIP;
};
