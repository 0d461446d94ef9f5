#pragma once

// A small tmpfs mounted for one test, which the test fills to the last block
// to see how writers fail on a full disk. Mounting needs root; elsewhere
// whyNot() says why the test cannot run.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class SmallFilesystem {
public:
    explicit SmallFilesystem(int kib = 512)
    {
        if (geteuid() != 0) {
            why_not_ = "mounting a tmpfs needs root (CI runs the suite as root)";
            return;
        }
        if (!dir_.isValid()) {
            why_not_ = "no temporary folder for the mount point";
            return;
        }
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        if (mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            why_not_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
        else
            mounted_ = true;
    }
    ~SmallFilesystem()
    {
        if (mounted_)
            umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem &) = delete;
    SmallFilesystem &operator=(const SmallFilesystem &) = delete;

    bool mounted() const { return mounted_; }
    const std::string &whyNot() const { return why_not_; }
    QString path(const QString &name) const { return QDir(dir_.path()).filePath(name); }

    // Takes every free block; true when the last write was refused for space.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(path(FILLER)).constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        int last = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.constData(), std::size_t(block.size()));
            if (n <= 0) {
                last = errno;
                break;
            }
        }
        // Partial blocks left by the big writes.
        while (::write(fd, "f", 1) == 1) {
        }
        ::close(fd);
        return last == ENOSPC;
    }
    void unfill() const { QFile::remove(path(FILLER)); }

private:
    inline static const QString FILLER = QStringLiteral("filler");
    QTemporaryDir dir_;
    bool mounted_ = false;
    std::string why_not_;
};
