#pragma once

#include "fun/bytes.h"
#include "kestrel/kestrel2_codes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace sim {

// One program of a project table: where it goes and how to verify it.
struct ProgramEntry {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    std::uint32_t checksum = 0;
    std::uint32_t crc32 = 0;
};

// Parses a program table [count, 14 bytes per program]; nothing when malformed.
std::optional<std::vector<ProgramEntry>> parseProgramTable(const std::uint8_t *data, std::size_t size);
// True when data matches the entry's size, program sum and CRC-32.
bool verifyProgram(const ProgramEntry &entry, const Bytes &data);

// The project image sent before a project is stored: name, all-CRC, program table.
struct ProjectImage {
    static constexpr std::size_t NAME_SIZE = PROJECT_NAME_LEN;
    Bytes name;
    std::vector<ProgramEntry> programs;
    Bytes raw;  // the image as received, compared to find an identical project

    static std::optional<ProjectImage> parse(const Bytes &image);
};

struct StoredProject {
    static constexpr std::size_t PASSWORD_SIZE = 8;
    static constexpr std::size_t MAC_BLOCK_SIZE = 40;
    static constexpr std::size_t ENCRYPTION_BLOCK_SIZE = 28;

    ProjectImage image;
    std::vector<Bytes> data;    // aligned data per program
    Bytes option_config;        // [option word, chip index, triad selection low, high]
    std::uint32_t offline_total = 0;
    std::uint32_t offline_used = 0;
    Bytes offline_password = Bytes(PASSWORD_SIZE, 0);
    std::optional<Bytes> mac;         // MAC info block
    std::optional<Bytes> encryption;  // encryption info block

    std::uint8_t optionWord() const { return option_config.empty() ? 0 : option_config[0]; }
    int chipIndex() const { return option_config.size() > 1 ? option_config[1] : 0; }
    std::uint16_t triadSelection() const
    {
        return option_config.size() > 3 ? static_cast<std::uint16_t>(option_config[2] | option_config[3] << 8) : 0;
    }
    std::uint32_t offlineLeft() const { return offline_total > offline_used ? offline_total - offline_used : 0; }
};

// The numbered projects kept in the programmer and which one is current.
class ProjectStore {
public:
    static constexpr int PROJECT_MAX_NUM = 10;

    // 0 names the current project.
    StoredProject *find(int number);
    const StoredProject *find(int number) const;
    int findIdentical(const Bytes &raw_image) const;
    int findByName(const Bytes &name) const;
    // The number a new project with this name is stored under: the project of the
    // same name, else the lowest free number; 0 when the store is full.
    int numberFor(const Bytes &name) const;

    void put(int number, StoredProject project);
    bool select(int number);
    // 0 deletes all; returns whether anything was deleted.
    bool remove(int number);

    int current() const { return current_; }
    const std::map<int, StoredProject> &projects() const { return projects_; }

private:
    std::map<int, StoredProject> projects_;
    int current_ = 0;
};

// Advances the value of a MAC info block once by its increment rule.
bool advanceMacBlock(Bytes &block);

} // namespace sim
