#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "fun/bytes.h"

// Little-endian number fields inside command data.

inline void appendLe(Bytes &out, std::uint64_t value, std::size_t width)
{
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Callers check that offset + width fits the data.
inline std::uint32_t readLe(std::span<const std::uint8_t> data, std::size_t offset, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value |= static_cast<std::uint32_t>(data[offset + i]) << (8 * i);
    return value;
}
