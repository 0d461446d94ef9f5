#include "project/hex_file.h"
#include "project/record_text.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Read unit, and the longest line accepted: a record line is a few hundred
// characters, so anything near this is not a HEX file.
constexpr std::size_t CHUNK_SIZE = 1 << 20;
constexpr std::size_t FIRST_CHUNK_SIZE = 1 << 12;
// Length, two offset bytes, type, up to 255 data bytes, checksum.
constexpr std::size_t RECORD_MAX_BYTES = 1 + 2 + 1 + 255 + 1;
constexpr std::size_t RECORD_MIN_BYTES = 1 + 2 + 1 + 1;

constexpr std::uint8_t TYPE_DATA = 0;
constexpr std::uint8_t TYPE_EXT_SEGMENT = 2;
constexpr std::uint8_t TYPE_EXT_LINEAR = 4;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool lineCrcOk(const std::uint8_t *bytes, std::size_t count)
{
    if (count == 0)
        return false;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i + 1 < count; ++i)
        sum = static_cast<std::uint8_t>(sum + bytes[i]);
    return static_cast<std::uint8_t>(-sum) == bytes[count - 1];
}

// Hands out the file's lines, split at "\n", reading it in chunks so that
// memory stays bounded whatever the file's size.
class LineReader {
public:
    // The buffer grows with the longest line up to CHUNK_SIZE, so a small file costs little.
    explicit LineReader(QIODevice &file) : file_(file), buf_(FIRST_CHUNK_SIZE) {}

