#pragma once

// The digit table shared by the line-based program file readers (Intel HEX,
// S-record): one look-up per character on their hot path.
#include <array>
#include <cstdint>

constexpr std::int8_t NOT_HEX = -1;
// The value of each byte read as a hexadecimal digit, NOT_HEX for any other.
inline constexpr std::array<std::int8_t, 256> HEX_VALUE = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(NOT_HEX);
    for (int c = '0'; c <= '9'; ++c)
        t[c] = static_cast<std::int8_t>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c)
        t[c] = static_cast<std::int8_t>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c)
        t[c] = static_cast<std::int8_t>(c - 'A' + 10);
    return t;
}();
