// Unpacking of the update package into its target, all or nothing.
#include "update/module/update_module_calls.h"

#include "platform/self_install.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <zip.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Discarding frees the handle without writing anything back, which suits an archive opened
// read-only.
struct ArchiveCloser {
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// One archive entry after its checks. readMembers fills it, and the search for the executable and
// the extraction work from it without reading the entry's name again.
struct PackageMember {
    zip_uint64_t index = 0;
    QString path;  // relative, '/'-separated, no "." or ".." parts
    bool folder = false;
    zip_uint64_t size = 0;
    // Stays at this value for archives not marked as made on Unix, whose attributes carry no mode
    // here.
    unsigned permissions = 0644;
    bool runnable = false;
};

fs::path fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    return fs::path(path.toStdWString());
#else
    return fs::path(QFile::encodeName(path).toStdString());
#endif
}

// The member's parts below the target; none when the name could leave it.
std::optional<QStringList> confinedParts(const QString &name)
{
    // A backslash separates folders on Windows and a colon marks a drive, so "a\..\b" and "C:x"
    // are refused on every platform rather than split differently on each.
    if (name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')))
        return std::nullopt;
    QStringList parts;
    for (const QString &part : name.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return std::nullopt;
        // Doubled or trailing slashes give empty parts; with "." they are dropped, so "a//./b/"
        // becomes a, b and two spellings of one path compare equal in fitsTree.
        if (!part.isEmpty() && part != QLatin1String("."))
            parts << part;
    }
    return parts;
}

// Whether the member's path fits the ones before it: no name twice, no file
// where another member needs a folder. kinds holds every path seen, true for
// folders (named or implied).
bool fitsTree(const PackageMember &member, QHash<QString, bool> &kinds)
{
    // Walks the parents first. For "a/b/c" the prefixes "a" and "a/b" are entered as folders, and
    // a later file member named "a" is then refused because the name is already known.
    const QStringList parts = member.path.split(QLatin1Char('/'));
    QString prefix;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        prefix += (i ? QStringLiteral("/") : QString()) + parts[i];
        const auto seen = kinds.constFind(prefix);
        // An earlier member made this prefix a file, so nothing can lie below it.
        if (seen != kinds.constEnd() && !*seen)
            return false;
        kinds.insert(prefix, true);
    }
    const auto seen = kinds.constFind(member.path);
    // A folder entry may follow members that already implied it, as "a/" after "a/b". A file whose
    // path is known in either form is refused.
    if (seen != kinds.constEnd())
        return member.folder && *seen;  // a folder named after its members
    kinds.insert(member.path, member.folder);
    return true;
}

// Reads every member's entry; a problem when one of them is refused.
std::optional<UpdateProblem> readMembers(zip_t *archive, std::vector<PackageMember> &members)
{
    const UpdateProblem unsafe{UpdateError::unsafe_member, 0, {}};
    QHash<QString, bool> kinds;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        // Name and size must both be known: the confinement check needs the one, and extractFile
        // measures the data against the other.
        if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME) ||
            !(stat.valid & ZIP_STAT_SIZE))
            return UpdateProblem{UpdateError::not_zip, 0, {}};
        const QString name = QString::fromUtf8(stat.name);
        const std::optional<QStringList> parts = confinedParts(name);
        if (!parts)
            return unsafe;
        PackageMember member{index, parts->join(QLatin1Char('/')), name.endsWith(QLatin1Char('/')), stat.size};

        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0)
            return UpdateProblem{UpdateError::not_zip, 0, {}};
        if (system == ZIP_OPSYS_UNIX) {
            // Unix archives keep the file mode in the upper 16 bits of the attributes: 0x81ED0000
            // gives 0100755, a regular file with permissions 0755.
            const unsigned mode = attributes >> 16;
            const unsigned type = mode & S_IFMT;
            if (type == S_IFDIR)
                member.folder = true;
            else if (type != 0 && type != S_IFREG)
                return unsafe;  // links, devices, pipes
            // Drops the set-id and sticky bits and writing by group and others, and lets the owner
            // read and write in any case: 04777 becomes 0755, 0444 becomes 0644.
            member.permissions = (mode & 0755) | 0600;
            member.runnable = (mode & S_IXUSR) != 0;
        }
        // A folder has no data to extract, so one that declares some contradicts itself.
        if (member.folder && member.size != 0)
            return unsafe;
        // Names such as "./" leave no parts. As a folder that is the target itself and needs no
        // entry; as a file it would have no name to be written under.
        if (parts->isEmpty()) {
            if (!member.folder)
                return unsafe;
            continue;  // the archive's own root
        }
        if (!fitsTree(member, kinds))
            return unsafe;
        members.push_back(member);
    }
    return std::nullopt;
}

