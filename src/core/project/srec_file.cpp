/*
 * Turns Motorola S-record text into one flat image of bytes. load runs a scan over the input
 * twice: the first pass validates each line and measures the address span, the second fills an
 * image of exactly that size. A third pass runs only after two records disagreed on a byte, to
 * find the line that gave it first. A scan feeds text to a new Scanner, so line numbers and record
 * counts start afresh in each pass, and the Scanner hands data records to a callback that can stop
 * it. Files and in-memory text differ only in the scan function given to load.
 */
#include "project/srec_file.h"
#include "project/record_text.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Read unit, and the longest line accepted: a record line is a few hundred
// characters, so anything near this is not an S-record file.
constexpr std::size_t CHUNK_SIZE = 1 << 20;
// Count byte, up to 255 bytes of address, data and checksum.
constexpr std::size_t RECORD_MAX_BYTES = 1 + 255;

// reserved is refused before the switch in record, so its case there only completes the list.
enum class Kind { header, data, count, end, reserved };

// address_size is in bytes: an S2 line picks entry 2, a data record with a three-byte address.
struct RecordType {
    Kind kind;
    std::size_t address_size;
};
// Indexed by the digit after "S".
constexpr RecordType RECORD_TYPES[10] = {
    {Kind::header, 2}, {Kind::data, 2}, {Kind::data, 3}, {Kind::data, 4}, {Kind::reserved, 0},
    {Kind::count, 2},  {Kind::count, 3}, {Kind::end, 4},  {Kind::end, 3},  {Kind::end, 2},
};

// Blanks are trimmed at both ends of a line only; one between the digits is no hexadecimal digit
// and gets the record refused.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

// A CRLF pair ends two lines, the second of them empty, which record accepts.
bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// Lowest start and highest end of the data bytes.
struct Span {
    // Start values that the first add replaces, whatever its address.
    std::int64_t low = std::numeric_limits<std::int64_t>::max();
    std::int64_t high = -1;

    // high is exclusive: 16 bytes at 0x100 give low 0x100 and high 0x110.
    void add(std::int64_t address, std::size_t length)
    {
        low = std::min(low, address);
        high = std::max(high, address + static_cast<std::int64_t>(length));
    }
    bool empty() const { return high < 0; }
    bool operator==(const Span &) const = default;
};

// Checks the records line by line and hands every data record (address,
// bytes, length) to on_data, which returns false to stop. Text comes in
// pieces that end at a line end, except the last one.
template <class OnData>
class Scanner {
public:
    // Only a reference to the callback is kept, so the callback must outlive the scanner.
    explicit Scanner(OnData &on_data) : on_data_(on_data) {}

    // Can be called piece after piece, as line number and counts carry over; false from the first
    // bad record on.
    bool feed(const char *text, std::size_t n)
    {
        const char *const end = text + n;
        while (text < end && error == SrecError::none) {
            const char *eol = text;
            while (eol < end && !isLineEnd(*eol))
                ++eol;
            error = record(text, eol);
            if (error != SrecError::none)
                error_line = line_;
            // Only \n advances the number, so CRLF counts once. It comes after error_line is set,
            // which therefore names the bad line itself.
            if (eol < end && *eol == '\n')
                ++line_;
            text = eol + 1;
        }
        return error == SrecError::none;
    }

    // Checks that the file held data and ended with an end record.
    bool finish()
    {
        // An input with only a header and no end record reports no_data, because that test comes
        // first.
        if (error == SrecError::none && !any_data_)
            error = SrecError::no_data;
        else if (error == SrecError::none && !last_is_end_)
            error = SrecError::no_end;
        return error == SrecError::none;
    }

