#pragma once

#include <QFile>
#include <QString>

// The file a download saves into, created by the download itself: it never
// opens, truncates or replaces a file that was there before. An uncommitted
// file is removed when the object goes.
class NewDownloadFile {
public:
    NewDownloadFile() = default;
    ~NewDownloadFile();
    NewDownloadFile(const NewDownloadFile &) = delete;
    NewDownloadFile &operator=(const NewDownloadFile &) = delete;

    // Creates name in folder exclusively; when the name is taken, the first
    // free one of "stem_1.ext", "stem_2.ext", ... False when none could be made.
    bool create(const QString &folder, const QString &name);
    // Every byte written, or false.
    bool write(const QByteArray &bytes);
    // Flushed and synced to the disk; the file stays.
    bool commit();
    bool isOpen() const { return file_.isOpen(); }
    QString path() const { return file_.fileName(); }

private:
    QFile file_;
    bool committed_ = false;
};
