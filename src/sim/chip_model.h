#pragma once

#include "fun/bytes.h"

#include <array>
#include <cstdint>
#include <optional>

namespace sim {

// What the chip's flash encryption and its protections were set to.
struct ChipEncryption {
    bool secure = false;
    bool anti_injection = false;
    bool debug_protect = false;
    Bytes aes_key;    // 16 bytes in key order, empty when none was written
    Bytes debug_key;  // 8 bytes, empty when none was written
    std::uint32_t offset = 0;

    bool operator==(const ChipEncryption &) const = default;
};

// One VKR38xx chip: program flash of the chosen catalogue model, the 4 KiB
// INFO page with its factory test block, the eFuse and the encryption state.
class ChipModel {
public:
    enum Area : int { FLASH = 0, INFO = 1 };
    static constexpr std::uint32_t INFO_SIZE = 4096;
    static constexpr std::uint32_t EFUSE_SIZE = 128;
    static constexpr std::uint32_t SECTOR = 4096;

    // Factory test block fields inside the INFO page.
    static constexpr std::uint32_t CP_BEGIN = 30, CP_CHECKSUM = 123;
    static constexpr std::uint32_t UID_ADDR = 108, UID_SIZE = 9;
    static constexpr std::uint32_t CHIP_INFO_ADDR = 117, CP_VERSION_ADDR = 118, FT_VERSION_ADDR = 119;
    static constexpr std::uint32_t FT_BEGIN = 128, FT_CHECKSUM = 255;
    static constexpr std::uint32_t FACTORY_MAC_ADDR = 128, FACTORY_MAC_SIZE = 6;

    // model is a catalogue index; an unknown index falls back to model 0.
    explicit ChipModel(int model = 0);

    int model() const { return model_; }
    std::uint32_t flashSize() const { return static_cast<std::uint32_t>(flash_.size()); }

    // Program flash behaves as NOR flash: a write only clears bits.
    bool writeFlash(std::uint32_t address, const Bytes &data);
    // The programmer rewrites the INFO page around the bytes it changes.
    bool writeInfo(std::uint32_t address, const Bytes &data);
    bool write(int area, std::uint32_t address, const Bytes &data);
    std::optional<Bytes> read(int area, std::uint32_t address, std::uint32_t length) const;
    std::optional<Bytes> readEfuse(std::uint32_t address, std::uint32_t length) const;
    // The 8 information bytes; byte 0 is the flash-size mode.
    Bytes chipInfo() const;
    // A chip of a variant the tool may not know reports another mode byte.
    void setFlashMode(std::uint8_t mode) { flash_mode_ = mode; }

    void eraseFlash();
    // Erases every sector touched by [address, address + size).
    bool eraseSectors(std::uint32_t address, std::uint32_t size);

    // Applies a 28-byte encryption info block (AES key sent in reverse order).
    bool applyEncryption(const Bytes &block);
    const ChipEncryption &encryption() const { return encryption_; }
    bool isEncrypted() const { return encryption_.secure; }

    void reset() { ++reset_count_; }
    int resetCount() const { return reset_count_; }

    const Bytes &flash() const { return flash_; }
    const Bytes &info() const { return info_; }
    Bytes &efuse() { return efuse_; }
    const Bytes &efuse() const { return efuse_; }

    // Rewrites the factory test block with these values and valid checksums.
    void setFactoryBlock(const Bytes &uid, std::uint8_t chip_info, std::uint8_t cp_version,
                         std::uint8_t ft_version, const Bytes &mac);
    static std::uint8_t blockChecksum(const Bytes &info, std::uint32_t begin, std::uint32_t end);

private:
    int model_;
    std::uint8_t flash_mode_;
    Bytes flash_;
    Bytes info_;
    Bytes efuse_;
    ChipEncryption encryption_;
    int reset_count_ = 0;
};

} // namespace sim
