/*
 * Unpacks a zip archive in three passes: the entries are read and checked, the members are written
 * into a staging folder, and the staged tree is moved over the target. unzipAppFile runs the
 * passes in that order; readMembers builds the Member list that both the choice of the executable
 * and the extraction use. The later steps test neither names nor file types again, so a new rule
 * about what an archive may hold belongs in readMembers. Existing files in the target stay
 * untouched until the last pass, since extraction writes below the staging folder.
 */
#include "update/app_package.h"

#include "platform/self_install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <zip.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace {

// zip_discard frees the archive without writing changes. It cannot fail, unlike zip_close, so it
// suits a deleter, and a read-only archive has nothing to save.
struct ArchiveCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// One checked archive entry. The defaults for permissions and runnable stand when the entry was
// not written with Unix attributes.
struct Member {
    zip_uint64_t index = 0;
    QString path;  // relative, '/'-separated, no "." or ".." parts
    bool folder = false;
    zip_uint64_t size = 0;
    unsigned permissions = 0644;
    bool runnable = false;
};

// Outside Windows the name goes through QFile's own encoding, so std::filesystem and Qt address
// the same file even with non-ASCII names.
std::filesystem::path fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// The member's parts below the target; none when the name could leave it.
std::optional<QStringList> confinedParts(const QString &name)
{
    // Backslash and colon are refused on every platform, because Windows reads them as a separator
    // and a drive mark: "C:/x" would not be a relative name there.
    if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return std::nullopt;
    QStringList parts;
    // Empty and "." parts are dropped: "app//./bin/" gives app and bin. A ".." is refused wherever
    // it stands, even in "a/../b", which would stay inside.
    for (const QString &part : name.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return std::nullopt;
        if (!part.isEmpty() && part != QLatin1String("."))
            parts << part;
    }
    return parts;
}

// Reads every member's entry; none when one of them is refused.
std::optional<std::vector<Member>> readMembers(zip_t *archive)
{
    std::vector<Member> members;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        // libzip marks in valid which fields it filled in. Name and size are both needed: the size
        // is the limit extractFile holds the data to.
        if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_SIZE))
            return std::nullopt;
        const QString name = QString::fromUtf8(stat.name);
        const std::optional<QStringList> parts = confinedParts(name);
        if (!parts)
            return std::nullopt;
        // A trailing slash is the zip mark of a folder. Joining the parts loses it, so it is kept
        // as a flag here.
        Member member{index, parts->join(QLatin1Char('/')), name.endsWith(QLatin1Char('/')), stat.size};

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
            return std::nullopt;
        // Unix entries carry their st_mode in the upper 16 bits of the attributes. For entries of
        // other systems those bits have no such meaning.
        if (system == ZIP_OPSYS_UNIX) {
            const unsigned mode = attributes >> 16;
            // Type 0 means the archive stored permission bits without a file type; such an entry
            // passes as a regular file.
            const unsigned type = mode & S_IFMT;
            if (type == S_IFDIR)
                member.folder = true;
            else if (type != 0 && type != S_IFREG)
                return std::nullopt;  // links, devices, pipes
            // Drops write access for group and others as well as setuid, setgid and sticky bits,
            // and makes sure the owner can read and write: 0777 becomes 0755, 0444 becomes 0644.
            member.permissions = (mode & 0755) | 0600;
            member.runnable = (mode & S_IXUSR) != 0;
        }
        if (member.folder && member.size != 0)
            return std::nullopt;
        if (parts->isEmpty()) {
            if (!member.folder)
                return std::nullopt;
            continue;  // the archive's own root
        }
        members.push_back(member);
    }
    return members;
}

// Group and other write have no branch, because readMembers has already masked those bits out. Qt
// has separate flags for owner and current user, and both are set from the owner bits.
QFileDevice::Permissions toPermissions(unsigned mode)
{
    QFileDevice::Permissions permissions;
    if (mode & 0400)
        permissions |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & 0200)
        permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & 0100)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (mode & 0040)
        permissions |= QFileDevice::ReadGroup;
    if (mode & 0010)
        permissions |= QFileDevice::ExeGroup;
    if (mode & 0004)
        permissions |= QFileDevice::ReadOther;
    if (mode & 0001)
        permissions |= QFileDevice::ExeOther;
    return permissions;
}

