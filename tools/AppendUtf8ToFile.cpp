#include "UsefulTools.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

} // namespace

int OpenResultFile(const QString& fileName, QString* error) {
    // O_APPEND puts every write at the end of the file as it stands, whoever else writes to it; no
    // lock is taken, so other programs may read or write the file meanwhile. O_NOFOLLOW: a link
    // planted at the file's name must not send the lines elsewhere; O_NONBLOCK: a named pipe must
    // not hold the caller.
    const int fd = ::open(QFile::encodeName(fileName).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int openErrno = errno;
        Fail(error, openErrno == ELOOP ? QStringLiteral("it is a symbolic link") : ErrnoText(openErrno));
        errno = openErrno; // the caller may act on it (too many open files)
        return -1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Fail(error, S_ISREG(info.st_mode) ? ErrnoText(errno) : QStringLiteral("it is not a regular file"));
        ::close(fd);
        return -1;
    }
    return fd;
}

bool AppendWhole(int fd, QByteArrayView bytes, QString* error) {
    qsizetype written = 0;
    if (WriteAll(fd, bytes, &written))
        return true;
    const int writeErrno = errno;
    // Half a line would glue the next one to it: cut the file back to where this text began (the
    // descriptor's offset is at the end of what this write put there).
    bool undone = true;
    if (written > 0) {
        const off_t end = ::lseek(fd, 0, SEEK_CUR);
        undone = end >= written && ::ftruncate(fd, end - written) == 0;
    }
    QString reason = ErrnoText(writeErrno);
    if (!undone)
        reason += QStringLiteral("; the part already written could not be removed");
    return Fail(error, reason);
}

bool AppendUtf8ToFile(const QString& fileName, const QString& text, QString* error) {
    try {
        const QByteArray bytes = text.toUtf8();
        const int fd = OpenResultFile(fileName, error);
        if (fd < 0)
            return false;
        if (!AppendWhole(fd, bytes, error)) {
            ::close(fd);
            return false;
        }
        if (::close(fd) != 0)
            return Fail(error, ErrnoText(errno));
        return true;
    } catch (const std::bad_alloc&) {
        return Fail(error, QStringLiteral("out of memory"));
    }
}
