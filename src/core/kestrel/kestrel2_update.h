/*
 * Declares the bootloader side of a firmware update: entering the bootloader, checking an image,
 * erasing, announcing and sending a download, and starting the result. KestrelConnectCtrl calls
 * the steps in that order and leaves out erase and download when checkApp reports
 * KST_APP_CHECK_VALID.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "fun/bytes.h"
#include "kestrel/kestrel2.h"
#include "kestrel/kestrel2_command_pack.h"

// checkApp results.
inline constexpr int KST_APP_CHECK_NO_ANSWER = 0;
inline constexpr int KST_APP_CHECK_VALID = 1;
inline constexpr int KST_APP_CHECK_INVALID = 2;

inline constexpr int KST_UPDATE_WAIT_MS = 2000;

struct AppSizeSum {
    std::uint32_t size = 0;  // 24 bits are sent
    // The bytes FF and 02, for example, add up to 0x101.
    std::uint32_t sum = 0;   // plain byte sum, low 24 bits
};

// Bootloader commands that replace the programmer's application.
class Kestrel2Update {
public:
    using Progress = std::function<void(std::size_t total, std::size_t sent)>;

    Kestrel2Update(Kestrel2 &kestrel, Kestrel2CommandPack &pack);

    bool jumpToBootloader(int timeout_ms = KST_UPDATE_WAIT_MS);
    int checkApp(std::span<const std::uint8_t> image, int timeout_ms = KST_UPDATE_WAIT_MS);
    bool eraseApp(std::uint32_t size = 0, std::uint32_t sum = 0, int timeout_ms = KST_UPDATE_WAIT_MS);
    bool startDldApp(std::uint32_t size = 0, std::uint32_t sum = 0, int timeout_ms = KST_UPDATE_WAIT_MS);
    bool dldApp(std::span<const std::uint8_t> image, const Progress &progress = {},
                int timeout_ms = KST_UPDATE_WAIT_MS);
    bool checkAppAndJumpRun(std::uint32_t size = 0, std::uint32_t sum = 0, int timeout_ms = KST_UPDATE_WAIT_MS);

    // The result has the two values that sizeSumParam packs; size 0x012345 with sum 0x10 becomes
    // 45 23 01 10 00 00.
    static AppSizeSum calcAppSizeSum(std::span<const std::uint8_t> image);
    // 6 bytes (size, sum; 3 bytes each little-endian) when size > 0, else none.
    static Bytes sizeSumParam(std::uint32_t size, std::uint32_t sum);

private:
    bool commandExpecting(std::uint8_t cmd, std::span<const std::uint8_t> data,
                          std::initializer_list<std::uint8_t> expected, int timeout_ms);

    // Both members are references, so the objects given to the constructor must outlive this one.
    Kestrel2 &kestrel_;
    Kestrel2CommandPack &pack_;
};
