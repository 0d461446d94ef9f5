#pragma once

#include "fun/bytes.h"
#include "project/program_file_limit.h"

#include <QString>
#include <cstdint>

struct BinLoad {
    bool ok = false;
    std::int64_t size = 0;
    Bytes data;
};

// Raw binary program file: the whole file is the image.
class BinFile {
public:
    // Fails for an unreadable file or one larger than max_size.
    static BinLoad loadFile(const QString &path, std::int64_t max_size = PROGRAM_FILE_MAX_SIZE);
};
