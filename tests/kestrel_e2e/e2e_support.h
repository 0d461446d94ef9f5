/*
 * Builds the tables and byte blocks that the end-to-end tests send to the programmer, and stores a
 * whole project in one call. A vector of TestProgram is the shared input: programTable describes
 * it and programDatas carries its bytes, both in the vector's order, so the two must come from the
 * same vector. Multi-byte fields in the blocks go low byte first.
 */
#pragma once

#include <cstdint>
#include <vector>

#include "fun/bytes.h"
#include "kestrel/kestrel2_command_pack.h"
#include "kestrel/kestrel2_control.h"

// Small project fixtures for the end-to-end suites: programs with their table,
// the MAC and encryption info blocks and the option configuration, built here
// from their documented layouts.

inline constexpr std::uint8_t OPT_FULL_ERASE = 0x01;
inline constexpr std::uint8_t OPT_RESET = 0x02;
inline constexpr std::uint8_t OPT_MAC = 0x04;
inline constexpr std::uint8_t OPT_TRIAD = 0x08;
inline constexpr std::uint8_t OPT_ENCRYPT = 0x10;

struct TestProgram {
    std::uint32_t address;
    Bytes data;  // already aligned
};

// The low byte of i * 31 repeats every 256 steps, so i >> 8 is mixed in to make neighbouring pages
// differ: with seed 3, byte 0 is 3 and byte 256 is 2.
inline Bytes pattern(std::size_t size, std::uint8_t seed)
{
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<std::uint8_t>((i * 31 + seed) ^ (i >> 8));
    return out;
}

inline std::vector<std::uint32_t> programTable(const std::vector<TestProgram> &programs)
{
    std::vector<std::uint32_t> table;
    for (const auto &p : programs) {
        table.push_back(p.address);
        table.push_back(static_cast<std::uint32_t>(p.data.size()));
        table.push_back(static_cast<std::uint32_t>(Kestrel2CommandPack::calcProgramCrc(p.data)));
        table.push_back(Kestrel2CommandPack::calcCrc32(0, p.data));
    }
    return table;
}

inline std::vector<Bytes> programDatas(const std::vector<TestProgram> &programs)
{
    std::vector<Bytes> datas;
    for (const auto &p : programs)
        datas.push_back(p.data);
    return datas;
}

// Longer text is cut at the field size, and text that fills the field leaves no closing zero.
inline Bytes projectName(const char *text)
{
    Bytes n(PROJECT_NAME_LEN, 0);
    for (std::size_t i = 0; text[i] && i < n.size(); ++i)
        n[i] = static_cast<std::uint8_t>(text[i]);
    return n;
}

// area 1 = INFO; the increment bytes are zero unless auto increment is on.
inline Bytes macBlock(int area, std::uint32_t address, const Bytes &value, bool auto_add = false,
                      std::uint8_t start = 0, std::uint8_t end = 0, std::uint8_t step = 0)
{
    Bytes b{static_cast<std::uint8_t>(area | (auto_add ? 0x10 : 0)), static_cast<std::uint8_t>(address),
            static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address >> 16),
            static_cast<std::uint8_t>(value.size())};
    b.insert(b.end(), value.begin(), value.end());
    // The value must fit in 32 bytes. Padding it to that width keeps the three increment bytes at
    // offsets 37 to 39, so the block is 40 bytes for a short value too.
    b.resize(5 + 32, 0xFF);
    b.push_back(auto_add ? start : 0);
    b.push_back(auto_add ? end : 0);
    b.push_back(auto_add ? step : 0);
    return b;
}

// flags: bit 0 secure, bit 1 anti-injection, bit 2 debug protect, bit 3 ignore encrypted chips.
inline Bytes encryptBlock(const Bytes &aes_key, const Bytes &debug_key, std::uint32_t offset, std::uint8_t flags)
{
    // The AES key goes in last byte first, while the debug key keeps its order.
    Bytes b(aes_key.rbegin(), aes_key.rend());
    b.insert(b.end(), debug_key.begin(), debug_key.end());
    b.push_back(static_cast<std::uint8_t>(offset));
    b.push_back(static_cast<std::uint8_t>(offset >> 8));
    b.push_back(static_cast<std::uint8_t>(offset >> 16));
    b.push_back(flags);
    return b;
}

// A selection of 0x100 ends up as the bytes 00 01.
inline Bytes optionConfig(std::uint8_t option, std::uint8_t chip_index = 0, std::uint16_t triad_selection = 0)
{
    return {option, chip_index, static_cast<std::uint8_t>(triad_selection),
            static_cast<std::uint8_t>(triad_selection >> 8)};
}

inline Bytes triadRecord(std::uint8_t seed)
{
    return pattern(ONCE_TRAID_CFG_SIZE, seed);
}

// Stores the programs as the current project; true when every step passed.
inline bool storeProject(Kestrel2Control &ctrl, const char *name, const std::vector<TestProgram> &programs,
                         const Bytes &option_cfg)
{
    const auto check = ctrl.dld.startDldProjectToKestrel(projectName(name), programTable(programs));
    if (!check.ok)
        return false;
    // An image that is already stored skips the erase and the data but still gets its option bytes
    // below. A failed erase stops the data from being sent.
    if (!check.already_stored &&
        !(ctrl.dld.eraseKestrelDldProjectArea() && ctrl.dld.dldProjectToKestrel(programDatas(programs))))
        return false;
    return ctrl.dld.dldProjectToKestrelOver(option_cfg);
}
