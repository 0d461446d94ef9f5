/*
 * Supplies the built-in chip models and keeps a catalogue with one current chip. Loading checks
 * each description through chip_ctrl and fills a name list parallel to the catalogue, so a
 * position found by name also indexes the descriptions. Selection by name goes through that list
 * and ends in chip_ctrl, from which the current index is worked out again.
 */
#include "vkr386x/chip_type.h"

namespace {

ChipDescription vkr38xx(const char *name, std::uint32_t flash_size)
{
    // End addresses are inclusive: a flash size of 0x3F000 ends at 0x3EFFF.
    return ChipDescription{
        .name = QString(name),
        .ram = 0xC000,
        .flash = MemRange{flash_size, 0, flash_size - 1},
        .info = MemRange{4096, 0, 4095},
        .sector = 4096,
        .efuse = MemRange{128, 0, 127},
        .endian = QString("little"),
    };
}

} // namespace

const std::vector<ChipDescription> &vkr386x_types()
{
    // One sector less than the nominal size is left to programs.
    static const std::vector<ChipDescription> types{
        vkr38xx("VKR386x/VKR381x 256K", 0x3F000),
        vkr38xx("VKR386x/VKR381x 512K", 0x7F000),
        vkr38xx("VKR386x/VKR381x 1M", 0xFF000),
    };
    return types;
}

bool ChipType::load(const std::vector<ChipDescription> &chips)
{
    if (chips.empty())
        return false;
    names_.clear();
    for (const ChipDescription &chip : chips) {
        // chip_ctrl doubles as the validator, so a failure must also clear the chip it has just
        // stored.
        if (!chip_ctrl.setChip(chip, true)) {
            chip_ctrl.setChip(std::nullopt);
            chips_.reset();
            names_.clear();
            return false;
        }
        // The name is certain to be present, as the check above demands it.
        names_.append(*chip.name);
    }
    chips_ = chips;
    // The loop left the last model selected; the first becomes the current one.
    chip_ctrl.setChip(chips_->front());
    return true;
}

std::optional<ChipDescription> ChipType::getNameOfChip(const QString &name) const
{
    if (!chips_ || name.isEmpty())
        return std::nullopt;
    // With duplicate names the first entry is found.
    const qsizetype idx = names_.indexOf(name);
    if (idx < 0)
        return std::nullopt;
    return (*chips_)[static_cast<std::size_t>(idx)];
}

std::optional<ChipDescription> ChipType::getIndexOfChip(int idx) const
{
    if (!chips_ || idx < 0 || static_cast<std::size_t>(idx) >= chips_->size())
        return std::nullopt;
    return (*chips_)[static_cast<std::size_t>(idx)];
}

bool ChipType::setNameOfChip(const QString &name)
{
    if (std::optional<ChipDescription> chip = getNameOfChip(name)) {
        chip_ctrl.setChip(std::move(chip));
        return true;
    }
    // Without a catalogue the current chip stays as it is.
    if (chips_)
        chip_ctrl.setChip(chips_->front());
    return false;
}

int ChipType::getNameOfIndex() const
{
    const std::optional<QString> name = chip_ctrl.getName();
    if (!name)
        return 0;
    const qsizetype idx = names_.indexOf(*name);
    // 0 can mean the first model, no chip or an unlisted name.
    return idx < 0 ? 0 : static_cast<int>(idx);
}
