#include "FileLock.h"

#include "FileIo.h"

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
    // locked too. A link planted at the name must not create or lock another file, and something
    // that is not a regular file in the lock's place must not hang the open.
    struct stat info {};
    const int fd = OpenRegularFile(path_, O_RDONLY | O_CREAT, info, &error_);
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
        if (lockErrno == EWOULDBLOCK)
            return Result::HeldElsewhere;
        error_ = ErrnoText(lockErrno);
        return Result::Failed;
    }
    fd_ = fd;
    return Result::Locked;
}
