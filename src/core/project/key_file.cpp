/*
 * Reads and writes key files that carry six named parameters, either as plain text or as text with
 * masked keys and a checksum at its end. Reading goes through a size-limited read and a strict
 * UTF-8 check to parseKeyParams, which yields all six parameters or nothing. The masked form is
 * parsed only after the byte sum of the text before its marker has matched. Both writers build
 * their text in keyFileText, whose names must stay the same as those in PARAM_NAMES for the files
 * to read back.
 */
#include "project/key_file.h"

#include "fun/utf8_text.h"
#include "platform/file_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>
#include <limits>

namespace {

// Decides how the text behind a name is read: a search for "true", a hexadecimal number behind a
// colon, or a quoted key.
enum class Kind { Switch, Number, Key };

struct ParamName {
    const char *name;
    Kind kind;
};

// The order in which the names are looked for within a line.
constexpr std::array<ParamName, 6> PARAM_NAMES{{
    {"secure_enable", Kind::Switch},
    {"anti_injection_enable", Kind::Switch},
    {"encrypt_flash_offset", Kind::Number},
    {"encrypt_key", Kind::Key},
    {"debug_protect_enable", Kind::Switch},
    {"debug_key", Kind::Key},
}};
// The position of encrypt_key in PARAM_NAMES. Reordering the table means changing this too, as
// well as the indexes 0 and 1 in the Switch case of parseKeyParams.
constexpr std::size_t AES_INDEX = 3;

// A hexadecimal number with an optional 0x; none on other text or overflow.
std::optional<std::uint64_t> parseHexNumber(QString text)
{
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        text = text.mid(2);
    // Sixteen digits fill 64 bits exactly, so the loop cannot overflow; leading zeros count too.
    // "0x" alone is empty by now and gives none.
    if (text.isEmpty() || text.size() > 16)
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + std::uint64_t(digit);
    }
    return value;
}

// The text between the first quote and the next one of the same kind;
// single quotes are preferred.
std::optional<QString> quoted(const QString &text)
{
    QChar quote = u'\'';
    qsizetype open = text.indexOf(quote);
    if (open < 0) {
        quote = u'"';
        open = text.indexOf(quote);
    }
    if (open < 0)
        return std::nullopt;
    // Must be the same kind as the opening quote; there is no second try with double quotes when a
    // single one stays open.
    const qsizetype close = text.indexOf(quote, open + 1);
    if (close < 0)
        return std::nullopt;
    // '' gives an empty text, not none; parseKeyParams relies on the difference between an empty
    // key and a missing one.
    return text.mid(open + 1, close - open - 1);
}

QString removeBlanks(QString text)
{
    // Also removes the carriage return that a Windows line end leaves after splitting at the line
    // feed.
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text;
}

std::optional<QByteArray> readSmallFile(const QString &path)
{
    // A FIFO or device would block the read for ever.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > KEY_FILE_MAX_SIZE)
        return std::nullopt;
    // Asks for one byte more than allowed, so a file that grew after the size test is still
    // noticed.
    QByteArray raw = file.read(KEY_FILE_MAX_SIZE + 1);
    if (raw.size() > KEY_FILE_MAX_SIZE)
        return std::nullopt;
    return raw;
}

QString hexText(const Bytes &bytes)
{
    QString out;
    for (const std::uint8_t b : bytes)
        out += QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0'));
    return out;
}

QByteArray keyFileText(const KeyFileParams &p, const QString &aes, const QString &debug)
{
    auto onOff = [](bool on) { return on ? "true" : "false"; };
    QString text;
    text += QStringLiteral("secure_enable: %1\n").arg(onOff(p.secure_enable));
    text += QStringLiteral("anti_injection_enable: %1\n").arg(onOff(p.anti_injection_enable));
    text += QStringLiteral("encrypt_flash_offset: 0x%1\n")
                .arg(static_cast<qulonglong>(p.encrypt_flash_offset), 0, 16);
    text += QStringLiteral("encrypt_key: '%1'\n").arg(aes);
    text += QStringLiteral("debug_protect_enable: %1\n").arg(onOff(p.debug_protect_enable));
    text += QStringLiteral("debug_key: '%1'\n").arg(debug);
    return text.toUtf8();
}

} // namespace

