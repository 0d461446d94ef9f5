#include "platform/file_writer.h"

#include <windows.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

namespace {

// Temporary files are ".NAME.vkr-XXXXXX" beside the target, found again by
// their prefix when a killed writer left one behind.
constexpr int NAME_KEPT = 200;
const QString TEMP_MARK = QStringLiteral(".vkr-");
constexpr int RANDOM_LEN = 6;

QString systemError(DWORD code)
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const QString message = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    return message;
}

LPCWSTR wide(const QString &path) { return reinterpret_cast<LPCWSTR>(path.utf16()); }

QString randomPart()
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString part;
    for (int i = 0; i < RANDOM_LEN; ++i)
        part += QLatin1Char(chars[QRandomGenerator::global()->bounded(int(sizeof chars - 1))]);
    return part;
}

// A live writer holds its temporary file unshared, so only those of dead
// writers can be deleted.
void removeStaleTemps(const QDir &dir, const QString &prefix)
{
    const QStringList names = dir.entryList({prefix + QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        if (name.size() == prefix.size() + RANDOM_LEN)
            DeleteFileW(wide(QDir::toNativeSeparators(dir.filePath(name))));
}

} // namespace

struct FileWriter::Temp {
    HANDLE handle = INVALID_HANDLE_VALUE;
    QString path;
    QString target;

    void drop()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        if (!path.isEmpty())
            DeleteFileW(wide(path));
        path.clear();
    }
};

FileWriter::FileWriter(QString path, Access access, Existing existing)
    : path_(std::move(path)), access_(access), existing_(existing)
{
}

FileWriter::~FileWriter() { abandon(); }

bool FileWriter::open()
{
    abandon();
    error_.clear();
    const QFileInfo info(path_);
    if (info.isDir())
        return fail(systemError(ERROR_DIRECTORY));
    if (info.exists() && existing_ == Existing::Refuse)
        return fail(systemError(ERROR_FILE_EXISTS));
    auto temp = std::make_unique<Temp>();
    temp->target = QDir::toNativeSeparators(info.absoluteFilePath());
    const QDir dir = info.absoluteDir();
    // The folder's permissions are inherited; the settings folder is the user's own.
    const QString prefix = QStringLiteral(".") + info.fileName().left(NAME_KEPT) + TEMP_MARK;
    removeStaleTemps(dir, prefix);
    for (int attempt = 0; attempt < 100 && temp->handle == INVALID_HANDLE_VALUE; ++attempt) {
        const QString candidate = QDir::toNativeSeparators(dir.filePath(prefix + randomPart()));
        temp->handle = CreateFileW(wide(candidate), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (temp->handle != INVALID_HANDLE_VALUE)
            temp->path = candidate;
        else if (GetLastError() != ERROR_FILE_EXISTS)
            return fail(systemError(GetLastError()));
    }
    if (temp->handle == INVALID_HANDLE_VALUE)
        return fail(systemError(ERROR_FILE_EXISTS));
    temp_ = std::move(temp);
    return true;
}

bool FileWriter::append(const void *data, std::size_t size)
{
    if (!temp_)
        return fail(error_.isEmpty() ? systemError(ERROR_INVALID_HANDLE) : error_);
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size);
        DWORD written = 0;
        if (!WriteFile(temp_->handle, bytes, chunk, &written, nullptr) || written == 0)
            return fail(systemError(written == 0 ? ERROR_DISK_FULL : GetLastError()));
        bytes += written;
        size -= written;
    }
    return true;
}

bool FileWriter::commit()
{
    if (!temp_)
        return fail(error_.isEmpty() ? systemError(ERROR_INVALID_HANDLE) : error_);
    if (!FlushFileBuffers(temp_->handle))
        return fail(systemError(GetLastError()));
    HANDLE handle = temp_->handle;
    temp_->handle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle))
        return fail(systemError(GetLastError()));
    SetFileAttributesW(wide(temp_->path), FILE_ATTRIBUTE_NORMAL);
    // Write-through: the rename is on the disk when it returns.
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (existing_ == Existing::Replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(wide(temp_->path), wide(temp_->target), flags))
        return fail(systemError(GetLastError()));
    temp_->path.clear();
    temp_.reset();
    return true;
}

void FileWriter::abandon()
{
    if (temp_)
        temp_->drop();
    temp_.reset();
}
