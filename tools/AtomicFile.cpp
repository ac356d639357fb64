#include "UsefulTools.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

// A new, empty file beside target with a name no one else uses; -1 when none can be made.
int createTemporaryBeside(const QString& target, QByteArray& temporaryPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString suffix = QString::number(QRandomGenerator::global()->generate64(), 36);
        temporaryPath = QFile::encodeName(target + QStringLiteral(".new-") + suffix);
        // 0666 as any new file: the umask decides, as it would for the file itself.
        const int fd = ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

bool WriteFileAtomically(const QString& path, QByteArrayView bytes, QString* error) {
    // A link stays a link: the file it points to is the one replaced.
    const QFileInfo link(path);
    const QString target = link.isSymLink() && link.exists() ? link.canonicalFilePath() : path;
    const QByteArray targetPath = QFile::encodeName(target);
    struct stat old {};
    const bool hadFile = ::stat(targetPath.constData(), &old) == 0;
    if (hadFile && !S_ISREG(old.st_mode))
        return fail(error, S_ISDIR(old.st_mode) ? QStringLiteral("it is a folder")
                                                : QStringLiteral("it is not a regular file"));

    QByteArray temporaryPath;
    const int fd = createTemporaryBeside(target, temporaryPath);
    if (fd < 0)
        return fail(error, ErrnoText(errno));
    // Every step is checked: a write refused late (a full disk often shows only at fsync or
    // close) must never let an incomplete file take the old one's place.
    bool written = (!hadFile || ::fchmod(fd, old.st_mode & 07777) == 0) && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int reason = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        reason = errno;
    }
    if (written && ::rename(temporaryPath.constData(), targetPath.constData()) != 0) {
        written = false;
        reason = errno;
    }
    if (!written) {
        ::unlink(temporaryPath.constData());
        return fail(error, ErrnoText(reason));
    }
    // The rename itself reaches the disk with the folder; where a file system cannot sync a
    // folder, the file is in place all the same.
    SyncFolder(QFileInfo(target).absolutePath());
    return true;
}
