// The settings file: no input crashes the reader, and the text of what it
// read reads back to the same text.
#include "config/face_config.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FaceConfig read;
    if (!read.loadFromText(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))))
        return 0;
    const std::string text = read.dump();
    FaceConfig again;
    FUZZ_CHECK(again.loadFromText(QByteArray::fromStdString(text)));
    FUZZ_CHECK(again.dump() == text);
    return 0;
}