// Translates bit by bit, since Qt's flags have other values than the octal mode. The owner's bits
// also set Qt's separate flags for the current user.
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
bool extractFile(zip_t *archive, const PackageMember &member, const QString &path)
{
    const std::unique_ptr<zip_file_t, FileCloser> source(zip_fopen_index(archive, member.index, 0));
    QFile out(path);
    // NewOnly makes the open fail if the file exists. fitsTree compares names exactly, so on a
    // file system that ignores case "Readme" and "README" get past it and the second one fails
    // here.
    if (!source || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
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
        // The total is checked before the block is written, so a member that expands beyond its
        // declared size stops without its surplus reaching the disk.
        if (written > member.size || out.write(buffer.data(), got) != got)
            return false;
    }
    // Catches a member that ends early. QFile buffers its writes, so the flush is what brings a
    // late write error, such as a full disk, to light.
    if (written != member.size || !out.flush())
        return false;
    out.close();
    return out.setPermissions(toPermissions(member.permissions));
}

QString qtPath(const fs::path &path)
{
#ifdef Q_OS_WIN
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
#endif
}

// One move of the staged tree into the target. A move that replaces sets
// the old entry aside in the staging folder first.
struct TreeMove {
    fs::path from;
    fs::path to;
    bool replaces = false;
};

// Sets the staged folder against its place in the target, never following a
// link there: what does not exist yet is moved whole, folders merge, files
// replace files and links. A problem, and no moves, on the first conflict.
std::optional<UpdateProblem> planMoves(const fs::path &staged, const fs::path &target, const QString &below,
                                       std::vector<TreeMove> &moves)
{
    std::error_code error;
    // The order of entries is up to the file system, so which conflict is reported first can vary;
    // the outcome does not, because one conflict refuses the whole plan.
    for (fs::directory_iterator it(staged, error), end; !error && it != end; it.increment(error)) {
        const fs::path to = target / it->path().filename();
        const QString name = below + qtPath(it->path().filename());
        const bool staged_folder = it->is_directory();
        // Reads the entry itself, not what a link points to, so a link to a folder shows up below
        // as a link and not as a directory.
        const fs::file_status there = fs::symlink_status(to, error);
        if (error && error != std::errc::no_such_file_or_directory)
            return UpdateProblem{UpdateError::unpack_write, 0, name};
        // A missing entry is an ordinary case that may still be reported as an error; it is
        // cleared so that it cannot pass for a failed listing.
        error.clear();
        if (!fs::exists(there)) {
            // A new folder is not descended into: one rename brings it in with all its contents,
            // and one rename takes it out again.
            moves.push_back({it->path(), to, false});
        } else if (fs::is_symlink(there)) {
            if (staged_folder)
                return UpdateProblem{UpdateError::link_in_target, 0, name};
            // The rename moves the link itself aside; the file it points to stays untouched.
            moves.push_back({it->path(), to, true});
        } else if (fs::is_directory(there) && staged_folder) {
            // Both sides are folders, so their contents are compared one level down. The moves go
            // into the same list, and name grows to a path such as "lib/x" for the problem's
            // detail.
            if (auto problem = planMoves(it->path(), to, name + QLatin1Char('/'), moves))
                return problem;
        } else if (fs::is_regular_file(there) && !staged_folder) {
            moves.push_back({it->path(), to, true});
        } else {
            return UpdateProblem{UpdateError::conflict, 0, name};
        }
    }
    // The loop also ends when the listing fails. Without this check a half-read folder would pass
    // for a complete plan.
    if (error)
        return UpdateProblem{UpdateError::unpack_write, 0, below};
    return std::nullopt;
}

