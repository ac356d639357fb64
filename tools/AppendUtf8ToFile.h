#pragma once

#include <QByteArrayView>
#include <QString>

struct stat;

// Appends text as UTF-8 (no byte-order mark) at the end of the file, creating it when missing; a
// symbolic link or anything but a regular file at the name is a failure.
// The text arrives whole or not at all: when a write fails part-way (a full disk), the file is cut
// back to where the text began. Never throws. On failure returns false and, when error is given,
// sets it to a short reason.
bool AppendUtf8ToFile(const QString& fileName, const QString& text, QString* error = nullptr);
// Opens a result file for appending, creating it when missing, as OpenRegularFile does.
int OpenResultFile(const QString& fileName, struct stat& info, QString* error);
// Appends bytes to an open file whole or not at all, as AppendUtf8ToFile does.
bool AppendWhole(int fd, QByteArrayView bytes, QString* error);
