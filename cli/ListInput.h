#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// The address lists of a run, joined in their order. A list named on the command line may be
// anything a shell hands over: a regular file, a named pipe, /dev/stdin or a process
// substitution's /dev/fd/N, a terminal; the name "-" is standard input. Each is opened once and
// read once as it comes, decoded like Import (UTF-8, UTF-16 with a byte-order mark, or
// Windows-1252) and bounded at 1 GiB. A pipe is waited for as long as it stays silent: call it
// beside the thread that hears the stop signals (RunBeside). A folder or a device is refused, and so
// is a compressed or binary file, with what it looks like (the window's Import keeps its own rule:
// regular files only). Throws std::runtime_error with a message naming the list.
QStringList ReadLists(const QStringList& names);

// What the bytes of a list look like when they are no text: "a gzip file: decompress it first,
// for example with zcat FILE | ravelmont-verify -", "a PNG image, not a text list"; empty for
// text. file: how the advice names the list (FILE for standard input).
QString NotATextList(QByteArrayView bytes, const QString& file);
