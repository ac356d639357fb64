#include "FileLock.h"

#include "FileIo.h"
#include "ResultField.h"

#include <QDateTime>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

FileLock::~FileLock() {
    if (fd_ >= 0)
        ::close(fd_); // closing the last descriptor of the file releases the lock
}

FileLock::Result FileLock::tryLock() {
    if (fd_ >= 0)
        return Result::Locked;
    // Read access is all a lock needs, so another user's lock file in a shared folder can be
    // locked too (it then names no holder). A link planted at the name must not create or lock
    // another file, and something that is not a regular file in the lock's place must not hang
    // the open.
    struct stat info {};
    int fd = OpenRegularFile(path_, O_RDWR | O_CREAT, info, &error_);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        fd = OpenRegularFile(path_, O_RDONLY | O_CREAT, info, &error_);
    if (fd < 0) {
        if (errno == EISDIR)
            error_ = QStringLiteral("it is a folder");
        return Result::Failed;
    }
    int status;
    do
        status = ::flock(fd, LOCK_EX | LOCK_NB);
    while (status != 0 && errno == EINTR);
    if (status != 0) {
        const int lockErrno = errno;
        ::close(fd);
        if (lockErrno == EWOULDBLOCK) {
            holder_ = HolderOf(path_);
            return Result::HeldElsewhere;
        }
        error_ = ErrnoText(lockErrno);
        return Result::Failed;
    }
    fd_ = fd;
    writeHolder();
    return Result::Locked;
}

void FileLock::writeHolder() const {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const QByteArray line = QStringLiteral("%1 (PID %2) on %3 since %4\n")
                                .arg(QString::fromLocal8Bit(program_invocation_short_name))
                                .arg(::getpid())
                                .arg(QString::fromLocal8Bit(host),
                                     QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                                .toUtf8();
    // A lock file opened for reading only takes no holder; the lock holds all the same.
    if (::ftruncate(fd_, 0) == 0)
        WriteAll(fd_, line);
}

QString FileLock::HolderOf(const QString& path) {
    QString ignored;
    const std::optional<QByteArray> bytes = ReadRegularFile(path, 1024, &ignored);
    if (!bytes)
        return QString();
    // Written by whoever could write the file: shown only as plain text of one line.
    return BlankControls(QString::fromUtf8(bytes->left(256)), true).simplified();
}
