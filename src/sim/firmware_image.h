#pragma once

#include "fun/bytes.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

// The programmer firmware file: a bootloader area, then the application image.
// The application starts with a 32-byte header (little-endian):
//   0  "KAPP"                  4  image length (header included)
//   8  CRC-32 of the bytes after the header
//   12 hardware version (1)    13 firmware version (2)
//   15 chip type count n (1)   16 n chip type codes (2 each), zero-filled to 8
// The bootloader learns the image length from the header, and the programmer
// reports the versions of the image it runs.
struct FirmwareImage {
    static constexpr std::size_t BOOTLOADER_SIZE = 40960;
    static constexpr std::size_t HEADER_SIZE = 32;
    static constexpr std::size_t MAX_CHIP_CODES = 8;
    // The application size of the shipped file.
    static constexpr std::size_t APP_SIZE = 116548;

    // [hardware version, firmware version, chip type codes...] of a valid
    // application image; nothing when the header or its checksum is wrong.
    static std::optional<std::vector<int>> versions(const Bytes &app);
    // The image length the header announces (0 when there is no header).
    static std::uint32_t announcedLength(const Bytes &start);

    // An application image of `size` bytes carrying `versions`; the body is a
    // fixed pseudo-random pattern so that equal versions give equal images.
    static Bytes buildApp(const std::vector<int> &versions, std::size_t size = APP_SIZE);
    // The whole file: bootloader area and application.
    static Bytes buildFile(const std::vector<int> &versions, std::size_t app_size = APP_SIZE);
};

// The version list the shipped firmware carries.
const std::vector<int> &shippedFirmwareVersions();

} // namespace sim
