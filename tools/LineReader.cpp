#include "LineReader.h"

#include <QByteArray>

#include <cerrno>
#include <unistd.h>

namespace {

// How much of a file is read at a time: large files are never held whole.
constexpr qsizetype chunkSize = 1 << 20;

// Reads the next piece of the file into chunk, going on after an interrupted read: its size, 0 at
// the end, -1 (errno set) when the read fails.
ssize_t readPiece(int fd, QByteArray& chunk) {
    for (;;) {
        const ssize_t got = ::read(fd, chunk.data(), size_t(chunk.size()));
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

} // namespace

bool ForEachLine(int fd, const std::function<void(QByteArrayView line, bool first)>& onLine, LinesExtent& lines) {
    lines = {};
    QByteArray pending; // the bytes read after the last LF
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    for (;;) {
        const ssize_t got = readPiece(fd, chunk);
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

bool ForEachTextLine(int fd, const std::function<void(QByteArrayView line, bool first)>& onLine, LinesExtent& lines) {
    lines = {};
    QByteArray pending;   // the bytes read after the last line end
    bool afterCr = false; // the last line ended with a CR: an LF right after it belongs to it
    bool first = true;
    QByteArray chunk(chunkSize, Qt::Uninitialized);
    const auto give = [&](QByteArrayView line) {
        onLine(line, first);
        first = false;
    };
    for (;;) {
        const ssize_t got = readPiece(fd, chunk);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        const QByteArrayView data(chunk.constData(), got);
        qsizetype begin = 0;
        for (qsizetype end = 0; end < data.size(); ++end) {
            const char c = data.at(end);
            if (c != '\r' && c != '\n')
                continue;
            if (c == '\n' && afterCr && end == begin && pending.isEmpty()) {
                afterCr = false;
            } else if (pending.isEmpty()) {
                give(data.sliced(begin, end - begin));
                afterCr = c == '\r';
            } else {
                pending += data.sliced(begin, end - begin);
                give(pending);
                pending.clear();
                afterCr = c == '\r';
            }
            begin = end + 1;
            lines.wholeSize = lines.size + end + 1;
        }
        if (begin < data.size())
            afterCr = false;
        pending += data.sliced(begin);
        lines.size += got;
    }
    // A file without any line end is one whole line; after a line end, what follows is cut off.
    if (!pending.isEmpty() && lines.wholeSize == 0)
        give(pending);
    return true;
}
