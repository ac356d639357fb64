#pragma once

#include <QByteArrayView>
#include <QString>

// Replaces a file's contents in one step: the bytes go to a new file beside it, which is written,
// synced to the disk and closed, each step checked, and then renamed over the old one, keeping
// its permissions. A symbolic link stays and the file it points to is replaced. Anything but a
// regular file at the path is refused. On failure the old file is as it was, the new one is
// removed, and error is set to a short reason.
bool WriteFileAtomically(const QString& path, QByteArrayView bytes, QString* error);
// Removes the temporary files that WriteFileAtomically(path) left beside the file when its process
// was killed mid-write; those of a process still running stay.
void RemoveLeftTemporaries(const QString& path);
