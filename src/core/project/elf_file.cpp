/*
 * Turns a little-endian ELF file, 32- or 64-bit, into one flat flash image with its start address.
 * The loader works on an abstract byte source, so memory and files share the same checks. It
 * validates the header, then walks the program headers to collect the loadable segments and the
 * address span they cover, and only then allocates the image and copies the segments in. Each
 * failed check ends the load with its own error code, which errorText turns into words.
 */
#include "project/elf_file.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr std::uint8_t MAGIC[ElfFile::MAGIC_SIZE] = {0x7F, 'E', 'L', 'F'};
constexpr std::size_t IDENT_SIZE = 16;
constexpr std::uint8_t CLASS_32 = 1;
constexpr std::uint8_t CLASS_64 = 2;
constexpr std::uint8_t DATA_LSB = 1;
constexpr std::uint8_t DATA_MSB = 2;
constexpr std::uint8_t VERSION_CURRENT = 1;
constexpr std::uint32_t PT_LOAD = 1;
// A program header count of 0xFFFF means the real count is kept elsewhere;
// no microcontroller image needs that many.
constexpr std::uint16_t PN_XNUM = 0xFFFF;
// First address beyond the 32-bit range; a segment may end exactly here but not cross it.
constexpr std::uint64_t ADDRESS_LIMIT = std::uint64_t(1) << 32;

// Where the fields this reader needs lie, per class.
struct Layout {
    std::size_t header_size;
    std::size_t phoff_at, phoff_size, phentsize_at, phnum_at;
    std::size_t entry_size;
    std::size_t p_offset_at, p_paddr_at, p_filesz_at, p_memsz_at, word_size;
};
// Values follow the member order of Layout. In the 32-bit row the header is 52 bytes long and the
// program header offset is a 4-byte field at byte 28.
constexpr Layout LAYOUT_32 = {52, 28, 4, 42, 44, 32, 4, 12, 16, 20, 4};
constexpr Layout LAYOUT_64 = {64, 32, 8, 54, 56, 56, 8, 24, 32, 40, 8};

// Starts from the last byte, the most significant one: 34 12 gives 0x12 first, then 0x1234. n must
// not exceed 8, or the top bytes are shifted out.
std::uint64_t littleEndian(const std::uint8_t *p, std::size_t n)
{
    std::uint64_t v = 0;
    for (std::size_t i = n; i-- > 0;)
        v = v << 8 | p[i];
    return v;
}

// Random access to the file's bytes; reads beyond the end fail.
class Source {
public:
    virtual ~Source() = default;
    virtual std::uint64_t size() const = 0;
    virtual bool read(std::uint64_t offset, std::uint8_t *out, std::size_t n) = 0;

    // Compares with the space left instead of adding, since offset + n could wrap around for
    // hostile 64-bit values. With size 100 and offset 90, n = 20 fails because only 10 bytes
    // remain.
    bool fits(std::uint64_t offset, std::uint64_t n) const { return offset <= size() && n <= size() - offset; }
};

class MemorySource : public Source {
public:
    MemorySource(const std::uint8_t *bytes, std::size_t count) : bytes_(bytes), count_(count) {}
    std::uint64_t size() const override { return count_; }
    bool read(std::uint64_t offset, std::uint8_t *out, std::size_t n) override
    {
        if (!fits(offset, n))
            return false;
        // An empty source may have a null pointer, which memcpy must not be given even for zero
        // bytes.
        if (n)
            std::memcpy(out, bytes_ + offset, n);
        return true;
    }

private:
    const std::uint8_t *bytes_;
    std::size_t count_;
};

