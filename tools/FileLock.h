#pragma once

#include <QString>

#include <utility>

// An advisory lock (flock) on a file, held from a successful tryLock() until the object is
// destroyed. The system drops it when the process ends, so a crash never leaves a stale lock.
// The file itself stays in place: removing it would let two processes lock two different files.
// The holder writes who it is into the file ("ravelmont-verify (PID 4242) on host since
// 2027-01-03 22:40:05"), so that a run that finds the lock held can name the holder.
class FileLock {
public:
    enum class Result { Locked, HeldElsewhere, Failed };

    explicit FileLock(QString path) : path_(std::move(path)) {}
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Creates the file when missing and takes the lock without waiting. A symbolic link or anything
    // but a regular file at the path fails. On Failed, error() says why.
    Result tryLock();
    const QString& error() const { return error_; }
    // After HeldElsewhere: who holds the lock, as the holder wrote it; empty when unknown.
    const QString& holder() const { return holder_; }
    // Who holds the lock at path, as its holder wrote it; empty when unknown.
    static QString HolderOf(const QString& path);

private:
    void writeHolder() const;

    QString path_;
    QString error_;
    QString holder_;
    int fd_ = -1;
};
