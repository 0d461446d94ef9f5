#pragma once

#include "fun/bytes.h"
#include "project/program.h"
#include "project/project_param.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

// Why addProgram or replaceIndexProgram refused a program.
inline constexpr int PG_NO_INDEX = -1;    // replace: no program at that index
inline constexpr int PG_OUT_OF_AREA = 0;  // [first, last]: the part outside the area
inline constexpr int PG_OVERLAP = 1;      // [first, last]: the overlapping part (inclusive)
inline constexpr int PG_SET_FULL = 2;     // add: the set already holds PROJECT_MAX_PG_NUM

struct ProgramsResult {
    bool ok = false;
    int code = PG_NO_INDEX;
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// Fields of the set that setParam changes, applied in the order addr, size,
// er, align; a value out of range is ignored.
struct ProgramsParam {
    std::optional<std::int64_t> addr = std::nullopt;   // 0 .. 0xFFFFFFFF; a raised start drops programs below it
    std::optional<std::int64_t> size = std::nullopt;   // 1 .. 0xFFFFFFFF; drops programs ending beyond it
    std::optional<bool> er = std::nullopt;
    std::optional<std::int64_t> align = std::nullopt;  // 1 .. 0xFFFFFFFF; see setAlign
};

// The project's programs: sorted by address, non-overlapping, all inside the
// program area and padded to the set's alignment. The set keeps copies.
class Programs {
public:
    static constexpr std::int64_t DEFAULT_AREA_SIZE = 0x7FF000;

    explicit Programs(std::int64_t addr = 0, std::int64_t size = DEFAULT_AREA_SIZE);

    // Alignment 1, no full erase, no programs; the area is kept.
    void clear();
    void copy(const Programs &other) { *this = other; }
    void setParam(const ProgramsParam &param);

    std::int64_t addr() const { return addr_; }
    std::int64_t size() const { return size_; }
    std::int64_t align() const { return align_; }
    bool er() const { return er_; }
    const std::vector<Program> &pg() const { return pg_; }

    int getProgramNum() const { return static_cast<int>(pg_.size()); }
    // True while one more program may be added (fewer than PROJECT_MAX_PG_NUM).
    bool isFull() const { return getProgramNum() < PROJECT_MAX_PG_NUM; }
    bool isHaveProgram() const { return !pg_.empty(); }
    // A negative index counts from the end; nullptr when there is none.
    const Program *getIndexProgram(int idx) const;

    // Address, aligned size, checksum, CRC-32 of each program in order.
    std::vector<std::uint32_t> getProgramImage() const;
    std::int64_t getProgramAllSize() const;
    std::vector<Bytes> getProgramDatas() const;
    // Plain sum of the checksums, not truncated.
    std::uint64_t getAllCrc() const;
    // End of the last program, or the area start when empty.
    std::int64_t getNextProgramAddr() const;
    // Absolute directory of the last program's file; empty when none.
    QString getIndexProgramDir() const;

    ProgramsResult addProgram(const Program &program);
    ProgramsResult replaceIndexProgram(int idx, const Program &program);
    bool removeIndexProgram(int idx);

    // Re-reads changed program files and drops programs whose files are gone
    // or no longer fit: 0 no programs, -1 none left, 1 programs remain.
    int checkProgram();

    Bytes getProgramsBytes() const;
    BlockRead setBytesToProgram(const Bytes &bytes);
    BlockRead setBytesToProgram(const std::uint8_t *bytes, std::size_t size);

    // {"er_full": bool, "file": [[address, name], ...]}
    nlohmann::ordered_json getProgramDict() const;
    bool setDictToProgram(const nlohmann::ordered_json &dict);

private:
    std::int64_t areaEnd() const { return addr_ + size_; }
    ProgramsResult areaTest(const Program &program) const;
    // Overlap against the sorted list; without one, pos is where it belongs.
    static ProgramsResult overlapTest(const std::vector<Program> &list, const Program &program,
                                      std::size_t &pos);
    std::optional<std::size_t> resolveIndex(int idx) const;
    void setAlign(std::int64_t align);

    std::int64_t addr_ = 0;
    std::int64_t size_ = DEFAULT_AREA_SIZE;
    std::int64_t align_ = 1;
    bool er_ = false;
    std::vector<Program> pg_;
};
