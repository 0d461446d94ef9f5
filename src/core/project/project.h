#pragma once

#include "fun/bytes.h"
#include "project/auto_start.h"
#include "project/download_mode.h"
#include "project/encrypt.h"
#include "project/mac.h"
#include "project/offline.h"
#include "project/programs.h"
#include "project/project_dict.h"
#include "project/project_name.h"
#include "project/project_param.h"
#include "project/project_result.h"
#include "project/rst.h"
#include "project/triad.h"

#include <QString>

#include <cstdint>
#include <optional>

class ChipType;
class Vkr386x;

// The project file scrambler's first key byte and the constant XORed into its
// checksum. Files only read back with the values they were written with.
inline constexpr std::uint8_t PROJECT_FILE_KEY = 0xA7;
inline constexpr std::uint32_t PROJECT_FILE_SUM_XOR = 0x3864C0DEu;
// Eight programs of the largest program area with room to spare.
inline constexpr qint64 PROJECT_FILE_MAX_SIZE = 128LL * 1024 * 1024;

// XOR with a key byte that rotates right by one bit per byte; applying it
// twice restores the input.
Bytes scrambleProjectBytes(const Bytes &bytes);
// The plain content scrambled, followed by its checksum.
Bytes sealProjectFile(const Bytes &content);
// The plain content of a project file; none when it is too short or its checksum fails.
std::optional<Bytes> openProjectFile(const Bytes &file);

// The download project: chip, name, programs and options.
class Project {
public:
    // Where a MAC and the chosen triad slots meet.
    struct TriadOverlap {
        bool ok = true;  // no conflict
        std::int64_t first = 0;
        std::int64_t size = 0;
    };

    void clear();
    void copy(const Project &other);

    // Takes the chip's name, flash and INFO ranges and sector size; false for a chip without a name.
    bool setChip(const Vkr386x &chip);

    // True when the MAC does not conflict with any program's data.
    bool isMacAndPgOverlap(const Mac &mac) const;
    TriadOverlap isMacAndTriadOverlap() const { return isMacAndTriadOverlap(mac); }
    // The same test for another MAC against this project's triad slots.
    TriadOverlap isMacAndTriadOverlap(const Mac &mac) const;
    // May reload changed program files and drop programs that are gone.
    ProjectResult checkProject();
    std::uint8_t getOption() const;

    // The plain content of the project file; none when the chip name does not fit.
    std::optional<Bytes> getConfigBytes() const;
    // Reads a plain content; the project changes only when all of it is valid.
    bool setConfigBytes(const Bytes &content);
    bool saveToConfigFile(const QString &path, QString *error = nullptr) const;
    bool loadFromConfigFile(const QString &path);
    // Applies the catalogue's model of chip_name, as a project read from a file
    // needs: its MAC was checked against the ranges saved with it, not the
    // narrower ones a project has before any chip. False, and the project
    // unchanged, for an unknown chip.
    bool bindToChip(const ChipType &chips);
    // loadFromConfigFile, then bindToChip; the project changes only when both succeed.
    bool loadFromConfigFileForChip(const QString &path, const ChipType &chips);

    ProjectDict getProjectDict() const;
    bool setProjectDict(const ProjectDict &dict);
    // The dictionary, then the chip, as a start-up or a project file load
    // applies them; the MAC is read once more against the chip's ranges,
    // which are wider than the ones it has before any chip.
    bool setProjectDictForChip(const ProjectDict &dict, const Vkr386x &chip);

    QString chip_name;
    ProjectName name;
    Programs program;
    Mac mac;
    Triad triad;
    Encrypt encrypt;
    Rst rst;
    DownloadMode dld_mode;
    AutoStart auto_start;
    Offline offline;
};
