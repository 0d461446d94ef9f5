/*
 * Picks a free name in a folder and streams a download into it through a FileWriter, where create
 * has to succeed first because write and commit return false without a writer.
 */
#include "update/download_file.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int MAX_SUFFIX = 999;

// name, then "stem_n.ext" with the extension from the last point.
QString candidateName(const QString &name, int n)
{
    if (n == 0)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A point at index 0 starts no extension: ".profile" becomes ".profile_1", while "a.tar.gz"
    // becomes "a.tar_1.gz".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(ext);
}

// Taken by anything of that name, a dangling link included.
bool taken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

}  // namespace

bool NewDownloadFile::create(const QString &folder, const QString &name)
{
    writer_.reset();
    const QDir dir(QDir(folder).absolutePath());
    for (int n = 0; n <= MAX_SUFFIX; ++n) {
        const QString path = dir.filePath(candidateName(name, n));
        if (taken(path))
            continue;
        auto writer = std::make_unique<FileWriter>(path, FileWriter::Access::Shared, FileWriter::Existing::Refuse);
        // A failed open ends the search: later suffixes are tried for taken names, not for a
        // folder that cannot be written.
        if (!writer->open())
            return false;
        writer_ = std::move(writer);
        return true;
    }
    return false;
}

bool NewDownloadFile::write(const QByteArray &bytes)
{
    return writer_ && writer_->append(bytes);
}

bool NewDownloadFile::commit()
{
    return writer_ && writer_->commit();
}