// Carries the moves out; when one fails, undoes the ones done, newest first.
bool applyMoves(const std::vector<TreeMove> &moves, const fs::path &set_aside)
{
    std::vector<std::pair<fs::path, fs::path>> done;  // (from, to) of every rename made
    std::error_code error;
    const auto rename = [&](const fs::path &from, const fs::path &to) {
        fs::rename(from, to, error);
        if (!error)
            done.emplace_back(from, to);
        return !error;
    };
    int n = 0;
    for (const TreeMove &move : moves) {
        // Numbered names keep replaced entries apart: "a/x" and "b/x" would collide in one folder
        // under their own names.
        const fs::path old = set_aside / std::to_string(n++);
        // The old entry leaves before the new one takes its name. If the second rename fails, the
        // first is already in done and is undone with the rest.
        if ((move.replaces && !rename(move.to, old)) || !rename(move.from, move.to)) {
            // Newest first, because a replaced name was used twice: the new entry must go back to
            // staging before the old one can return to its place.
            for (auto it = done.rbegin(); it != done.rend(); ++it)
                fs::rename(it->second, it->first, error);
            return false;
        }
    }
    return true;
}

}  // namespace

// Checks run from cheap to costly: the member list, the executable, extraction into staging, then
// the comparison with the target. The target's own entries are first touched in applyMoves, so
// each refusal before that leaves them as they were.
UnzipResult update_module::unzipAppFile(const QString &zip_path, const QString &target_dir,
                                          const QString &program_name)
{
    const auto refused = [](UpdateError error, const QString &detail = QString()) {
        return UnzipResult{false, {}, {error, 0, detail}};
    };
    const QString target =
        QDir::cleanPath(target_dir.isEmpty() ? QFileInfo(zip_path).absolutePath() : QDir(target_dir).absolutePath());
    int error = 0;
    // ZIP_CHECKCONS has libzip compare the archive's own records with each other and refuse one
    // where they disagree.
    const Archive archive(zip_open(QFile::encodeName(zip_path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        return refused(UpdateError::not_zip);
    std::vector<PackageMember> members;
    if (const std::optional<UpdateProblem> problem = readMembers(archive.get(), members))
        return {false, {}, *problem};

    QString executable;
    for (const PackageMember &member : members) {
        const QStringList parts = member.path.split(QLatin1Char('/'));
        // At most two parts means the top or one folder deep: "tool/app" is considered,
        // "tool/bin/app" is not. The path built is the final one, which holds the file once the
        // moves are done.
        if (!member.folder && parts.size() <= 2 && isToolExecutable(parts.last(), member.runnable, program_name))
            executable = target + QLatin1Char('/') + member.path;
    }
    if (executable.isEmpty())
        return refused(UpdateError::no_executable);
    if (!QDir().mkpath(target))
        return refused(UpdateError::unpack_write);

    // Beside the target's entries, on the same file system, so that moving
    // into place is a rename.
    QTemporaryDir staging(target + QStringLiteral("/.vkr38xx-unzip-XXXXXX"));
    // QTemporaryDir deletes its folder when it goes out of scope, so each return from here on
    // clears the unpacked files, and a success also clears the replaced ones set aside in "old".
    if (!staging.isValid())
        return refused(UpdateError::unpack_write);
    const QDir stage(staging.path());
    if (!stage.mkdir(QStringLiteral("new")) || !stage.mkdir(QStringLiteral("old")))
        return refused(UpdateError::unpack_write);
    const QDir fresh(stage.filePath(QStringLiteral("new")));
    for (const PackageMember &member : members) {
        const QString path = fresh.filePath(member.path);
        // A file's parent folders are made as well, since an archive need not list them or may
        // list them after their files.
        if (!(member.folder ? QDir().mkpath(path) : QDir().mkpath(QFileInfo(path).absolutePath())))
            return refused(UpdateError::unpack_write);
        if (!member.folder && !extractFile(archive.get(), member, path))
            return refused(UpdateError::not_zip);
    }
    std::vector<TreeMove> moves;
    // The plan is complete before the first rename, so a conflict in the last folder still leaves
    // the target's entries alone.
    if (const std::optional<UpdateProblem> problem =
            planMoves(fsPath(fresh.path()), fsPath(target), QString(), moves))
        return {false, {}, *problem};
    if (!applyMoves(moves, fsPath(stage.filePath(QStringLiteral("old")))))
        return refused(UpdateError::unpack_write);
    return {true, executable, {}};
}
