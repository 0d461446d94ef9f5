#pragma once

#include "platform/file_writer.h"

#include <QString>

#include <memory>

// The file a download saves into, made by the download itself: it never
// opens, truncates or replaces a file that was there before. The bytes go
// through a FileWriter that refuses an existing target, so a file of that
// name made meanwhile fails the commit too. An uncommitted download leaves
// no file.
class NewDownloadFile {
public:
    // Picks name in folder; when the name is taken, the first free one of
    // "stem_1.ext", "stem_2.ext", ... False when none could be opened.
    bool create(const QString &folder, const QString &name);
    // Every byte written, or false.
    bool write(const QByteArray &bytes);
    // Synced to the disk and in place under its name.
    bool commit();
    bool isOpen() const { return writer_ != nullptr; }
    QString path() const { return writer_ ? writer_->path() : QString(); }

private:
    std::unique_ptr<FileWriter> writer_;
};
