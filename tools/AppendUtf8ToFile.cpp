#include "UsefulTools.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

bool Fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool AppendUtf8ToFile(const QString& fileName, const QString& text, QString* error) {
    try {
        const QByteArray bytes = text.toUtf8();
        // O_APPEND puts every write at the end of the file as it stands, whoever else writes to it;
        // no lock is taken, so other programs may read or write the file meanwhile.
        const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0)
            return Fail(error, ErrnoText(errno));
        qsizetype written = 0;
        if (!WriteAll(fd, bytes, &written)) {
            const int writeErrno = errno;
            // Half a line would glue the next one to it: cut the file back to where this text
            // began (the descriptor's offset is at the end of what this write put there).
            bool undone = true;
            if (written > 0) {
                const off_t end = ::lseek(fd, 0, SEEK_CUR);
                undone = end >= written && ::ftruncate(fd, end - written) == 0;
            }
            ::close(fd);
            QString reason = ErrnoText(writeErrno);
            if (!undone)
                reason += QStringLiteral("; the part already written could not be removed");
            return Fail(error, reason);
        }
        if (::close(fd) != 0)
            return Fail(error, ErrnoText(errno));
        return true;
    } catch (const std::bad_alloc&) {
        return Fail(error, QStringLiteral("out of memory"));
    }
}
