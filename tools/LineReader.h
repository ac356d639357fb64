#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <functional>

// How far ForEachLine read a file: all of it, and up to the end of its last whole line (what
// follows is a line cut off, by a kill or a power cut, before its LF).
struct LinesExtent {
    qint64 size = 0;
    qint64 wholeSize = 0;
};
// Reads a file from the descriptor's offset to its end, a piece at a time, and calls onLine with
// each line that ends in LF, without the LF (a CR before it stays); first is set for the file's
// first line. Memory stays within a piece and the longest line. False, with errno set, when a read
// fails.
bool ForEachLine(int fd, const std::function<void(QByteArrayView line, bool first)>& onLine, LinesExtent& lines);
// The same for a text file whose lines end with LF, CR LF or a lone CR: onLine gets each line
// without its end. A file with no line end at all is one line, given whole; otherwise what follows
// the last line end is a line cut off and is not given.
bool ForEachTextLine(int fd, const std::function<void(QByteArrayView line, bool first)>& onLine, LinesExtent& lines);
