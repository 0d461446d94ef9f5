#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Positions inside a memory range triple [size, start, end].
struct MemParamIndex {
    static constexpr std::size_t size_index = 0;
    static constexpr std::size_t start_addr_index = 1;
    static constexpr std::size_t end_addr_index = 2;
    static constexpr std::size_t param_num = 3;
};

// [size, first address, last address (inclusive)].
using MemRange = std::vector<std::uint32_t>;

// One chip model's memory layout. Every field may be missing so that a
// damaged description can be held and then rejected by checkChip.
struct ChipDescription {
    std::optional<QString> name;
    std::optional<std::uint32_t> ram;
    std::optional<MemRange> flash;
    std::optional<MemRange> info;
    std::optional<std::uint32_t> sector;
    std::optional<MemRange> efuse;
    std::optional<QString> endian;

    bool operator==(const ChipDescription &) const = default;
};

// Holds one chip description (or none) and answers questions about it.
class Vkr386x {
public:
    // With check, the result is checkChip of the new description; else true.
    bool setChip(std::optional<ChipDescription> chip, bool check = false);
    const std::optional<ChipDescription> &getChip() const { return chip_; }

    std::optional<QString> getName() const;
    std::optional<std::uint32_t> getRam() const;
    std::optional<MemRange> getFlash() const;
    std::optional<MemRange> getInfo() const;
    std::optional<std::uint32_t> getSector() const;
    std::optional<MemRange> getEfuse() const;
    std::optional<QString> getEndian() const;

    bool checkChip() const;
    // HTML summary for the chip menu; empty when the chip has no name.
    QString getChipImageStr() const;

private:
    std::optional<ChipDescription> chip_;
};