    SrecError error = SrecError::none;
    std::int64_t error_line = 0;  // 1-based line of a bad record

private:
    SrecError record(const char *b, const char *e)
    {
        while (b < e && isBlank(*b))
            ++b;
        while (e > b && isBlank(e[-1]))
            --e;
        if (b == e)
            return SrecError::none;
        // Each line that is not blank clears this and an end record sets it again, so blank lines
        // after the last end record do no harm.
        last_is_end_ = false;
        const std::size_t n = static_cast<std::size_t>(e - b);
        // Four characters are the S, the type digit and one byte pair, so bytes_[0] is present
        // below; an odd length would leave half a byte.
        if (n < 4 || b[0] != 'S' || b[1] < '0' || b[1] > '9' || n % 2 != 0)
            return SrecError::bad_char;
        // Counts the count byte too: S9030000FC has 10 characters and gives 4 bytes, 03 00 00 FC.
        const std::size_t count = (n - 2) / 2;
        // Keeps the loop below inside bytes_.
        if (count > RECORD_MAX_BYTES)
            return SrecError::bad_length;
        unsigned sum = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const int hi = HEX_VALUE[static_cast<unsigned char>(b[2 + 2 * i])];
            const int lo = HEX_VALUE[static_cast<unsigned char>(b[3 + 2 * i])];
            if (hi == NOT_HEX || lo == NOT_HEX)
                return SrecError::bad_char;
            bytes_[i] = static_cast<std::uint8_t>(hi << 4 | lo);
            sum += bytes_[i];
        }
        // The type character was checked to be a digit, so the index stays within the table.
        const RecordType type = RECORD_TYPES[b[1] - '0'];
        if (type.kind == Kind::reserved)
            return SrecError::bad_type;
        // The count byte covers what follows it, at least an address and a checksum. This lower
        // bound also keeps the unsigned length below from wrapping.
        if (bytes_[0] != count - 1 || bytes_[0] < type.address_size + 1)
            return SrecError::bad_length;
        // The checksum is the ones' complement of the sum of the other bytes.
        if ((sum & 0xFF) != 0xFF)
            return SrecError::bad_checksum;
        // The address is big-endian: 08 00 01 00 becomes 0x08000100.
        std::int64_t address = 0;
        for (std::size_t i = 0; i < type.address_size; ++i)
            address = address << 8 | bytes_[1 + i];
        // Takes off the count byte, the checksum and the address: an S1 record with count byte
        // 0x13 has 20 - 2 - 2 = 16 data bytes.
        const std::size_t length = count - 2 - type.address_size;
        switch (type.kind) {
        case Kind::data:
            ++data_records_;
            // The sum is 64-bit and cannot wrap: 16 bytes at 0xFFFFFFF0 end exactly at the limit
            // and pass, 17 do not.
            if (address + std::int64_t(length) > RECORD_ADDRESS_END)
                return SrecError::past_4g;
            if (length > 0) {
                any_data_ = true;
                // Any stop by the callback is reported as changed; load looks at its own state to
                // tell an overlap from a real change.
                if (!on_data_(address, bytes_.data() + 1 + type.address_size, length))
                    return SrecError::changed;
            }
            break;
        case Kind::count: {
            // The count field has 16 or 24 bits, so it is compared modulo its range: after 65537
            // data records an S5 must hold 1.
            const std::int64_t modulus = std::int64_t(1) << (8 * type.address_size);
            if (address != data_records_ % modulus)
                return SrecError::bad_count;
            break;
        }
        case Kind::end:
            last_is_end_ = true;
            data_records_ = 0;
            break;
        case Kind::header:
        case Kind::reserved:
            break;
        }
        return SrecError::none;
    }

    OnData &on_data_;
    // Reused for every record, so the pointer given to the callback is good only during that call.
    std::array<std::uint8_t, RECORD_MAX_BYTES> bytes_{};
    std::int64_t line_ = 1;
    std::int64_t data_records_ = 0;
    bool any_data_ = false;
    bool last_is_end_ = false;
};

struct Scan {
    SrecError error = SrecError::none;
    std::int64_t line = 0;
};

// The whole text is a single piece, so its last line needs no line end. Errors found by finish
// belong to no line and leave it 0.
template <class OnData>
Scan scanBytes(const char *text, std::size_t n, OnData &&on_data)
{
    Scanner<OnData> scanner(on_data);
    if (scanner.feed(text, n))
        scanner.finish();
    return {scanner.error, scanner.error_line};
}

// Reads the file in chunks, so that memory stays bounded whatever its size.
template <class OnData>
Scan scanFile(const QString &path, OnData &&on_data)
{
    // Only regular files: a FIFO would block and a device never ends.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {SrecError::unreadable, 0};
    Scanner<OnData> scanner(on_data);
    std::vector<char> buf(CHUNK_SIZE);
    // Bytes held in buf; an unfinished line from the previous read lies at its front.
    std::size_t end = 0;
    for (;;) {
        // There is always room left here, since a full buffer without a line end returns below. A
        // read of 0 bytes therefore means the end of the file.
        const qint64 got = file.read(buf.data() + end, static_cast<qint64>(buf.size() - end));
        if (got < 0)
            return {SrecError::unreadable, 0};
        end += static_cast<std::size_t>(got);
        if (got == 0) {
            // What remains is a last line without a line end, or nothing.
            if (scanner.feed(buf.data(), end))
                scanner.finish();
            break;
        }
        // Cuts back to the last line end so that feed never gets half a record. A CRLF split
        // between two reads still counts as one line.
        std::size_t whole = end;
        while (whole > 0 && !isLineEnd(buf[whole - 1]))
            --whole;
        if (whole == 0) {
            if (end == buf.size())
                return {SrecError::line_too_long, 0};
            continue;
        }
        if (!scanner.feed(buf.data(), whole))
            break;
        // The two ranges can overlap, which memcpy does not allow.
        std::memmove(buf.data(), buf.data() + whole, end - whole);
        end -= whole;
    }
    return {scanner.error, scanner.error_line};
}

