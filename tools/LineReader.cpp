#include "LineReader.h"

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace {

// How much of a file is read at a time: large files are never held whole.
constexpr qsizetype chunkSize = 1 << 20;

} // namespace

bool ForEachLine(int fd, const std::function<void(QByteArrayView line, bool first)>& onLine, LinesExtent& lines) {
    lines = {};
    QByteArray pending; // the bytes read after the last LF
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        const QByteArrayView data(chunk.constData(), got);
        qsizetype begin = 0;
        for (qsizetype end = data.indexOf('\n'); end >= 0; begin = end + 1, end = data.indexOf('\n', begin)) {
            const bool first = lines.wholeSize == 0;
            if (pending.isEmpty()) {
                onLine(data.sliced(begin, end - begin), first);
            } else {
                pending += data.sliced(begin, end - begin);
                onLine(pending, first);
                pending.clear();
            }
            lines.wholeSize = lines.size + end + 1;
        }
        pending += data.sliced(begin);
        lines.size += got;
    }
}
