#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The largest list file the program reads: its lines take about twice its size in memory.
inline constexpr qint64 MaxTextFileSize = qint64(1) << 30;

// Reads a whole text file, decoded by its byte-order mark (UTF-8, UTF-16 LE or BE); without a
// mark, valid UTF-8 is read as UTF-8 and anything else as Windows-1252. Lines end at CR LF, LF or
// CR; a final line break adds no empty line. Throws std::runtime_error with a message naming the
// file when it cannot be opened or read, is not a regular file (a folder, a named pipe, a
// device), is larger than MaxTextFileSize, or cannot be decoded (bad UTF-8 after the UTF-8 mark,
// an odd number of bytes after a UTF-16 mark).
QStringList ReadTextFileLines(const QString& path);
// Bytes as Windows-1252; never fails (the five unassigned bytes become the C1 controls of the same value).
QString DecodeWindows1252(QByteArrayView bytes);
// The same decoding and line splitting for data in memory; throws std::runtime_error when the
// data cannot be decoded.
QStringList DecodeTextLines(const QByteArray& bytes);