SrecLoad refuse(const Scan &scan)
{
    SrecLoad load;
    load.error = scan.error;
    load.line = scan.line;
    return load;
}

// The first scan finds the span, the second fills the image; both must see
// the same records.
template <class ScanFn>
SrecLoad load(ScanFn &&scan, std::uint8_t init_data, std::int64_t max_size)
{
    Span span;
    const Scan check = scan([&](std::int64_t address, const std::uint8_t *, std::size_t length) {
        span.add(address, length);
        return true;
    });
    if (check.error != SrecError::none)
        return refuse(check);
    // A clean check pass saw at least one data byte, so both ends are set. Gaps count too: 16
    // bytes at 0x1000 and 16 at 0x1100 give 272. The limit is tested before the image is
    // allocated, as a short file can span gigabytes.
    const std::int64_t size = span.high - span.low;
    if (size > max_size)
        return refuse({SrecError::too_large, 0});

    SrecLoad result;
    RecordImage image(static_cast<std::size_t>(size), init_data);
    Span filled;
    const Scan fill = scan([&](std::int64_t address, const std::uint8_t *bytes, std::size_t length) {
        // The file may differ from what the first pass saw, and put does not check its bounds.
        const std::int64_t at = address - span.low;
        if (at < 0 || at + static_cast<std::int64_t>(length) > size)
            return false;
        filled.add(address, length);
        return image.put(std::size_t(at), bytes, length);
    });
    // Must come before the test of fill.error, which holds changed when put refused a byte.
    if (image.conflict() >= 0) {
        SrecLoad refused = refuse({SrecError::overlap, fill.line});
        // The record that gave the byte first.
        const std::int64_t conflict = span.low + image.conflict();
        // Stops at the first record that covers the byte; the line of that stop is the one wanted.
        refused.first_line = scan([&](std::int64_t address, const std::uint8_t *, std::size_t length) {
                                 return conflict < address || conflict >= address + std::int64_t(length);
                             }).line;
        return refused;
    }
    if (fill.error != SrecError::none)
        return refuse(fill);
    result.data = image.take();
    // Catches a second pass that stayed inside the span but no longer reached both of its ends.
    if (!(filled == span))
        return refuse({SrecError::changed, 0});
    result.ok = true;
    result.start = span.low;
    result.size = size;
    return result;
}

} // namespace

// The scan is a generic lambda because each pass brings a callback of its own type.
SrecLoad SrecFile::loadText(const QByteArray &text, std::uint8_t init_data, std::int64_t max_size)
{
    const auto count = static_cast<std::size_t>(text.size());
    return load([&](auto &&on_data) { return scanBytes(text.constData(), count, on_data); }, init_data, max_size);
}

// Each pass opens the path anew, which is why load compares the passes.
SrecLoad SrecFile::loadFile(const QString &path, std::uint8_t init_data, std::int64_t max_size)
{
    return load([&](auto &&on_data) { return scanFile(path, on_data); }, init_data, max_size);
}

// Without a default case, compilers can warn about an enumerator that has no text; a value outside
// the enum gives an empty string.
QString SrecFile::errorText(SrecError error)
{
    switch (error) {
    case SrecError::none: return {};
    case SrecError::unreadable: return QStringLiteral("the file cannot be read");
    case SrecError::line_too_long: return QStringLiteral("a line too long for an S-record");
    case SrecError::bad_char: return QStringLiteral("a line that is not an S-record");
    case SrecError::bad_type: return QStringLiteral("an unknown S-record type");
    case SrecError::bad_length: return QStringLiteral("an S-record whose count byte does not match");
    case SrecError::bad_checksum: return QStringLiteral("an S-record checksum mismatch");
    case SrecError::bad_count: return QStringLiteral("a record count that disagrees with the data records");
    case SrecError::no_data: return QStringLiteral("no data records");
    case SrecError::no_end: return QStringLiteral("no end record at the end: the file is cut short");
    case SrecError::too_large: return QStringLiteral("the image is larger than any chip's flash");
    case SrecError::changed: return QStringLiteral("the file changed while it was read");
    case SrecError::past_4g: return QStringLiteral("an S-record with data past 4 GiB");
    case SrecError::overlap: return QStringLiteral("S-records with different data for the same address");
    }
    return {};
}
