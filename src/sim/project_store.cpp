/*
 * Checks project images and keeps them in numbered slots, one of which may be current.
 * ProjectImage::parse splits the raw bytes and leaves the table to parseProgramTable. numberFor
 * picks a slot, put fills it and makes it current, and number 0 then reaches it through find.
 * advanceMacBlock is independent of the store and edits a byte block in place.
 */
#include "project_store.h"

#include "checksums.h"

#include <algorithm>

namespace sim {

namespace {
constexpr std::size_t ENTRY_SIZE =
    PROJECT_PG_ADDR_LEN + PROJECT_PG_SIZE_LEN + PROJECT_PG_CRC_LEN + PROJECT_PG_CRC32_LEN;
} // namespace

std::optional<std::vector<ProgramEntry>> parseProgramTable(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return std::nullopt;
    const std::size_t count = data[0];
    // The size must match the count exactly, so neither a cut table nor trailing bytes pass.
    if (count < 1 || count > PROJECT_PG_MAX_NUM || size != 1 + count * ENTRY_SIZE)
        return std::nullopt;
    std::vector<ProgramEntry> programs;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t *e = data + 1 + i * ENTRY_SIZE;
        // The four little-endian fields take 3 + 3 + 4 + 4 bytes; these offsets must agree with
        // ENTRY_SIZE.
        ProgramEntry entry{readLe(e, 3), readLe(e + 3, 3), readLe(e + 6, 4), readLe(e + 10, 4)};
        if (entry.size == 0)
            return std::nullopt;
        programs.push_back(entry);
    }
    return programs;
}

bool verifyProgram(const ProgramEntry &entry, const Bytes &data)
{
    return data.size() == entry.size && programSum(data) == entry.checksum && crc32Of(data) == entry.crc32;
}

std::optional<ProjectImage> ProjectImage::parse(const Bytes &image)
{
    constexpr std::size_t TABLE_AT = NAME_SIZE + PROJECT_ALL_CRC_LEN;
    if (image.size() <= TABLE_AT)
        return std::nullopt;
    auto programs = parseProgramTable(image.data() + TABLE_AT, image.size() - TABLE_AT);
    if (!programs)
        return std::nullopt;
    std::uint32_t all = 0;
    // The sum wraps modulo 2^32, like the 4-byte value it is compared with.
    for (const ProgramEntry &p : *programs)
        all += p.checksum;
    if (all != readLe(image.data() + NAME_SIZE, 4))
        return std::nullopt;
    return ProjectImage{Bytes(image.begin(), image.begin() + NAME_SIZE), std::move(*programs), image};
}

StoredProject *ProjectStore::find(int number)
{
    // With no current project current_ is 0, a number that numberFor does not hand out.
    const auto it = projects_.find(number == 0 ? current_ : number);
    return it == projects_.end() ? nullptr : &it->second;
}

const StoredProject *ProjectStore::find(int number) const
{
    // The cast is sound because the other overload modifies nothing.
    return const_cast<ProjectStore *>(this)->find(number);
}

int ProjectStore::findIdentical(const Bytes &raw_image) const
{
    for (const auto &[number, project] : projects_)
        if (project.image.raw == raw_image)
            return number;
    return 0;
}

int ProjectStore::findByName(const Bytes &name) const
{
    for (const auto &[number, project] : projects_)
        if (project.image.name == name)
            return number;
    return 0;
}

int ProjectStore::numberFor(const Bytes &name) const
{
    // An equal name reuses its slot, so put replaces that project. Otherwise the lowest free
    // number is taken: with 1 and 3 in use it is 2. 0 means full.
    if (const int same = findByName(name))
        return same;
    for (int n = 1; n <= PROJECT_MAX_NUM; ++n)
        if (!projects_.contains(n))
            return n;
    return 0;
}

void ProjectStore::put(int number, StoredProject project)
{
    projects_[number] = std::move(project);
    current_ = number;
}

bool ProjectStore::select(int number)
{
    if (!projects_.contains(number))
        return false;
    current_ = number;
    return true;
}

bool ProjectStore::remove(int number)
{
    // Number 0 clears the whole store here, unlike in find, and reports whether there was anything
    // to remove.
    if (number == 0) {
        const bool any = !projects_.empty();
        projects_.clear();
        current_ = 0;
        return any;
    }
    if (projects_.erase(number) == 0)
        return false;
    // No other project takes over as current.
    if (current_ == number)
        current_ = 0;
    return true;
}

bool advanceMacBlock(Bytes &block)
{
    if (block.size() != StoredProject::MAC_BLOCK_SIZE || !(block[0] & 0x10))
        return false;
    const std::size_t length = block[4];
    const std::size_t sidx = block[37], eidx = block[38];
    unsigned carry = block[39];
    if (carry == 0 || sidx > eidx || eidx >= length)
        return false;
    // Adds the step in block[39] to a big-endian number, from its last byte at eidx back to sidx.
    // With step 1 the bytes 12 FF become 13 00: FF + 1 is 0x100, which stores 00 and carries 1. A
    // carry left at sidx is dropped, so the number wraps.
    for (std::size_t i = eidx + 1; i-- > sidx && carry > 0;) {
        const unsigned v = block[5 + i] + carry;
        block[5 + i] = static_cast<std::uint8_t>(v);
        carry = v >> 8;
    }
    return true;
}

} // namespace sim