    // False at the end of the file or on an error (then error is set).
    bool next(const char *&line, std::size_t &length)
    {
        for (;;) {
            const char *begin = buf_.data() + pos_;
            const auto *nl = static_cast<const char *>(std::memchr(begin, '\n', end_ - pos_));
            if (nl) {
                line = begin;
                length = static_cast<std::size_t>(nl - begin);
                pos_ += length + 1;
                return true;
            }
            if (eof_) {
                if (pos_ == end_)
                    return false;
                line = begin;
                length = end_ - pos_;
                pos_ = end_;
                return true;
            }
            if (pos_ == 0 && end_ == buf_.size()) {
                if (buf_.size() == CHUNK_SIZE) {
                    error = HexError::line_too_long;
                    return false;
                }
                buf_.resize(std::min(buf_.size() * 2, CHUNK_SIZE));
                continue;
            }
            std::memmove(buf_.data(), begin, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
            const qint64 n = file_.read(buf_.data() + end_, static_cast<qint64>(buf_.size() - end_));
            if (n < 0) {
                error = HexError::unreadable;
                return false;
            }
            eof_ = n == 0;
            end_ += static_cast<std::size_t>(n);
        }
    }

    HexError error = HexError::none;

private:
    QIODevice &file_;
    std::vector<char> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool eof_ = false;
};

struct ScanResult {
    HexError error = HexError::none;
    std::int64_t line = 0;
    bool any_line = false;
};

// Decodes one record line (leading colons removed, blanks between digit
// pairs ignored) and checks its checksum and length byte.
HexError parseRecord(const char *s, std::size_t n, std::uint8_t *bytes, std::size_t &count)
{
    std::size_t i = 0;
    while (i < n && s[i] == ':')
        ++i;
    count = 0;
    while (i < n) {
        if (isBlank(s[i])) {
            ++i;
            continue;
        }
        if (i + 1 >= n)
            return HexError::bad_char;
        const int hi = HEX_VALUE[static_cast<unsigned char>(s[i])];
        const int lo = HEX_VALUE[static_cast<unsigned char>(s[i + 1])];
        if (hi == NOT_HEX || lo == NOT_HEX)
            return HexError::bad_char;
        if (count == RECORD_MAX_BYTES)
            return HexError::bad_length;
        bytes[count++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    if (!lineCrcOk(bytes, count))
        return HexError::line_crc;
    if (count < RECORD_MIN_BYTES || bytes[0] != count - RECORD_MIN_BYTES)
        return HexError::bad_length;
    return HexError::none;
}

// Applies one record: data records go to on_data, extended address records
// move the base.
template <class OnData>
HexError applyRecord(const std::uint8_t *bytes, std::size_t count, std::int64_t &base, OnData &on_data)
{
    const std::uint8_t type = bytes[3];
    const std::size_t data_length = count - RECORD_MIN_BYTES;
    if (type == TYPE_DATA) {
        const std::int64_t offset = bytes[1] << 8 | bytes[2];
        if (base + offset + std::int64_t(data_length) > RECORD_ADDRESS_END)
            return HexError::past_4g;
        return on_data(base + offset, bytes + 4, data_length) ? HexError::none : HexError::changed;
    }
    if (type == TYPE_EXT_SEGMENT || type == TYPE_EXT_LINEAR) {
        if (data_length != 2)
            return HexError::bad_ext_addr;
        const std::int64_t high = bytes[4] << 8 | bytes[5];
        base = type == TYPE_EXT_SEGMENT ? high * 16 : high * 65536;
    }
    return HexError::none;
}

// Reads every line of the open device and hands each data record (address,
// bytes, length) to on_data, which returns false to stop the scan.
template <class OnData>
ScanResult scanDevice(QIODevice &file, OnData &&on_data)
{
    ScanResult r;
    LineReader reader(file);
    std::uint8_t bytes[RECORD_MAX_BYTES];
    std::int64_t base = 0;
    const auto handle = [&](const char *b, const char *e) {
        ++r.line;
        while (b < e && isBlank(*b))
            ++b;
        while (e > b && isBlank(e[-1]))
            --e;
        if (b == e)
            return HexError::none;
        r.any_line = true;
        std::size_t count = 0;
        const HexError error = parseRecord(b, static_cast<std::size_t>(e - b), bytes, count);
        return error != HexError::none ? error : applyRecord(bytes, count, base, on_data);
    };
    const char *text = nullptr;
    std::size_t length = 0;
    while (reader.next(text, length)) {
        // A lone "\r" also ends a line; in "\r\n" it is part of the line end.
        const char *part = text;
        const char *const end = text + length;
        for (;;) {
            const auto *cr = static_cast<const char *>(
                std::memchr(part, '\r', static_cast<std::size_t>(end - part)));
            r.error = handle(part, cr ? cr : end);
            if (r.error != HexError::none)
                return r;
            if (!cr || cr + 1 == end)
                break;
            part = cr + 1;
        }
    }
    r.error = reader.error;
    if (r.error == HexError::none && !r.any_line) {
        r.error = HexError::no_lines;
        r.line = 0;
    }
    return r;
}

// Where the two passes read the text from.
class HexSource {
public:
    virtual ~HexSource() = default;
    // The text opened afresh for one pass; none when it cannot be read.
    virtual std::unique_ptr<QIODevice> open() const = 0;
};

class FileSource : public HexSource {
public:
    explicit FileSource(const QString &path) : path_(path) {}
    std::unique_ptr<QIODevice> open() const override
    {
        // Only regular files: a FIFO would block and a device never ends.
        auto file = std::make_unique<QFile>(path_);
        if (!QFileInfo(path_).isFile() || !file->open(QIODevice::ReadOnly))
            return nullptr;
        return file;
    }

private:
    QString path_;
};

class TextSource : public HexSource {
public:
    explicit TextSource(const QByteArray &text) : text_(text) {}
    std::unique_ptr<QIODevice> open() const override
    {
        auto buffer = std::make_unique<QBuffer>();
        buffer->setData(text_);
        buffer->open(QIODevice::ReadOnly);
        return buffer;
    }

private:
    QByteArray text_;
};

template <class OnData>
ScanResult scan(const HexSource &source, OnData &&on_data)
{
    const std::unique_ptr<QIODevice> device = source.open();
    if (!device) {
        ScanResult r;
        r.error = HexError::unreadable;
        return r;
    }
    return scanDevice(*device, std::forward<OnData>(on_data));
}

// Lowest start and highest end of the data records.
struct Span {
    std::int64_t low = std::numeric_limits<std::int64_t>::max();
    std::int64_t high = -1;

    void add(std::int64_t address, std::size_t length)
    {
        low = std::min(low, address);
        high = std::max(high, address + static_cast<std::int64_t>(length));
    }
    bool empty() const { return high < 0; }
};

HexCheck checkSource(const HexSource &source, std::int64_t max_size)
{
    HexCheck c;
    Span span;
    const ScanResult r = scan(source, [&](std::int64_t address, const std::uint8_t *, std::size_t length) {
        span.add(address, length);
        return true;
    });
    if (r.error != HexError::none) {
        c.error = r.error;
        c.line = r.line;
        return c;
    }
    if (!span.empty()) {
        c.start = span.low;
        c.size = span.high - span.low;
    }
    if (c.size > max_size) {
        c.error = HexError::too_large;
        c.start = c.size = 0;
        return c;
    }
    c.ok = true;
    return c;
}

HexLoad loadSource(const HexSource &source, std::uint8_t init_data, std::int64_t max_size)
{
    HexLoad load;
    const HexCheck check = checkSource(source, max_size);
    if (!check.ok) {
        load.error = check.error;
        load.line = check.line;
        return load;
    }
    RecordImage image(static_cast<std::size_t>(check.size), init_data);
    Span span;
    const ScanResult r = scan(source, [&](std::int64_t address, const std::uint8_t *bytes, std::size_t length) {
        const std::int64_t at = address - check.start;
        if (at < 0 || at + static_cast<std::int64_t>(length) > check.size)
            return false;
        span.add(address, length);
        return image.put(std::size_t(at), bytes, length);
    });
    if (image.conflict() >= 0) {
        load.error = HexError::overlap;
        load.line = r.line;
        // The record that gave the byte first.
        const std::int64_t conflict = check.start + image.conflict();
        load.first_line = scan(source, [&](std::int64_t address, const std::uint8_t *, std::size_t length) {
                              return conflict < address || conflict >= address + std::int64_t(length);
                          }).line;
        return load;
    }
    if (r.error != HexError::none) {
        load.error = r.error;
        load.line = r.line;
        return load;
    }
    // The second pass must see the same range as the first.
    if (!span.empty() && (span.low != check.start || span.high - span.low != check.size)) {
        load.error = HexError::changed;
        return load;
    }
    load.ok = true;
    load.start = check.start;
    load.size = check.size;
    load.data = image.take();
    return load;
}

} // namespace

bool HexFile::checkLineCrc(const Bytes &line)
{
    return lineCrcOk(line.data(), line.size());
}

HexCheck HexFile::checkFile(const QString &path, std::int64_t max_size)
{
    return checkSource(FileSource(path), max_size);
}

HexLoad HexFile::loadFile(const QString &path, std::uint8_t init_data, std::int64_t max_size)
{
    return loadSource(FileSource(path), init_data, max_size);
}

HexLoad HexFile::loadText(const QByteArray &text, std::uint8_t init_data, std::int64_t max_size)
{
    return loadSource(TextSource(text), init_data, max_size);
}

QString HexFile::errorText(HexError error)
{
    switch (error) {
    case HexError::none: return {};
    case HexError::unreadable: return QStringLiteral("the file cannot be read");
    case HexError::no_lines: return QStringLiteral("an empty HEX file");
    case HexError::line_too_long: return QStringLiteral("a line too long for a HEX record");
    case HexError::bad_char: return QStringLiteral("a line that is not a HEX record");
    case HexError::line_crc: return QStringLiteral("a HEX record checksum mismatch");
    case HexError::bad_length: return QStringLiteral("a HEX record whose length byte does not match");
    case HexError::bad_ext_addr: return QStringLiteral("an extended address record without two data bytes");
    case HexError::too_large: return QStringLiteral("the image is larger than any chip's flash");
    case HexError::changed: return QStringLiteral("the file changed while it was read");
    case HexError::past_4g: return QStringLiteral("a HEX record with data past 4 GiB");
    case HexError::overlap: return QStringLiteral("HEX records with different data for the same address");
    }
    return {};
}
