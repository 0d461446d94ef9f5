#pragma once

#include "fun/bytes.h"
#include "fun/hex_text.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The six values an encryption key file carries.
struct KeyFileParams {
    bool secure_enable = false;
    bool anti_injection_enable = false;
    std::int64_t encrypt_flash_offset = 1;
    Bytes encrypt_key;  // 16 bytes or empty
    bool debug_protect_enable = false;
    Bytes debug_key;  // 8 bytes or empty

    bool operator==(const KeyFileParams &) const = default;
};

// Mask bytes that obscure the keys of a ".bin" key file: the first at even
// key positions, the second at odd ones. Files only read back with the values
// they were made with.
inline constexpr std::uint8_t KEY_BIN_MASK_EVEN = 0x5A;
inline constexpr std::uint8_t KEY_BIN_MASK_ODD = 0xC3;
// The ".bin" checksum section starts at this marker.
inline constexpr char KEY_BIN_MARKER[] = "check_info";
// Key files are a few hundred bytes; anything far larger is not one.
inline constexpr qint64 KEY_FILE_MAX_SIZE = 64 * 1024;

// Finds the six parameters in the lines; obscured keys are 32 hex digits
// each (".bin" form). None unless all six are present and valid.
std::optional<KeyFileParams> parseKeyParams(const QStringList &lines, bool obscured);

// The readers of the two file forms; none for a file that is missing,
// oversized, not UTF-8 text or not a valid key file.
std::optional<KeyFileParams> readYamlKeyFile(const QString &path);
std::optional<KeyFileParams> readBinKeyFile(const QString &path);
// The same readers over a file's content.
std::optional<KeyFileParams> parseYamlKeyFile(const QByteArray &content);
std::optional<KeyFileParams> parseBinKeyFile(const QByteArray &content);

// The file contents the readers accept for the given values; keys of another
// length than 16 and 8 bytes are written as no key.
QByteArray makeYamlKeyFile(const KeyFileParams &params);
QByteArray makeBinKeyFile(const KeyFileParams &params);
// Writes a key file in the form its extension names (".yaml", else ".bin");
// a failure leaves an existing file intact.
bool writeKeyFile(const QString &path, const KeyFileParams &params, QString *error = nullptr);


// The 16 stored bytes of a ".bin" key and back; the debug key is the first 8
// bytes of the plain form.
Bytes obscureKey(const Bytes &plain16);
Bytes revealKey(const Bytes &stored16);
