#include "LatestResults.h"

#include "AtomicFile.h"
#include "FdCloser.h"
#include "FileIo.h"
#include "LineIdentity.h"
#include "LineReader.h"
#include "ResumeRecord.h"
#include "TextFile.h"

#include <QHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The list line a line of the file answers, if it is a result line.
std::optional<quint64> identityOf(QByteArrayView line) {
    if (line.endsWith('\r'))
        line.chop(1);
    return ResultLineIdentity(line.isValidUtf8() ? QString::fromUtf8(line) : DecodeWindows1252(line));
}

} // namespace

bool KeepLatestResults(const QString& path, const QStringList& listLines, QString* reason) {
    QHash<quint64, int> copies;
    for (const QString& line : listLines)
        ++copies[LineIdentity(line)];
    struct stat info {};
    const int fd = OpenRegularFile(path, O_RDONLY, info, reason);
    if (fd < 0)
        return errno == ENOENT; // nothing to keep
    const FdCloser closer(fd);
    // First the result lines per list line, then the last of them are kept.
    QHash<quint64, int> results;
    LinesExtent extent;
    const auto count = [&](QByteArrayView line, bool) {
        if (const std::optional<quint64> identity = identityOf(line); identity && copies.contains(*identity))
            ++results[*identity];
    };
    if (!ForEachLine(fd, count, extent) || ::lseek(fd, 0, SEEK_SET) != 0) {
        *reason = ErrnoText(errno);
        return false;
    }
    QHash<quint64, int> older; // per list line, its result lines still to drop
    for (auto it = results.cbegin(); it != results.cend(); ++it)
        if (const int surplus = it.value() - copies.value(it.key()); surplus > 0)
            older.insert(it.key(), surplus);
    if (older.isEmpty())
        return true;
    QByteArray kept;
    kept.reserve(extent.size);
    const auto keep = [&](QByteArrayView line, bool) {
        if (const std::optional<quint64> identity = identityOf(line)) {
            const auto drop = older.find(*identity);
            if (drop != older.end() && *drop > 0) {
                --*drop;
                return;
            }
        }
        kept.append(line).append('\n');
    };
    if (!ForEachLine(fd, keep, extent)) {
        *reason = ErrnoText(errno);
        return false;
    }
    return WriteFileAtomically(path, kept, reason);
}
