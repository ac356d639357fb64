#include "FileLock.h"

#include "UsefulTools.h"

#include <QFile>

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
    // locked too. O_NOFOLLOW: a link planted at the name must not create or lock another file;
    // O_NONBLOCK: something that is not a regular file in the lock's place must not hang the open.
    const int fd =
        ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        error_ = errno == ELOOP    ? QStringLiteral("it is a symbolic link")
                 : errno == EISDIR ? QStringLiteral("it is a folder")
                                   : ErrnoText(errno);
        return Result::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error_ = S_ISREG(info.st_mode) ? ErrnoText(errno) : QStringLiteral("it is not a regular file");
        ::close(fd);
        return Result::Failed;
    }
    int status;
    do
        status = ::flock(fd, LOCK_EX | LOCK_NB);
    while (status != 0 && errno == EINTR);
    if (status != 0) {
        const int lockErrno = errno;
        ::close(fd);
        if (lockErrno == EWOULDBLOCK)
            return Result::HeldElsewhere;
        error_ = ErrnoText(lockErrno);
        return Result::Failed;
    }
    fd_ = fd;
    return Result::Locked;
}
