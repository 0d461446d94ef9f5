#include "update/download_file.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int MAX_SUFFIX = 999;

// name, then "stem_n.ext" with the extension from the last point.
QString candidateName(const QString &name, int n)
{
    if (n == 0)
        return name;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString ext = dot > 0 ? name.mid(dot) : QString();
    return QStringLiteral("%1_%2%3").arg(stem).arg(n).arg(ext);
}

bool syncToDisk(QFile &file)
{
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

}  // namespace

NewDownloadFile::~NewDownloadFile()
{
    // The name is set only while this object made the file.
    if (!committed_ && !file_.fileName().isEmpty())
        file_.remove();
}

bool NewDownloadFile::create(const QString &folder, const QString &name)
{
    const QDir dir(QDir(folder).absolutePath());
    for (int n = 0; n <= MAX_SUFFIX; ++n) {
        file_.setFileName(dir.filePath(candidateName(name, n)));
        // O_EXCL: an existing file, or a link of that name, is never opened.
        if (file_.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return true;
        if (!QFileInfo(file_.fileName()).isSymLink() && !QFileInfo::exists(file_.fileName()))
            break;
    }
    file_.setFileName(QString());
    return false;
}

bool NewDownloadFile::write(const QByteArray &bytes)
{
    return file_.isOpen() && file_.write(bytes) == bytes.size();
}

bool NewDownloadFile::commit()
{
    if (!file_.isOpen() || !file_.flush() || !syncToDisk(file_))
        return false;
    file_.close();
    committed_ = file_.error() == QFileDevice::NoError;
    return committed_;
}
