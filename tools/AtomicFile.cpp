#include "AtomicFile.h"

#include "FileIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

const QString temporaryInfix = QStringLiteral(".new-");

// The file a write replaces: a link stays a link, and the file it points to is the one replaced.
QString replacedFile(const QString& path) {
    const QFileInfo link(path);
    return link.isSymLink() && link.exists() ? link.canonicalFilePath() : path;
}

// A new, empty file beside target with a name no one else uses; -1 when none can be made. The
// name carries the writer's process id, so that a later start can tell a file left by a killed
// writer from one still being written.
int createTemporaryBeside(const QString& target, QByteArray& temporaryPath) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString suffix =
            QString::number(::getpid()) + u'-' + QString::number(QRandomGenerator::global()->generate64(), 36);
        temporaryPath = QFile::encodeName(target + temporaryInfix + suffix);
        // 0666 as any new file: the umask decides, as it would for the file itself.
        const int fd = ::open(temporaryPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Whether the process that named a temporary file "<pid>-..." may still be writing it. A name
// without a process id comes from a version that wrote none: its writer is long gone.
bool writerMayLive(const QString& suffix) {
    bool isNumber = false;
    const qint64 pid = suffix.section(u'-', 0, 0).toLongLong(&isNumber);
    if (!isNumber || pid <= 0 || !suffix.contains(u'-'))
        return false;
    return pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

} // namespace

bool WriteFileAtomically(const QString& path, QByteArrayView bytes, QString* error) {
    const QString target = replacedFile(path);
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

void RemoveLeftTemporaries(const QString& path) {
    const QFileInfo target(replacedFile(path));
    const QString prefix = target.fileName() + temporaryInfix;
    const QDir folder = target.absoluteDir();
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix))
            continue;
        const QByteArray file = QFile::encodeName(folder.filePath(name));
        struct stat info {};
        // Only a regular file of our own making; never a link planted at such a name.
        if (::lstat(file.constData(), &info) == 0 && S_ISREG(info.st_mode) && !writerMayLive(name.mid(prefix.size())))
            ::unlink(file.constData());
    }
}
