#pragma once

#include "fun/bytes.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <string_view>

// Writes a file so that readers only ever see the old file or the whole new
// one. The bytes go to a temporary file beside the target, created with the
// final permissions; commit checks that every byte reached the disk, renames
// the temporary file into place and syncs the folder, so neither a failure
// nor a power cut leaves a torn or empty file. Any failure removes the
// temporary file and leaves the old file byte for byte. A temporary file left
// by a killed writer is removed by the next write to the same target.
class FileWriter {
public:
    enum class Access {
        Shared,   // the mode of the file it replaces; a new one as the umask says
        Private,  // owner only from the first byte, whatever the old file had
    };
    enum class Existing {
        Replace,
        Refuse,  // an existing file (even one made meanwhile) fails the commit
    };

    explicit FileWriter(QString path, Access access = Access::Shared, Existing existing = Existing::Replace);
    ~FileWriter();  // abandons what was not committed
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    bool open();
    bool append(const void *data, std::size_t size);
    bool append(const QByteArray &data) { return append(data.constData(), std::size_t(data.size())); }
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void abandon();

    const QString &path() const { return path_; }
    // Why the last call failed, in the system's words.
    const QString &errorString() const { return error_; }

    // The whole file in one call; on failure `error` (when given) says why.
    static bool write(const QString &path, const void *data, std::size_t size, QString *error = nullptr,
                      Access access = Access::Shared, Existing existing = Existing::Replace);
    static bool write(const QString &path, const QByteArray &data, QString *error = nullptr,
                      Access access = Access::Shared)
    {
        return write(path, data.constData(), std::size_t(data.size()), error, access);
    }
    static bool write(const QString &path, const Bytes &data, QString *error = nullptr,
                      Access access = Access::Shared)
    {
        return write(path, data.data(), data.size(), error, access);
    }
    static bool write(const QString &path, std::string_view data, QString *error = nullptr,
                      Access access = Access::Shared)
    {
        return write(path, data.data(), data.size(), error, access);
    }

    // A copy of the file at source, written as above.
    static bool copy(const QString &source, const QString &target, QString *error = nullptr);

    struct Temp;  // the system's side of the temporary file

private:
    bool fail(const QString &why);

    QString path_;
    Access access_;
    Existing existing_;
    std::unique_ptr<Temp> temp_;
    QString error_;
};
