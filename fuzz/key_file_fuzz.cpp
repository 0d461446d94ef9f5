// Both key-file forms: no input crashes a reader, and the values read, made
// into a file of the same form, read back the same.
#include "fuzz_check.h"
#include "project/key_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool bin = data[0] & 1;
    const QByteArray content(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const std::optional<KeyFileParams> read = bin ? parseBinKeyFile(content) : parseYamlKeyFile(content);
    if (!read)
        return 0;
    const QByteArray made = bin ? makeBinKeyFile(*read) : makeYamlKeyFile(*read);
    const std::optional<KeyFileParams> again = bin ? parseBinKeyFile(made) : parseYamlKeyFile(made);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *read);
    return 0;
}
