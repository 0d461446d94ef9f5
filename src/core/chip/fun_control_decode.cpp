/*
 * Interprets raw chip bytes as plain values, with no state and no programmer access. The block
 * decoder first checks that the read covers the whole block; its two helpers then index by INFO
 * address less the read's start, without bounds checks of their own.
 */
#include "chip/fun_control_decode.h"

#include <array>

namespace {

constexpr std::uint32_t CP_SUM_START = 30;
constexpr std::uint32_t CP_SUM_AT = 123;
constexpr std::uint32_t UID_AT = 108;
constexpr std::size_t UID_SIZE = 9;
constexpr std::uint32_t CHIP_INFO_AT = 117;
constexpr std::uint32_t CP_VERSION_AT = 118;
constexpr std::uint32_t FT_VERSION_AT = 119;
constexpr std::uint32_t FT_SUM_START = 128;
constexpr std::uint32_t FT_SUM_AT = 255;
constexpr std::uint32_t MAC_AT = 128;
constexpr std::size_t MAC_SIZE = 6;

// Low 8 bits of the sum of block[first .. at - 1], compared with block[at].
bool checksumMatches(const Bytes &read, std::uint32_t offset, std::uint32_t first, std::uint32_t at)
{
    // The cast drops the carry after each addition: 0xF0 + 0x20 gives 0x10.
    std::uint8_t sum = 0;
    for (std::uint32_t a = first; a < at; ++a)
        sum = static_cast<std::uint8_t>(sum + read[a - offset]);
    return sum == read[at - offset];
}

Bytes slice(const Bytes &read, std::uint32_t offset, std::uint32_t at, std::size_t size)
{
    const auto begin = read.begin() + (at - offset);
    return Bytes(begin, begin + static_cast<std::ptrdiff_t>(size));
}

}  // namespace

std::optional<ChipFlashMode> chipFlashMode(std::uint8_t mode)
{
    static const std::array<std::pair<const char *, std::uint32_t>, 3> modes{{
        {"VKR38xx 256K", 262144},
        {"VKR38xx 512K", 524288},
        {"VKR38xx 1M", 1048576},
    }};
    // mode is the table index, so 3 and above are unknown; mode 1 gives 524288 bytes, 520192 of
    // them program area.
    if (mode >= modes.size())
        return std::nullopt;
    const auto &[chip, total] = modes[mode];
    return ChipFlashMode{QString::fromLatin1(chip), total, total - CHIP_INFO_AREA_SIZE};
}

std::optional<FactoryTestBlock> decodeFactoryTestBlock(const Bytes &read, std::uint32_t address)
{
    // A read from address 0 needs 256 bytes, one from address 30 needs 226; 225 would end at byte
    // 254.
    if (address > FACTORY_BLOCK_START ||
        static_cast<std::uint64_t>(address) + read.size() <= FACTORY_BLOCK_END)
        return std::nullopt;
    FactoryTestBlock block;
    // The fields are filled in even when a checksum fails, so a caller has to look at cp_ok and
    // ft_ok first.
    block.cp_ok = checksumMatches(read, address, CP_SUM_START, CP_SUM_AT);
    block.uid = slice(read, address, UID_AT, UID_SIZE);
    block.chip_info = read[CHIP_INFO_AT - address];
    block.cp_version = read[CP_VERSION_AT - address];
    block.ft_version = read[FT_VERSION_AT - address];
    block.ft_ok = checksumMatches(read, address, FT_SUM_START, FT_SUM_AT);
    block.mac = slice(read, address, MAC_AT, MAC_SIZE);
    return block;
}

QString chipMpText(std::uint8_t chip_info)
{
    return QStringLiteral("MP") + QChar(u'A' + (chip_info >> 5));
}

QString chipPackageText(std::uint8_t chip_info)
{
    static const std::array<const char *, 5> packages{"QFN40", "QFN32", "MSOP10", "SSOP24", "QFN20"};
    // 0x21 gives index 1, QFN32; indexes 5 to 31 have no name.
    const unsigned index = chip_info & 0x1F;
    return index < packages.size() ? QString::fromLatin1(packages[index]) : QString();
}