// Reads only the headers and the segments, so that debug sections of any
// size cost nothing.
class ElfFileSource : public Source {
public:
    // The size is taken once. If the file shrinks later, the loop in read meets the end early and
    // fails.
    explicit ElfFileSource(QFile &file) : file_(file), size_(static_cast<std::uint64_t>(file.size())) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, std::uint8_t *out, std::size_t n) override
    {
        if (!fits(offset, n) || !file_.seek(static_cast<qint64>(offset)))
            return false;
        // One read may deliver fewer bytes than asked, so it goes on until all have arrived; zero
        // bytes or an error ends it.
        while (n > 0) {
            const qint64 got = file_.read(reinterpret_cast<char *>(out), static_cast<qint64>(n));
            if (got <= 0)
                return false;
            out += got;
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    QFile &file_;
    std::uint64_t size_;
};

struct Segment {
    std::uint64_t offset;
    std::uint64_t address;
    std::uint64_t size;
};

ElfLoad refuse(ElfError error)
{
    ElfLoad load;
    load.error = error;
    return load;
}

ElfLoad load(Source &source, std::uint8_t init_data, std::int64_t max_size)
{
    // Sized for the larger 64-bit header. A shorter file fills only the first head bytes, and head
    // is checked before the fields are used.
    std::uint8_t header[LAYOUT_64.header_size] = {};
    const std::size_t head = static_cast<std::size_t>(std::min<std::uint64_t>(source.size(), sizeof header));
    if (!source.read(0, header, head))
        return refuse(ElfError::unreadable);
    // Tested before the length, so a short text file is reported as not ELF, while a 10-byte file
    // with the right magic counts as cut short.
    if (!ElfFile::hasMagic(header, head))
        return refuse(ElfError::not_elf);
    if (head < IDENT_SIZE)
        return refuse(ElfError::truncated);
    const std::uint8_t elf_class = header[4];
    const std::uint8_t data_order = header[5];
    if (elf_class != CLASS_32 && elf_class != CLASS_64)
        return refuse(ElfError::bad_class);
    if (data_order == DATA_MSB)
        return refuse(ElfError::big_endian);
    if (data_order != DATA_LSB || header[6] != VERSION_CURRENT)
        return refuse(ElfError::bad_header);
    const Layout &l = elf_class == CLASS_32 ? LAYOUT_32 : LAYOUT_64;
    if (head < l.header_size)
        return refuse(ElfError::truncated);

    const std::uint64_t phoff = littleEndian(header + l.phoff_at, l.phoff_size);
    const std::uint64_t phentsize = littleEndian(header + l.phentsize_at, 2);
    const std::uint64_t phnum = littleEndian(header + l.phnum_at, 2);
    // Comes before the entry size check, because a file without program headers may give an entry
    // size of zero.
    if (phnum == 0)
        return refuse(ElfError::no_loadable);
    if (phnum == PN_XNUM || phentsize < l.entry_size)
        return refuse(ElfError::bad_header);
    // Both factors are 16-bit fields, so the product cannot overflow.
    if (!source.fits(phoff, phnum * phentsize))
        return refuse(ElfError::truncated);

    std::vector<Segment> segments;
    std::uint64_t low = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t high = 0;
    std::uint8_t entry[LAYOUT_64.entry_size];
    for (std::uint64_t i = 0; i < phnum; ++i) {
        // Steps by the entry size the file states but reads only the known part, so longer entries
        // are accepted and their extra bytes skipped.
        if (!source.read(phoff + i * phentsize, entry, l.entry_size))
            return refuse(ElfError::unreadable);
        const std::uint64_t type = littleEndian(entry, 4);
        const std::uint64_t filesz = littleEndian(entry + l.p_filesz_at, l.word_size);
        // Segments without file bytes, such as zero-initialised RAM, are left out; their addresses
        // would stretch the image from flash up to RAM.
        if (type != PT_LOAD || filesz == 0)
            continue;
        const std::uint64_t offset = littleEndian(entry + l.p_offset_at, l.word_size);
        // The physical address says where the bytes are stored. Initialised data is commonly kept
        // in flash and copied to a different virtual address at startup.
        const std::uint64_t paddr = littleEndian(entry + l.p_paddr_at, l.word_size);
        const std::uint64_t memsz = littleEndian(entry + l.p_memsz_at, l.word_size);
        if (!source.fits(offset, filesz))
            return refuse(ElfError::segment_outside);
        if (filesz > memsz)
            return refuse(ElfError::segment_too_big);
        // Written as a subtraction so that the sum cannot wrap; the first test keeps the
        // difference positive. It also makes paddr + filesz below at most 4 GiB.
        if (paddr >= ADDRESS_LIMIT || filesz > ADDRESS_LIMIT - paddr)
            return refuse(ElfError::segment_above_4g);
        segments.push_back({offset, paddr, filesz});
        low = std::min(low, paddr);
        high = std::max(high, paddr + filesz);
    }
    if (segments.empty())
        return refuse(ElfError::no_loadable);
    // Checked before allocating, since two tiny segments far apart can span gigabytes. A negative
    // max_size counts as zero and refuses any image, as the span here is at least one byte.
    if (high - low > static_cast<std::uint64_t>(std::max<std::int64_t>(max_size, 0)))
        return refuse(ElfError::too_large);

    ElfLoad result;
    // Gaps between segments keep init_data. With 0x100 bytes at 0x08000000 and 0x40 bytes at
    // 0x08000200, the image has 0x240 bytes, and offsets 0x100 to 0x1FF are fill.
    result.data.assign(static_cast<std::size_t>(high - low), init_data);
    // Copies in program header order, so where segments overlap the later one wins.
    for (const Segment &s : segments) {
        if (!source.read(s.offset, result.data.data() + (s.address - low), static_cast<std::size_t>(s.size)))
            return refuse(ElfError::unreadable);
    }
    result.ok = true;
    result.start = static_cast<std::int64_t>(low);
    result.size = static_cast<std::int64_t>(high - low);
    return result;
}

} // namespace

