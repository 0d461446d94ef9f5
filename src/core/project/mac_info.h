#pragma once

#include "fun/bytes.h"

#include <cstdint>
#include <optional>

// The 40-byte MAC information block as it travels to the programmer and back:
// option (low nibble area, high nibble automatic increment), 3-byte address,
// length, 32-byte data field, start index, end index, step.
struct MacInfo {
    static constexpr std::size_t SIZE = 40;
    static constexpr std::size_t DATA_MAX = 32;
    static constexpr int INFO_AREA = 1;

    bool info_area = false;
    std::uint32_t address = 0;
    Bytes data;  // the used part of the data field
    bool auto_add = false;
    std::uint8_t start_index = 0;
    std::uint8_t end_index = 0;
    std::uint8_t step = 0;
};

// Empty for a block shorter than MacInfo::SIZE; a length beyond the field is cut to it.
std::optional<MacInfo> decodeMacInfo(const Bytes &block);
