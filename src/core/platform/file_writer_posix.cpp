#include "platform/file_writer.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Temporary files are ".NAME.vkr-XXXXXX" beside the target: hidden, and found
// again by their prefix when a killed writer left one behind.
constexpr std::size_t NAME_KEPT = 200;  // leaves room for the marks within NAME_MAX
const std::string TEMP_MARK = ".vkr-";
constexpr std::size_t RANDOM_LEN = 6;

QString systemError(int code) { return QString::fromStdString(std::error_code(code, std::generic_category()).message()); }

std::string tempPrefix(const std::string &name) { return "." + name.substr(0, NAME_KEPT) + TEMP_MARK; }

std::string randomPart()
{
    static const char chars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string part;
    for (std::size_t i = 0; i < RANDOM_LEN; ++i)
        part.push_back(chars[QRandomGenerator::global()->bounded(int(sizeof chars - 1))]);
    return part;
}

int retried(const auto &call)
{
    int result;
    do
        result = call();
    while (result == -1 && errno == EINTR);
    return result;
}

// A live writer holds a lock on its temporary file; one whose lock can be
// taken belongs to a writer that died.
void removeStaleTemps(const std::string &dir, const std::string &prefix)
{
    DIR *folder = opendir(dir.c_str());
    if (!folder)
        return;
    while (const dirent *entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.size() != prefix.size() + RANDOM_LEN || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const int fd = openat(dirfd(folder), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(folder), name.c_str(), 0);
        close(fd);
    }
    closedir(folder);
}

bool syncFolder(const std::string &dir)
{
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = retried([&] { return fsync(fd); }) == 0;
    const int code = errno;
    close(fd);
    errno = code;
    return synced;
}

// Refuses an existing name atomically, also one made since open; where the
// file system lacks the flag, a hard link does the same.
bool renameNoReplace(const std::string &from, const std::string &to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    if (link(from.c_str(), to.c_str()) != 0)
        return false;
    unlink(from.c_str());
    return true;
}

} // namespace

struct FileWriter::Temp {
    int fd = -1;
    std::string path;    // the temporary file, while it has a name
    std::string target;  // the file it becomes
    std::string dir;
    bool in_place = false;  // a device or pipe, written as it is

    void drop()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
        if (!path.empty())
            unlink(path.c_str());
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
    auto temp = std::make_unique<Temp>();
    // Writing through a link changes the file it points to, as an editor does.
    const QFileInfo info(path_);
    const QString real = info.isSymLink() && info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    temp->target = QFile::encodeName(real).toStdString();
    temp->dir = QFile::encodeName(QFileInfo(real).absolutePath()).toStdString();
    const std::string name = QFile::encodeName(QFileInfo(real).fileName()).toStdString();
    if (name.empty())
        return fail(systemError(EISDIR));

    struct stat old {};
    const bool exists = stat(temp->target.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode))
        return fail(systemError(EISDIR));
    if (exists && existing_ == Existing::Refuse)
        return fail(systemError(EEXIST));
    // A file marked read-only stays as it is: the rename would replace it
    // without asking, also for an administrator.
    if (exists && S_ISREG(old.st_mode) && (old.st_mode & 0222) == 0)
        return fail(QStringLiteral("the file is read-only"));
    // A device or a pipe (/dev/stdout) cannot be replaced: it takes the bytes itself.
    if (exists && !S_ISREG(old.st_mode)) {
        temp->fd = retried([&] { return ::open(temp->target.c_str(), O_WRONLY | O_CLOEXEC); });
        if (temp->fd < 0)
            return fail(systemError(errno));
        temp->in_place = true;
        temp_ = std::move(temp);
        return true;
    }
    mode_t mode = 0666;  // narrowed by the umask, as any new file
    if (access_ == Access::Private)
        mode = 0600;
    else if (exists)
        mode = old.st_mode & 0777;

    const std::string prefix = tempPrefix(name);
    removeStaleTemps(temp->dir, prefix);
    for (int attempt = 0; attempt < 100 && temp->fd < 0; ++attempt) {
        const std::string candidate = temp->dir + "/" + prefix + randomPart();
        temp->fd = retried([&] {
            return ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        });
        if (temp->fd >= 0)
            temp->path = candidate;
        else if (errno != EEXIST)
            return fail(systemError(errno));
    }
    if (temp->fd < 0)
        return fail(systemError(EEXIST));
    temp_ = std::move(temp);
    if (flock(temp_->fd, LOCK_EX | LOCK_NB) != 0)
        return fail(systemError(errno));
    // The old file's owner where allowed (an administrator saving a user's
    // file), then its mode, which the umask may have narrowed, before any byte.
    if (exists && (old.st_uid != geteuid() || old.st_gid != getegid()) && fchown(temp_->fd, old.st_uid, old.st_gid) != 0
        && errno != EPERM)
        return fail(systemError(errno));
    if (access_ == Access::Shared && exists && fchmod(temp_->fd, mode) != 0)
        return fail(systemError(errno));
    return true;
}

bool FileWriter::append(const void *data, std::size_t size)
{
    if (!temp_)
        return fail(error_.isEmpty() ? systemError(EBADF) : error_);
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = ::write(temp_->fd, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return fail(systemError(written < 0 ? errno : ENOSPC));
        bytes += written;
        size -= std::size_t(written);
    }
    return true;
}

bool FileWriter::commit()
{
    if (!temp_)
        return fail(error_.isEmpty() ? systemError(EBADF) : error_);
    // A full disk or an I/O error may show only here; a pipe or terminal has nothing to sync.
    if (retried([&] { return fsync(temp_->fd); }) != 0 && !(temp_->in_place && (errno == EINVAL || errno == EROFS)))
        return fail(systemError(errno));
    const int fd = temp_->fd;
    temp_->fd = -1;
    if (close(fd) != 0)
        return fail(systemError(errno));
    if (temp_->in_place) {
        temp_.reset();
        return true;
    }
    const bool placed = existing_ == Existing::Refuse ? renameNoReplace(temp_->path, temp_->target)
                                                      : std::rename(temp_->path.c_str(), temp_->target.c_str()) == 0;
    if (!placed)
        return fail(systemError(errno));
    temp_->path.clear();
    // Without this a power cut may bring the old file back.
    const bool synced = syncFolder(temp_->dir);
    const int code = errno;
    temp_.reset();
    if (!synced)
        return fail(QStringLiteral("written, but its folder could not be synced: %1").arg(systemError(code)));
    return true;
}

void FileWriter::abandon()
{
    if (temp_)
        temp_->drop();
    temp_.reset();
}
