// The project file: no input crashes the reader, a project it reads and binds
// to its chip saves to a content that reads back the same, and sealing then
// opening a content gives it back.
#include "fuzz_check.h"
#include "project/project.h"
#include "vkr386x/chip_type.h"

#include <cstddef>
#include <cstdint>

namespace {

const ChipType &catalogue()
{
    static const ChipType chips = [] {
        ChipType c;
        c.load(vkr386x_types());
        return c;
    }();
    return chips;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses: the file as stored (scrambled, with its checksum),
    // or its plain content, which a random checksum would rarely let through.
    const Bytes input(data + 1, data + size);
    // A file is longer than its 4-byte checksum and 4 more bytes.
    FUZZ_CHECK(input.size() <= 4 || openProjectFile(sealProjectFile(input)) == input);
    const std::optional<Bytes> content = data[0] & 1 ? openProjectFile(input) : std::optional<Bytes>(input);
    if (!content)
        return 0;

    Project read;
    if (!read.setConfigBytes(*content) || !read.bindToChip(catalogue()))
        return 0;
    const std::optional<Bytes> saved = read.getConfigBytes();
    FUZZ_CHECK(saved.has_value());
    Project again;
    FUZZ_CHECK(again.setConfigBytes(*saved) && again.bindToChip(catalogue()));
    FUZZ_CHECK(again.getConfigBytes() == saved);
    return 0;
}