bool ElfFile::hasMagic(const std::uint8_t *bytes, std::size_t count)
{
    return count >= MAGIC_SIZE && std::memcmp(bytes, MAGIC, MAGIC_SIZE) == 0;
}

ElfLoad ElfFile::loadBytes(const QByteArray &bytes, std::uint8_t init_data, std::int64_t max_size)
{
    // The source only points into bytes, which stays alive for the whole call.
    MemorySource source(reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
    return load(source, init_data, max_size);
}

ElfLoad ElfFile::loadFile(const QString &path, std::uint8_t init_data, std::int64_t max_size)
{
    // Only regular files: a FIFO would block and a device never ends.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return refuse(ElfError::unreadable);
    ElfFileSource source(file);
    return load(source, init_data, max_size);
}

QString ElfFile::errorText(ElfError error)
{
    // There is no default branch, so a compiler can warn when a new error code has no text; the
    // return after the switch covers values outside the enumeration.
    switch (error) {
    case ElfError::none: return {};
    case ElfError::unreadable: return QStringLiteral("the file cannot be read");
    case ElfError::not_elf: return QStringLiteral("not an ELF file");
    case ElfError::truncated: return QStringLiteral("the ELF file is cut short");
    case ElfError::bad_class: return QStringLiteral("an ELF file neither 32- nor 64-bit");
    case ElfError::big_endian: return QStringLiteral("a big-endian ELF file (only little-endian is read)");
    case ElfError::bad_header: return QStringLiteral("a malformed ELF header");
    case ElfError::segment_outside: return QStringLiteral("an ELF segment lies beyond the end of the file");
    case ElfError::segment_too_big: return QStringLiteral("an ELF segment is larger in the file than in memory");
    case ElfError::segment_above_4g: return QStringLiteral("an ELF segment lies above 4 GiB");
    case ElfError::no_loadable: return QStringLiteral("no loadable bytes in the ELF file");
    case ElfError::too_large: return QStringLiteral("the image is larger than any chip's flash");
    }
    return {};
}
