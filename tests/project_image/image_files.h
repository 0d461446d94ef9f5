/*
 * Builds Intel HEX text with correct checksums and keeps the files a test writes in a temporary
 * directory of its own. The record helpers return whole lines, so a HEX file is made by joining
 * their results and passing the text to ImageFiles::write. The directory goes away with the
 * ImageFiles object, which must therefore outlive every use of the paths it returned.
 */
#pragma once

// Small program files written by the tests themselves.

#include "fun/bytes.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <string>

// One Intel HEX record line with a correct checksum.
inline std::string hexRecord(std::uint8_t type, std::uint16_t offset, const Bytes &data)
{
    // The length field is one byte, so data may hold at most 255 bytes.
    Bytes bytes{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(offset >> 8),
                static_cast<std::uint8_t>(offset & 0xFF), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    // The checksum brings the sum of all bytes to 0 modulo 256. For the end record the sum is 1
    // and the checksum FF; a sum of 0 gives 0x100, which the cast turns into 00.
    bytes.push_back(static_cast<std::uint8_t>(0x100 - (sum & 0xFF)));
    static const char digits[] = "0123456789ABCDEF";
    std::string line = ":";
    for (std::uint8_t b : bytes) {
        line += digits[b >> 4];
        line += digits[b & 0xF];
    }
    return line + "\n";
}

inline std::string hexData(std::uint16_t offset, const Bytes &data) { return hexRecord(0, offset, data); }
inline std::string hexLinear(std::uint16_t high) { return hexRecord(4, 0, {std::uint8_t(high >> 8), std::uint8_t(high)}); }
inline std::string hexSegment(std::uint16_t seg) { return hexRecord(2, 0, {std::uint8_t(seg >> 8), std::uint8_t(seg)}); }
inline std::string hexEnd() { return hexRecord(1, 0, {}); }

class ImageFiles {
public:
    QString path(const QString &name) const { return dir_.filePath(name); }

    QString write(const QString &name, const QByteArray &bytes) const
    {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        f.close();
        return path(name);
    }
    // A bare string literal converts to both QByteArray and std::string, so callers wrap it in one
    // of them.
    QString write(const QString &name, const std::string &text) const
    {
        return write(name, QByteArray::fromStdString(text));
    }
    QString write(const QString &name, const Bytes &bytes) const
    {
        return write(name, QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                      static_cast<qsizetype>(bytes.size())));
    }
    // Moves the file's modification time so that a rewrite is always seen.
    void touch(const QString &name, qint64 seconds_ago) const
    {
        QFile f(path(name));
        // ReadWrite keeps the content, where WriteOnly alone would empty the file.
        f.open(QIODevice::ReadWrite);
        f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds_ago),
                      QFileDevice::FileModificationTime);
    }

private:
    QTemporaryDir dir_;
};

// The parentheses of the call keep the commas of the list together inside gtest macros, which a
// bare braced list would not.
inline Bytes bytesOf(std::initializer_list<int> values)
{
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

inline Bytes repeated(std::size_t n, std::uint8_t v) { return Bytes(n, v); }
