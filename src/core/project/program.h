#pragma once

#include "fun/bytes.h"

#include <QString>
#include <cstdint>
#include <optional>

// Fields a Program takes through setParam or at construction; a value out of
// range is ignored.
struct ProgramParam {
    std::optional<QString> name = std::nullopt;       // see setName
    std::optional<std::int64_t> addr = std::nullopt;  // 0 .. 0xFFFFFFFF
    std::optional<std::int64_t> size = std::nullopt;  // 0 .. 0xFFFFFFFF
    std::optional<std::int64_t> crc = std::nullopt;   // 0 .. 0xFFFFFFFF
    std::optional<std::int64_t> crc32 = std::nullopt; // 0 .. 0xFFFFFFFF
    std::optional<Bytes> data = std::nullopt;
    std::optional<std::int64_t> align = std::nullopt; // 1 .. 0xFFFFFFFF
    std::optional<int> def = std::nullopt;            // 0 .. 255
};

struct ProgramLoad {
    bool ok = false;
    std::int64_t start = 0;  // the file's lowest address; for raw binary the program's address
    std::int64_t size = 0;
    QString reason;          // why the file was refused, empty on success
};

struct ProgramReload {
    bool ok = false;       // false: no file, or its time cannot be read
    bool changed = false;  // the file's time differs and it was loaded again
    ProgramLoad load;      // result of that load when changed
};

// One firmware image placed at a flash address, padded to the alignment.
class Program {
public:
    Program() = default;
    explicit Program(const ProgramParam &param) { setParam(param); }

    void setParam(const ProgramParam &param);
    void clear() { *this = Program(); }
    void copy(const Program &other) { *this = other; }

    const QString &name() const { return name_; }
    double mt() const { return mt_; }
    const QString &fmt() const { return fmt_; }
    std::int64_t addr() const { return addr_; }
    std::int64_t size() const { return size_; }
    std::uint32_t crc() const { return crc_; }
    std::uint32_t crc32() const { return crc32_; }
    const Bytes &data() const { return data_; }
    std::int64_t align() const { return align_; }
    std::uint8_t def() const { return def_; }

    // Records the file's time, lower-case extension and path relative to the
    // working directory; clears all three and fails when the file is missing.
    bool setName(const QString &path);
    QString getAbsName() const;

    std::int64_t getPaddingSize() const;
    std::int64_t getAlignSize() const;
    Bytes getAlignData() const;

    // Both checksums over the aligned data; false and unchanged without data.
    bool resetProgramCrc();
    // 0 no data, 1 data with a file name, 2 data without one.
    int isProgram() const;

    // Loads Intel HEX, S-record, ELF or raw binary as programFileKindOf
    // decides. The data go to addr when addr >= 0, else to the current
    // address. Name and checksums are left alone; a failure clears the whole
    // record.
    ProgramLoad loadProgramFile(const QString &path, std::int64_t addr = -1);
    // Loads the file again at the current address when its time has changed.
    ProgramReload reloadProgramFile();
    // Writes the unpadded data beside the source file with the extension
    // ".bin"; refuses when the source itself is a ".bin" file.
    bool saveToBinFile() const;

private:
    QString name_;
    double mt_ = 0.0;
    QString fmt_;
    std::int64_t addr_ = 0;
    std::int64_t size_ = 0;
    std::uint32_t crc_ = 0;
    std::uint32_t crc32_ = 0;
    Bytes data_;
    std::int64_t align_ = 1;
    std::uint8_t def_ = 0xFF;
};