// plain16 must hold 16 bytes, as nothing here checks it. Each byte is masked by the parity of its
// index, then the halves change places: plain byte 8 ends up as stored byte 0.
Bytes obscureKey(const Bytes &plain16)
{
    Bytes masked(16);
    for (std::size_t i = 0; i < 16; ++i)
        masked[i] = plain16[i] ^ (i % 2 == 0 ? KEY_BIN_MASK_EVEN : KEY_BIN_MASK_ODD);
    Bytes stored(masked.begin() + 8, masked.end());
    stored.insert(stored.end(), masked.begin(), masked.begin() + 8);
    return stored;
}

// Undoes obscureKey: the halves go back first, then the same XOR restores each byte. It too needs
// exactly 16 bytes.
Bytes revealKey(const Bytes &stored16)
{
    Bytes plain(stored16.begin() + 8, stored16.end());
    plain.insert(plain.end(), stored16.begin(), stored16.begin() + 8);
    for (std::size_t i = 0; i < 16; ++i)
        plain[i] ^= (i % 2 == 0 ? KEY_BIN_MASK_EVEN : KEY_BIN_MASK_ODD);
    return plain;
}

// Lines may come in any order. A switch or key given more than once keeps the last value that
// could be read.
std::optional<KeyFileParams> parseKeyParams(const QStringList &lines, bool obscured)
{
    KeyFileParams params;
    std::array<bool, PARAM_NAMES.size()> present{};
    for (const QString &line : lines) {
        QString rest = line;
        for (std::size_t i = 0; i < PARAM_NAMES.size(); ++i) {
            const QLatin1String name(PARAM_NAMES[i].name);
            const qsizetype at = rest.indexOf(name);
            if (at < 0)
                continue;
            // Cuts off everything up to the name, so names later in the table are looked for only
            // behind it on the same line.
            rest = rest.mid(at + name.size());
            switch (PARAM_NAMES[i].kind) {
            case Kind::Switch: {
                // A comment behind the value ("# set true to encrypt") is no value.
                const bool on = rest.section(u'#', 0, 0).contains(QLatin1String("true"));
                // A switch counts as present once its name is found; without a lower-case "true"
                // before any # it is off.
                present[i] = true;
                (i == 0 ? params.secure_enable
                        : i == 1 ? params.anti_injection_enable : params.debug_protect_enable) = on;
                break;
            }
            case Kind::Number: {
                const qsizetype colon = rest.indexOf(u':');
                if (colon < 0)
                    break;
                const QString value = removeBlanks(rest.mid(colon + 1).section(u'#', 0, 0));
                const auto number = parseHexNumber(value);
                // The offset is signed, so values above 0x7FFFFFFFFFFFFFFF are refused. A bad
                // number rejects the whole file, whereas a missing colon leaves the parameter to
                // another line.
                if (!number || *number > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                    return std::nullopt;
                params.encrypt_flash_offset = std::int64_t(*number);
                present[i] = true;
                break;
            }
            case Kind::Key: {
                const bool aes = i == AES_INDEX;
                const auto value = quoted(rest);
                if (!value)
                    break;
                Bytes &key = aes ? params.encrypt_key : params.debug_key;
                // Empty quotes mean that there is no key, which is a valid setting and counts as
                // present.
                if (value->isEmpty()) {
                    key.clear();
                    present[i] = true;
                    break;
                }
                // Two digits make a byte: a plain debug key has 8 bytes, so 16 digits, while a
                // masked one is stored as a full block of 16 bytes, so 32.
                const qsizetype digits = (obscured || aes) ? 32 : 16;
                const auto bytes = value->size() == digits ? hexToBytes(*value) : std::nullopt;
                if (!bytes)
                    break;
                if (obscured) {
                    key = revealKey(*bytes);
                    // Drops the eight padding bytes that makeBinKeyFile added to fill the block.
                    if (!aes)
                        key.resize(8);
                } else {
                    key = *bytes;
                }
                present[i] = true;
                break;
            }
            }
        }
    }
    for (const bool found : present)
        if (!found)
            return std::nullopt;
    return params;
}

std::optional<KeyFileParams> readYamlKeyFile(const QString &path)
{
    const auto raw = readSmallFile(path);
    if (!raw)
        return std::nullopt;
    return parseYamlKeyFile(*raw);
}

std::optional<KeyFileParams> parseYamlKeyFile(const QByteArray &content)
{
    const auto text = decodeUtf8Strict(content);
    if (!text)
        return std::nullopt;
    return parseKeyParams(text->split(u'\n'), false);
}

std::optional<KeyFileParams> parseBinKeyFile(const QByteArray &content)
{
    // Decoded only to check the encoding; the marker and the sum below work on the raw bytes.
    const auto text = decodeUtf8Strict(content);
    if (!text)
        return std::nullopt;
    // The marker is ASCII, so its first byte offset is its first text offset too.
    const qsizetype marker = content.indexOf(KEY_BIN_MARKER);
    if (marker < 0)
        return std::nullopt;
    // sizeof counts the marker's closing zero byte, hence the 1 taken off.
    const QString tail = QString::fromUtf8(content.mid(marker + qsizetype(sizeof KEY_BIN_MARKER) - 1));
    const qsizetype crc = tail.indexOf(QLatin1String("crc:"));
    if (crc < 0)
        return std::nullopt;
    const QString behind = tail.mid(crc + 4);
    qsizetype open = behind.indexOf(u'\'');
    if (open < 0)
        open = behind.indexOf(u'"');
    if (open < 0)
        return std::nullopt;
    qsizetype close = behind.indexOf(u'\'', open + 1);
    if (close < 0)
        close = behind.indexOf(u'"', open + 1);
    if (close < 0)
        return std::nullopt;
    const auto checksum = parseHexNumber(behind.mid(open + 1, close - open - 1).trimmed());
    if (!checksum)
        return std::nullopt;
    std::uint64_t sum = 0;
    // Bytes are added as unsigned values, so those above 127 do not count as negative. The text
    // "A" and a line feed would give 65 + 10 = 75, written as 0x4b.
    for (qsizetype i = 0; i < marker; ++i)
        sum += static_cast<std::uint8_t>(content.at(i));
    if (sum != *checksum)
        return std::nullopt;
    return parseKeyParams(QString::fromUtf8(content.left(marker)).split(u'\n'), true);
}

std::optional<KeyFileParams> readBinKeyFile(const QString &path)
{
    const auto raw = readSmallFile(path);
    if (!raw)
        return std::nullopt;
    return parseBinKeyFile(*raw);
}

QByteArray makeYamlKeyFile(const KeyFileParams &params)
{
    // A key of another length is written as '', which reads back as no key.
    const auto hexOr = [](const Bytes &key, std::size_t size) {
        return key.size() == size ? hexText(key) : QString();
    };
    return keyFileText(params, hexOr(params.encrypt_key, 16), hexOr(params.debug_key, 8));
}

QByteArray makeBinKeyFile(const KeyFileParams &params)
{
    const auto stored = [](const Bytes &key, std::size_t size) {
        if (key.size() != size)
            return QString();
        Bytes plain = key;
        // Fills the 8-byte debug key with zeros up to the 16 bytes that obscureKey needs.
        plain.resize(16, 0);
        return hexText(obscureKey(plain));
    };
    QByteArray content =
        keyFileText(params, stored(params.encrypt_key, 16), stored(params.debug_key, 8));
    // Summed before the marker is appended, because parseBinKeyFile adds up only the bytes in
    // front of it.
    std::uint64_t sum = 0;
    for (const char c : content)
        sum += static_cast<std::uint8_t>(c);
    content += KEY_BIN_MARKER;
    content += QStringLiteral(":\n  crc: '0x%1'\n").arg(sum, 0, 16).toUtf8();
    return content;
}

bool writeKeyFile(const QString &path, const KeyFileParams &params, QString *error)
{
    // Any suffix other than "yaml", in either case, gives the masked form, ".yml" included.
    const bool yaml = QFileInfo(path).suffix().toLower() == QLatin1String("yaml");
    const QByteArray content = yaml ? makeYamlKeyFile(params) : makeBinKeyFile(params);
    // The keys decrypt the chip's flash: for the owner only.
    return FileWriter::write(path, content, error, FileWriter::Access::Private);
}
