#include "FileIo.h"

#include "FdCloser.h"
#include "Formatting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

bool WriteAll(int fd, QByteArrayView bytes, qsizetype* written) {
    qsizetype done = 0;
    const auto result = [&](bool ok) {
        if (written)
            *written = done;
        return ok;
    };
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A pipe another program made non-blocking is full: wait until its reader takes more.
            pollfd out{fd, POLLOUT, 0};
            if (::poll(&out, 1, -1) < 0 && errno != EINTR)
                return result(false);
            continue;
        }
        if (n < 0)
            return result(false);
        if (n == 0) { // no progress and no error: the device takes nothing more
            errno = ENOSPC;
            return result(false);
        }
        done += n;
    }
    return result(true);
}

bool ReadExactly(int fd, char* buffer, qsizetype size) {
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, buffer + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) { // the file ended early
            // Zero tells a caller that the data ran out, as opposed to a read error, which leaves
            // its own errno.
            errno = 0;
            return false;
        }
        done += n;
    }
    return true;
}

namespace {

QString sizeText(qint64 bytes) {
    constexpr qint64 GiB = qint64(1) << 30;
    constexpr qint64 MiB = qint64(1) << 20;
    if (bytes % GiB == 0)
        return QStringLiteral("%1 GiB").arg(bytes / GiB);
    if (bytes % MiB == 0)
        return QStringLiteral("%1 MiB").arg(bytes / MiB);
    return CountOf(bytes, u"byte", u"bytes");
}

std::optional<QByteArray> failed(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return std::nullopt;
}

} // namespace

QString ErrnoText(int error) {
    char buffer[256];
    // The GNU strerror_r: thread-safe, and it returns the message (not always in buffer).
    return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

bool MakeFolderPath(const QString& path, QString* reason) {
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    QString made;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        made += QLatin1Char('/') + part;
        struct stat info {};
        if (::stat(QFile::encodeName(made).constData(), &info) == 0) {
            if (S_ISDIR(info.st_mode))
                continue;
            *reason = QStringLiteral("%1 is not a folder").arg(made);
            return false;
        }
        if (::mkdir(QFile::encodeName(made).constData(), 0777) != 0 && errno != EEXIST) {
            *reason = made == absolute ? ErrnoText(errno) : QStringLiteral("%1: %2").arg(made, ErrnoText(errno));
            return false;
        }
    }
    return true;
}

// Best effort: a folder that cannot be opened or synced is passed over silently.
void SyncFolder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool MakePrivateFolder(const QString& path) {
    QStringList missing;
    struct stat info {};
    for (QString folder = QDir::cleanPath(QDir(path).absolutePath());
         ::stat(QFile::encodeName(folder).constData(), &info) != 0; folder = QFileInfo(folder).path()) {
        if (errno != ENOENT)
            return false;
        missing.prepend(folder);
    }
    for (const QString& folder : std::as_const(missing)) {
        const QByteArray name = QFile::encodeName(folder);
        if (::mkdir(name.constData(), S_IRWXU) != 0) {
            if (errno == EEXIST) // made meanwhile by another program
                continue;
            return false;
        }
        // The umask may have taken bits away that the folder needs.
        if (::chmod(name.constData(), S_IRWXU) != 0)
            return false;
    }
    if (!S_ISDIR(info.st_mode) && missing.isEmpty()) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// Returns a descriptor the caller must close, with info filled in, or -1. Here error must not be
// null, as it is written without a check. The type is checked on the open descriptor, so the file
// examined is the one that will be used.
int OpenRegularFile(const QString& path, int flags, struct stat& info, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int openErrno = errno;
        *error = openErrno == ELOOP ? QStringLiteral("it is a symbolic link") : ErrnoText(openErrno);
        errno = openErrno; // the caller may act on it (a missing file, too many open files)
        return -1;
    }
    const bool statted = ::fstat(fd, &info) == 0;
    if (statted && S_ISREG(info.st_mode))
        return fd;
    *error = statted ? QStringLiteral("it is not a regular file") : ErrnoText(errno);
    ::close(fd);
    // Callers look at errno after a -1; zero keeps them from mistaking a leftover value for a
    // failed open.
    errno = 0; // the open itself did not fail
    return -1;
}

std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxSize, QString* error) {
    // O_NONBLOCK: opening a named pipe must not wait for a writer; it is refused just below.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return failed(error, ErrnoText(errno));
    const FdCloser closer(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return failed(error, ErrnoText(errno));
    if (S_ISDIR(info.st_mode))
        return failed(error, QStringLiteral("it is a folder"));
    if (!S_ISREG(info.st_mode))
        return failed(error, QStringLiteral("it is not a regular file (a named pipe, a device or a socket)"));
    return ReadOpenFile(fd, info.st_size, maxSize, error);
}

// Reads from the descriptor's current position and leaves closing it to the caller. The given size
// is only a first guess for the buffer; the end of the file decides the length.
std::optional<QByteArray> ReadOpenFile(int fd, qint64 size, qint64 maxSize, QString* error) {
    const QString tooLarge =
        QStringLiteral("it is larger than %1, the most the program can hold").arg(sizeText(maxSize));
    if (size > maxSize)
        return failed(error, tooLarge);
    // Read to the end even when the file grew since it was measured, but never past the limit.
    QByteArray bytes(qsizetype(size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        // The buffer starts one byte larger than the measured size, so an unchanged file reaches
        // its end without growing it. A full buffer means more data than expected: from 101 bytes
        // it grows to 4298, capped at maxSize + 1, where the extra byte proves the file too large.
        if (done == bytes.size()) {
            if (done > maxSize)
                return failed(error, tooLarge);
            bytes.resize(qsizetype(std::min<qint64>(maxSize + 1, qint64(done) * 2 + 4096)));
        }
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(error, ErrnoText(errno));
        if (n == 0)
            break;
        done += n;
    }
    if (done > maxSize)
        return failed(error, tooLarge);
    bytes.truncate(done);
    return bytes;
}
