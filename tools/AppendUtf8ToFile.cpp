#include "UsefulTools.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace {

bool Fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

bool FailWithErrno(QString* error) {
    char buffer[256];
    // The GNU strerror_r: thread-safe, and it returns the message (not always in buffer).
    return Fail(error, QString::fromLocal8Bit(strerror_r(errno, buffer, sizeof buffer)));
}

} // namespace

bool AppendUtf8ToFile(const QString& fileName, const QString& text, QString* error) {
    try {
        const QByteArray bytes = text.toUtf8();
        // O_APPEND puts every write at the end of the file as it stands, whoever else writes to it;
        // no lock is taken, so other programs may read or write the file meanwhile.
        const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0)
            return FailWithErrno(error);
        if (!WriteAll(fd, bytes)) {
            const int writeErrno = errno;
            ::close(fd);
            errno = writeErrno;
            return FailWithErrno(error);
        }
        if (::close(fd) != 0)
            return FailWithErrno(error);
        return true;
    } catch (const std::bad_alloc&) {
        return Fail(error, QStringLiteral("out of memory"));
    }
}
