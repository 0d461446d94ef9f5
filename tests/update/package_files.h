/*
 * Builds zip archives with libzip and reads results back from disk, for tests that compare whole
 * folder trees. Member names and modes go into the archive unchecked, so a test can make packages
 * that an unpacker has to refuse. The Unix mode of a member decides whether it is added as a
 * folder or as data, and a symbolic link is simply data holding the link's target.
 */
#pragma once

// Zip packages made in the test, and signatures made with a key of the test.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>
#include <zip.h>

struct ZipMember {
    QString name;
    QByteArray data;
    unsigned unix_mode = 0100644;  // with the file type bits, as zip keeps them
};

inline constexpr unsigned EXECUTABLE = 0100755;
inline constexpr unsigned SYMLINK = 0120777;
inline constexpr unsigned FOLDER = 040755;

// Writes members, stored uncompressed, to path; false when libzip refuses.
inline bool writeZip(const QString &path, const std::vector<ZipMember> &members)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    // Holds each member's bytes until zip_close: with 0 as its last argument zip_source_buffer
    // does not take the buffer over, and libzip reads it only when the archive is closed.
    std::vector<QByteArray> keep;
    keep.reserve(members.size());
    for (const ZipMember &member : members) {
        const QByteArray name = member.name.toUtf8();
        zip_int64_t index = -1;
        // 0170000 masks the file type bits: 040755 gives 040000, a folder, and 0100755 gives
        // 0100000, a regular file.
        if ((member.unix_mode & 0170000) == 040000) {
            index = zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            keep.push_back(member.data);
            zip_source_t *source = zip_source_buffer(archive, keep.back().constData(),
                                                     static_cast<zip_uint64_t>(keep.back().size()), 0);
            index = zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            // The archive owns the source once zip_file_add succeeds; after a failure it is still
            // ours to free.
            if (index < 0)
                zip_source_free(source);
            else
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        // Zip keeps the Unix mode in the upper 16 bits of the external attributes: 0100755 is
        // 0x81ED and becomes 0x81ED0000.
        if (index < 0 || zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                                           ZIP_OPSYS_UNIX, member.unix_mode << 16) != 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

inline QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that can't be opened reads as empty, just like an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every entry below folder, relative and sorted, folders with a trailing "/".
inline QStringList treeOf(const QString &folder)
{
    QStringList found;
    const QDir root(folder);
    const std::function<void(const QString &)> walk = [&](const QString &sub) {
        const QDir dir(root.filePath(sub));
        for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                       QDir::NoDotAndDotDot)) {
            const QString rel = sub.isEmpty() ? info.fileName() : sub + "/" + info.fileName();
            found << (info.isDir() && !info.isSymLink() ? rel + "/" : rel);
            // Links are listed but not followed, so a link to a parent folder can't make the walk
            // endless or lead it outside.
            if (info.isDir() && !info.isSymLink())
                walk(rel);
        }
    };
    walk(QString());
    found.sort();
    return found;
}
