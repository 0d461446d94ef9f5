/*
 * Keeps one simulated chip in memory as byte arrays for flash, INFO page and eFuse, plus its
 * encryption settings. The constructor sizes the flash from the catalogue and fills the factory
 * block, so a new chip has erased flash but already carries an identity. Reads and writes pass one
 * shared range check and are refused whole. Encryption is only recorded here: it does not change
 * the bytes a read returns.
 */
#include "chip_model.h"

#include "vkr386x/chip_type.h"

#include <algorithm>

namespace sim {

namespace {

std::uint32_t catalogueFlashSize(int model)
{
    const auto &types = vkr386x_types();
    const auto &chip = types[static_cast<std::size_t>(model)];
    return (*chip.flash)[MemParamIndex::size_index];
}

// The 64-bit length makes the sum 64-bit, so an address near 0xFFFFFFFF cannot wrap round and
// pass. A range ending exactly at the size fits.
bool fits(std::uint32_t address, std::uint64_t length, std::uint64_t size)
{
    return address + length <= size;
}

} // namespace

ChipModel::ChipModel(int model)
    : model_(model >= 0 && model < static_cast<int>(vkr386x_types().size()) ? model : 0),
      flash_mode_(static_cast<std::uint8_t>(model_)),
      flash_(catalogueFlashSize(model_), 0xFF), info_(INFO_SIZE, 0xFF), efuse_(EFUSE_SIZE, 0)
{
    // A plausible factory trim in the eFuse, the rest left unprogrammed.
    for (std::uint32_t i = 0; i < 16; ++i)
        efuse_[i] = static_cast<std::uint8_t>(0x5A ^ (i * 17));
    setFactoryBlock({0x38, 0x60, 0x21, 0x07, 0x15, 0x42, 0x00, 0x9C, 0x01}, 0x21, 0x03, 0x02,
                    {0x5C, 0x38, 0x60, 0x00, 0x12, 0x34});
}

bool ChipModel::writeFlash(std::uint32_t address, const Bytes &data)
{
    if (!fits(address, data.size(), flash_.size()))
        return false;
    // Old and new bytes are ANDed: 0xF0 overwritten with 0x3C gives 0x30, so fresh data needs an
    // erased area to read back as sent.
    for (std::size_t i = 0; i < data.size(); ++i)
        flash_[address + i] &= data[i];
    return true;
}

bool ChipModel::writeInfo(std::uint32_t address, const Bytes &data)
{
    if (!fits(address, data.size(), info_.size()))
        return false;
    std::copy(data.begin(), data.end(), info_.begin() + address);
    return true;
}

bool ChipModel::write(int area, std::uint32_t address, const Bytes &data)
{
    return area == INFO ? writeInfo(address, data) : writeFlash(address, data);
}

std::optional<Bytes> ChipModel::read(int area, std::uint32_t address, std::uint32_t length) const
{
    const Bytes &memory = area == INFO ? info_ : flash_;
    if (!fits(address, length, memory.size()))
        return std::nullopt;
    return Bytes(memory.begin() + address, memory.begin() + address + length);
}

std::optional<Bytes> ChipModel::readEfuse(std::uint32_t address, std::uint32_t length) const
{
    if (!fits(address, length, efuse_.size()))
        return std::nullopt;
    return Bytes(efuse_.begin() + address, efuse_.begin() + address + length);
}

Bytes ChipModel::chipInfo() const
{
    Bytes info(8, 0);
    info[0] = flash_mode_;
    return info;
}

void ChipModel::eraseFlash()
{
    std::fill(flash_.begin(), flash_.end(), 0xFF);
}

bool ChipModel::eraseSectors(std::uint32_t address, std::uint32_t size)
{
    if (size == 0 || !fits(address, size, flash_.size()))
        return false;
    // The start rounds down and the end rounds up: address 0x1800 with size 0x1000 erases 0x1000
    // to 0x2FFF. The cap keeps the fill inside flash if its size is no multiple of a sector.
    const std::uint32_t first = address / SECTOR * SECTOR;
    const std::uint32_t end = std::min<std::uint32_t>((address + size + SECTOR - 1) / SECTOR * SECTOR,
                                                      flashSize());
    std::fill(flash_.begin() + first, flash_.begin() + end, 0xFF);
    return true;
}

bool ChipModel::applyEncryption(const Bytes &block)
{
    if (block.size() != 28)
        return false;
    const auto zero = [](auto b, auto e) { return std::all_of(b, e, [](std::uint8_t v) { return v == 0; }); };
    // Built from defaults and assigned whole, so keys from an earlier block do not survive.
    ChipEncryption e;
    // Skipping 12 bytes from the back starts at byte 15 and runs down to byte 0, which restores
    // key order. An all-zero field counts as no key.
    if (!zero(block.begin(), block.begin() + 16))
        e.aes_key.assign(block.rbegin() + 12, block.rend());
    if (!zero(block.begin() + 16, block.begin() + 24))
        e.debug_key.assign(block.begin() + 16, block.begin() + 24);
    e.offset = static_cast<std::uint32_t>(block[24] | block[25] << 8 | block[26] << 16);
    e.secure = block[27] & 0x01;
    e.anti_injection = block[27] & 0x02;
    e.debug_protect = block[27] & 0x04;
    encryption_ = e;
    return true;
}

// Order matters: the pattern goes first, then the named fields over it, then the checksums, which
// must cover the final bytes. A short uid or mac leaves pattern bytes in the rest of its field,
// and a long one is cut.
void ChipModel::setFactoryBlock(const Bytes &uid, std::uint8_t chip_info, std::uint8_t cp_version,
                                std::uint8_t ft_version, const Bytes &mac)
{
    for (std::uint32_t i = CP_BEGIN; i < CP_CHECKSUM; ++i)
        info_[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (std::uint32_t i = FT_BEGIN; i < FT_CHECKSUM; ++i)
        info_[i] = static_cast<std::uint8_t>(i * 5 + 1);
    std::copy_n(uid.begin(), std::min<std::size_t>(uid.size(), UID_SIZE), info_.begin() + UID_ADDR);
    info_[CHIP_INFO_ADDR] = chip_info;
    info_[CP_VERSION_ADDR] = cp_version;
    info_[FT_VERSION_ADDR] = ft_version;
    std::copy_n(mac.begin(), std::min<std::size_t>(mac.size(), FACTORY_MAC_SIZE),
                info_.begin() + FACTORY_MAC_ADDR);
    info_[CP_CHECKSUM] = blockChecksum(info_, CP_BEGIN, CP_CHECKSUM);
    info_[FT_CHECKSUM] = blockChecksum(info_, FT_BEGIN, FT_CHECKSUM);
}

std::uint8_t ChipModel::blockChecksum(const Bytes &info, std::uint32_t begin, std::uint32_t end)
{
    unsigned sum = 0;
    for (std::uint32_t i = begin; i < end; ++i)
        sum += info[i];
    return static_cast<std::uint8_t>(sum);
}

} // namespace sim
