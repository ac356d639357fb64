#include "ResultFileTails.h"

#include "FdCloser.h"
#include "FileIo.h"
#include "Formatting.h"
#include "WorkerTexts.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the last line end of a file ends, found from its end: 0 when it has none; -1, with errno
// set, when a read fails.
qint64 wholeSize(int fd, qint64 size) {
    char buffer[65536];
    for (qint64 end = size; end > 0;) {
        const qint64 begin = std::max<qint64>(0, end - qint64(sizeof buffer));
        const ssize_t got = ::pread(fd, buffer, size_t(end - begin), begin);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            errno = EIO; // the file was cut shorter meanwhile
        if (got <= 0)
            return -1;
        for (qint64 at = got; at > 0; --at)
            if (buffer[at - 1] == '\n' || buffer[at - 1] == '\r')
                return begin + at;
        end = begin;
    }
    return 0;
}

} // namespace

ResultFileTails::ResultFileTails(const QString& folder) {
    const QDir dir(folder);
    for (const QString& name : ResultFileNames) {
        const QString path = dir.filePath(name);
        struct stat info {};
        QString reason;
        const int fd = OpenRegularFile(path, O_RDONLY, info, &reason);
        if (fd < 0 && errno == ENOENT)
            continue;
        if (fd < 0)
            throw std::runtime_error(
                QStringLiteral("Cannot read the result file \"%1\" to resume: %2.").arg(path, reason).toStdString());
        const FdCloser closer(fd);
        const qint64 whole = wholeSize(fd, qint64(info.st_size));
        if (whole < 0)
            throw std::runtime_error(QStringLiteral("Cannot read the result file \"%1\" to resume: %2.")
                                         .arg(path, ErrnoText(errno))
                                         .toStdString());
        if (whole < qint64(info.st_size))
            tails_.append({path, qint64(info.st_size), whole});
    }
}

QStringList ResultFileTails::cut() const {
    QStringList notes;
    for (const Tail& tail : tails_) {
        if (tail.wholeSize == 0) {
            notes << QStringLiteral("%1 has no line end: it is kept whole as one line").arg(tail.path);
            continue;
        }
        struct stat info {};
        QString reason;
        const int fd = OpenRegularFile(tail.path, O_WRONLY, info, &reason);
        if (fd < 0)
            continue;
        const FdCloser closer(fd);
        if (info.st_size == tail.size && ::ftruncate(fd, tail.wholeSize) == 0)
            notes << QStringLiteral("Removed an unfinished last line (%1) from %2")
                         .arg(CountOf(tail.size - tail.wholeSize, u"byte", u"bytes"), tail.path);
    }
    return notes;
}
