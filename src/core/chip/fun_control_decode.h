#pragma once

#include "fun/bytes.h"

#include <QString>

#include <cstdint>
#include <optional>

// What the chip's information reply and its INFO area tell about the chip.

inline constexpr std::uint32_t CHIP_INFO_AREA_SIZE = 0x1000;

// The flash size named by the first byte of the chip information reply.
struct ChipFlashMode {
    QString chip;               // "VKR38xx 512K"
    std::uint32_t total = 0;    // whole flash in bytes
    std::uint32_t program = 0;  // total less the INFO area
};
// Empty for a mode the tool does not know.
std::optional<ChipFlashMode> chipFlashMode(std::uint8_t mode);

// The factory test block, bytes 30 to 255 of the INFO area.
inline constexpr std::uint32_t FACTORY_BLOCK_START = 30;
inline constexpr std::uint32_t FACTORY_BLOCK_END = 255;  // last byte

struct FactoryTestBlock {
    bool cp_ok = false;  // bytes 30-122 add up to byte 123
    Bytes uid;           // 9 bytes
    std::uint8_t chip_info = 0;
    std::uint8_t cp_version = 0;
    std::uint8_t ft_version = 0;
    bool ft_ok = false;  // bytes 128-254 add up to byte 255
    Bytes mac;           // 6 bytes
};

// Decodes the block from bytes read at INFO address; empty when the read
// does not cover the whole block.
std::optional<FactoryTestBlock> decodeFactoryTestBlock(const Bytes &read, std::uint32_t address);

// "MPA" ... "MPH" from bits 7-5 of the CHIP_INFO byte.
QString chipMpText(std::uint8_t chip_info);
// The package of bits 4-0; empty for an index outside the list.
QString chipPackageText(std::uint8_t chip_info);