// Writes one member to path; its bytes must be exactly the declared size.
bool extractFile(zip_t *archive, const Member &member, const QString &path)
{
    // Closed by FileCloser on every return path; the deleter is not called for a null pointer.
    const std::unique_ptr<zip_file_t, FileCloser> source(zip_fopen_index(archive, member.index, 0));
    QFile out(path);
    if (!source || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    std::vector<char> buffer(64 * 1024);
    zip_uint64_t written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(source.get(), buffer.data(), buffer.size());
        if (got < 0)
            return false;  // damaged data or a wrong checksum
        if (got == 0)
            break;
        written += static_cast<zip_uint64_t>(got);
        // The size is compared before the write, so the output never grows past what the entry
        // declares, whatever the data expands to.
        if (written > member.size || out.write(buffer.data(), got) != got)
            return false;
    }
    // Catches data that ended early. The flush brings out errors of buffered writes, such as a
    // full disk, while they can still be reported.
    if (written != member.size || !out.flush())
        return false;
    out.close();
    return out.setPermissions(toPermissions(member.permissions));
}

// Moves what the temporary folder holds into the target: folders merge,
// files replace files of the same name.
bool moveInto(const QString &from, const QString &to)
{
    // When only the source is a folder and the target has nothing of that name, the rename below
    // moves the whole subtree in one step. The recursion is needed just where both sides are
    // folders.
    const QFileInfo source(from);
    const QFileInfo target(to);
    std::error_code error;
    if (source.isDir() && target.isDir()) {
        const QDir dir(from);
        // Without the Hidden filter, dot files would stay in the staging folder and be deleted
        // with it.
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            if (!moveInto(dir.filePath(entry), QDir(to).filePath(entry)))
                return false;
        }
        return true;
    }
    if (target.exists() && (source.isDir() || target.isDir()))
        return false;  // a file where a folder goes, or the other way round
    // std::filesystem::rename replaces an existing file, while QFile::rename would refuse to.
    std::filesystem::rename(fsPath(from), fsPath(to), error);
    return !error;
}

}  // namespace

UnzipResult unzipAppFile(const QString &zip_path, const QString &target_dir, const QString &program_name)
{
    const QString target =
        QDir::cleanPath(target_dir.isEmpty() ? QFileInfo(zip_path).absolutePath() : QDir(target_dir).absolutePath());
    int error = 0;
    // ZIP_CHECKCONS makes libzip run extra consistency checks on the archive and fail the open
    // when they do not hold.
    const Archive archive(zip_open(QFile::encodeName(zip_path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        return {};
    const std::optional<std::vector<Member>> members = readMembers(archive.get());
    if (!members)
        return {};

    // Chosen before anything is created on disk. "app" has one part and "tool/app" two, so both
    // qualify; "tool/bin/app" has three and does not.
    QString executable;
    for (const Member &member : *members) {
        const QStringList parts = member.path.split(QLatin1Char('/'));
        if (!member.folder && parts.size() <= 2 && isToolExecutable(parts.last(), member.runnable, program_name))
            executable = target + QLatin1Char('/') + member.path;
    }
    if (executable.isEmpty() || !QDir().mkpath(target))
        return {};

    // Lying inside the target keeps staging normally on the same file system, where a rename
    // suffices. The destructor deletes the folder with whatever is left in it, on failure too.
    QTemporaryDir staging(target + QStringLiteral("/.vkr38xx-unzip-XXXXXX"));
    if (!staging.isValid())
        return {};
    const QDir stage(staging.path());
    // Parent folders are created for each file, since an archive may list a file before its folder
    // or not list the folder at all. mkpath also succeeds when the folder exists.
    for (const Member &member : *members) {
        const QString path = stage.filePath(member.path);
        const bool done = member.folder ? QDir().mkpath(path)
                                        : QDir().mkpath(QFileInfo(path).absolutePath()) &&
                                              extractFile(archive.get(), member, path);
        if (!done)
            return {};
    }
    if (!moveInto(staging.path(), target))
        return {};
    return {true, executable};
}
