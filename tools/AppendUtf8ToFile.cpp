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
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, size_t(left));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                const int writeErrno = errno;
                ::close(fd);
                errno = writeErrno;
                return FailWithErrno(error);
            }
            data += written;
            left -= written;
        }
        if (::close(fd) != 0)
            return FailWithErrno(error);
        return true;
    } catch (const std::bad_alloc&) {
        return Fail(error, QStringLiteral("out of memory"));
    }
}
