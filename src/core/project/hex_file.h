#pragma once

#include "fun/bytes.h"
#include "project/program_file_limit.h"

#include <QString>
#include <cstdint>

// Why a HEX file was refused.
enum class HexError {
    none,
    unreadable,     // cannot be opened or read
    no_lines,       // no non-empty line
    line_too_long,  // a line longer than any record could be
    bad_char,       // not hexadecimal digit pairs
    line_crc,       // record checksum mismatch
    bad_length,     // length byte does not match the data, or record too short
    bad_ext_addr,   // extended address record without exactly two data bytes
    too_large,      // data span larger than the allowed image size
    changed,        // the file changed between the two passes
    past_4g,        // a data record that runs past the 32-bit address space
    overlap,        // two records that give one address different data
};

struct HexCheck {
    bool ok = false;
    std::int64_t start = 0;  // lowest data address
    std::int64_t size = 0;   // highest data end - start
    HexError error = HexError::none;
    std::int64_t line = 0;   // 1-based line of the error, 0 when none
};

struct HexLoad {
    bool ok = false;
    std::int64_t start = 0;
    std::int64_t size = 0;
    Bytes data;  // size bytes, gaps holding the fill value
    HexError error = HexError::none;
    std::int64_t line = 0;
    std::int64_t first_line = 0;  // overlap: the earlier of the two records
};

// Intel HEX reader: a validating pass that finds the address range, then a
// filling pass into one buffer. Records may come in any order and may repeat
// bytes with the same values; records after an end-of-file record are still
// read.
class HexFile {
public:
    static HexLoad loadFile(const QString &path, std::uint8_t init_data = 255,
                            std::int64_t max_size = PROGRAM_FILE_MAX_SIZE);
    // The same reader over HEX text in memory.
    static HexLoad loadText(const QByteArray &text, std::uint8_t init_data = 255,
                            std::int64_t max_size = PROGRAM_FILE_MAX_SIZE);
    static HexCheck checkFile(const QString &path, std::int64_t max_size = PROGRAM_FILE_MAX_SIZE);
    // The negated sum of all bytes but the last equals the last byte.
    static bool checkLineCrc(const Bytes &line);
    static QString errorText(HexError error);
};
