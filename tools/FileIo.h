#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

struct stat;

// Writes all bytes to the descriptor, going on after interrupted and partial writes and waiting
// while a non-blocking one is full. False, with errno telling why, when a write fails; written
// (when given) counts the bytes that went out.
bool WriteAll(int fd, QByteArrayView bytes, qsizetype* written = nullptr);
// Reads exactly size bytes, going on after interrupted and partial reads. False when a read fails
// (errno tells why) or the file ends first (errno 0).
bool ReadExactly(int fd, char* buffer, qsizetype size);
// The system's text for an errno value ("No space left on device"); safe on any thread.
QString ErrnoText(int error);
// Makes a folder and the folders above it that are missing (as mkdir -p). False, with reason set
// to the system's text (after the folder above it that could not be made, if that one failed).
bool MakeFolderPath(const QString& path, QString* reason);
// Makes the names in a folder durable (after a rename or a link); a file system that cannot sync
// a folder is left as it is.
void SyncFolder(const QString& folder);
// Makes a folder and the missing ones above it, each with mode 0700 whatever the umask: they hold
// the user's settings or keys. Folders already there are left as they are. False, with errno
// telling why, when one cannot be made.
bool MakePrivateFolder(const QString& path);
// Opens a file that must be a regular file, never through a symbolic link at its name: O_NOFOLLOW,
// O_NONBLOCK (a named pipe in its place must not hold the caller) and O_CLOEXEC are added to flags,
// and a file that O_CREAT makes gets mode 0666 less the umask. Returns the descriptor with its
// status in info, or -1 with error set to a short reason ("it is a symbolic link", "it is not a
// regular file" or the system's text); errno is the open's when the open itself failed, else 0.
int OpenRegularFile(const QString& path, int flags, struct stat& info, QString* error);
// Reads a whole regular file. It is opened without blocking, so that a named pipe or a device in
// its place never holds the caller; anything but a regular file, and a file larger than maxSize
// bytes, is refused. On failure returns nothing and sets error to a short reason.
std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxSize, QString* error);
// Reads an open regular file of size bytes (as fstat measured it) to its end, refusing more than
// maxSize bytes, as ReadRegularFile does.
std::optional<QByteArray> ReadOpenFile(int fd, qint64 size, qint64 maxSize, QString* error);
