#include "AppendUtf8ToFile.h"

#include "FileIo.h"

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

int OpenResultFile(const QString& fileName, struct stat& info, QString* error) {
    // O_APPEND puts every write at the end of the file as it stands, whoever else writes to it; no
    // lock is taken, so other programs may read or write the file meanwhile. A link planted at the
    // file's name must not send the lines elsewhere.
    return OpenRegularFile(fileName, O_WRONLY | O_CREAT | O_APPEND, info, error);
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
        struct stat info {};
        QString reason;
        const int fd = OpenResultFile(fileName, info, &reason);
        if (fd < 0)
            return Fail(error, reason);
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
