#pragma once

#include "fun/bytes.h"
#include "project/program_file_limit.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// Why an ELF file was refused.
enum class ElfError {
    none,
    unreadable,          // cannot be opened or read
    not_elf,             // no ELF magic number
    truncated,           // shorter than its header or program header table
    bad_class,           // neither 32- nor 64-bit
    big_endian,          // only little-endian files are read
    bad_header,          // unknown version or byte order, or an unusable program header table
    segment_outside,     // a segment's file bytes lie beyond the end of the file
    segment_too_big,     // a segment holds more bytes in the file than in memory
    segment_above_4g,    // a segment's physical addresses do not fit in 32 bits
    no_loadable,         // no loadable segment with file bytes
    too_large,           // data span larger than the allowed image size
};

struct ElfLoad {
    bool ok = false;
    std::int64_t start = 0;  // lowest physical address of a loaded segment
    std::int64_t size = 0;   // highest segment end - start
    Bytes data;              // size bytes, gaps holding the fill value
    ElfError error = ElfError::none;
};

// ELF program file, 32- or 64-bit little-endian: the file bytes of every
// loadable segment placed at its physical (load) address, later segments
// winning where they overlap. Segments without file bytes add nothing. Every
// offset and size in the file is checked against the file before use.
class ElfFile {
public:
    static constexpr std::size_t MAGIC_SIZE = 4;

    static ElfLoad loadFile(const QString &path, std::uint8_t init_data = 255,
                            std::int64_t max_size = PROGRAM_FILE_MAX_SIZE);
    // The same reader over a file's bytes in memory.
    static ElfLoad loadBytes(const QByteArray &bytes, std::uint8_t init_data = 255,
                             std::int64_t max_size = PROGRAM_FILE_MAX_SIZE);
    // The first bytes start with the ELF magic number.
    static bool hasMagic(const std::uint8_t *bytes, std::size_t count);
    static QString errorText(ElfError error);
};
