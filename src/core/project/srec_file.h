#pragma once

#include "fun/bytes.h"
#include "project/program_file_limit.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

// Why an S-record file was refused.
enum class SrecError {
    none,
    unreadable,     // cannot be opened or read
    line_too_long,  // a line longer than any record could be
    bad_char,       // not "S", a type digit and hexadecimal digit pairs
    bad_type,       // a record type that does not exist (S4)
    bad_length,     // the count byte does not match the record
    bad_checksum,   // record checksum mismatch
    bad_count,      // an S5/S6 count that disagrees with the data records before it
    no_data,        // no data record
    no_end,         // the last record is not an end record: the file is cut short
    too_large,      // data span larger than the allowed image size
    changed,        // the file changed between the two passes
    past_4g,        // a data record that runs past the 32-bit address space
    overlap,        // two records that give one address different data
};

struct SrecLoad {
    bool ok = false;
    std::int64_t start = 0;  // lowest data address
    std::int64_t size = 0;   // highest data end - start
    Bytes data;              // size bytes, gaps holding the fill value
    SrecError error = SrecError::none;
    std::int64_t line = 0;   // 1-based line of the error, 0 when none
    std::int64_t first_line = 0;  // overlap: the earlier of the two records
};

// Motorola S-record reader: S1/S2/S3 data records with 16-, 24- and 32-bit
// addresses; the S0 header is checked but not used; S5/S6 counts are checked
// against the data records since the previous end record; the file must end
// with an S7/S8/S9 end record. As with HEX, records may come in any order and
// may repeat bytes with the same values, and records after an end record are
// read too (so concatenated files load whole).
class SrecFile {
public:
    static SrecLoad loadFile(const QString &path, std::uint8_t init_data = 255,
                             std::int64_t max_size = PROGRAM_FILE_MAX_SIZE);
    // The same reader over S-record text in memory.
    static SrecLoad loadText(const QByteArray &text, std::uint8_t init_data = 255,
                             std::int64_t max_size = PROGRAM_FILE_MAX_SIZE);
    static QString errorText(SrecError error);
};
