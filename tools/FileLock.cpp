#include "FileLock.h"

#include "UsefulTools.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

FileLock::~FileLock() {
    if (fd_ >= 0)
        ::close(fd_); // closing the last descriptor of the file releases the lock
}

FileLock::Result FileLock::tryLock() {
    if (fd_ >= 0)
        return Result::Locked;
    // O_NONBLOCK: something that is not a regular file in the lock's place must not hang the open.
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) {
        error_ = ErrnoText(errno);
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
