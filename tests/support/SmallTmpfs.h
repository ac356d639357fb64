#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A small tmpfs that a test mounts on a new folder, to see what the program does on a full disk.
// Tests run as root; where mounting is refused, skipReason() says why and the test skips.
class SmallTmpfs {
public:
    SmallTmpfs(const QString& mountPoint, int kilobytes) : path_(mountPoint) {
        if (!QDir().mkpath(mountPoint)) {
            skipReason_ = QStringLiteral("cannot make the mount point ") + mountPoint;
            return;
        }
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        if (::mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", 0, options.constData()) != 0)
            skipReason_ = QStringLiteral("cannot mount a small tmpfs here (needs root with CAP_SYS_ADMIN): ") +
                          QString::fromLocal8Bit(std::strerror(errno));
    }
    ~SmallTmpfs() {
        if (mounted())
            ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return skipReason_.isEmpty(); }
    const QString& skipReason() const { return skipReason_; }
    const QString& path() const { return path_; }
    QString filePath(const QString& name) const { return path_ + QLatin1Char('/') + name; }

    // Takes every free block with a file named "filler": afterwards no new file gets a byte.
    void fill() const {
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral("filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const QByteArray chunk(4096, 'f');
        while (::write(fd, chunk.constData(), chunk.size()) > 0) {
        }
        while (::write(fd, chunk.constData(), 1) > 0) {
        }
        ::close(fd);
    }

private:
    QString path_;
    QString skipReason_;
};
