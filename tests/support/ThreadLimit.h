#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <unistd.h>

// Makes the system refuse this process any further thread, as a full process table or a
// container's task limit would: the process moves into a task-count control group of its own
// whose limit is one task, so no thread can start while the main thread lives. Root is not
// exempt from that limit, unlike RLIMIT_NPROC.
// Lifted, and the group removed, when the object goes.
class ThreadLimit {
public:
    ThreadLimit() : group_(QStringLiteral("/sys/fs/cgroup/pids/ravelmont-test-%1").arg(::getpid())) {}
    ~ThreadLimit() {
        if (!applied_)
            return;
        write(QStringLiteral("/sys/fs/cgroup/pids/cgroup.procs"), QByteArray::number(::getpid()));
        QDir().rmdir(group_);
    }
    ThreadLimit(const ThreadLimit&) = delete;
    ThreadLimit& operator=(const ThreadLimit&) = delete;

    // False when this system gives no such group (not root, no task-count controller).
    bool apply() {
        if (!QDir().mkpath(group_))
            return false;
        applied_ = write(group_ + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid()));
        return applied_ && write(group_ + QStringLiteral("/pids.max"), "1");
    }

private:
    static bool write(const QString& path, const QByteArray& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
    }

    QString group_;
    bool applied_ = false;
};
