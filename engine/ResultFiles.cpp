#include "ResultFiles.h"

#include "AppendUtf8ToFile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr int resultFileCount = 4;
} // namespace

void ResultFiles::reserveDescriptors() {
    while (reserve_.size() < resultFileCount) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        reserve_.push_back(fd);
    }
}

void ResultFiles::start(const QString& name, bool keep) {
    OpenFile& file = files_[name];
    if (file.fd >= 0)
        ::close(file.fd);
    file = {};
    if (!keep)
        QFile::remove(path(name));
}

bool ResultFiles::isEmpty(const QString& name) const {
    const QFileInfo info(path(name));
    return !info.isFile() || info.size() == 0;
}

bool ResultFiles::append(const QString& name, const QString& text, QString* reason) {
    OpenFile& file = files_[name];
    struct stat atName {};
    const bool same = file.fd >= 0 && ::lstat(QFile::encodeName(path(name)).constData(), &atName) == 0 &&
                      atName.st_dev == file.device && atName.st_ino == file.inode;
    if (!same && !reopen(name, file, reason))
        return false;
    return AppendWhole(file.fd, text.toUtf8(), reason);
}

bool ResultFiles::reopen(const QString& name, OpenFile& file, QString* reason) {
    // Closed first: at the open-file limit, this descriptor is the one the new open takes.
    if (file.fd >= 0)
        ::close(file.fd);
    file = {};
    struct stat info {};
    int fd = OpenResultFile(path(name), info, reason);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && !reserve_.empty()) {
        ::close(reserve_.back());
        reserve_.pop_back();
        fd = OpenResultFile(path(name), info, reason);
    }
    if (fd < 0)
        return false;
    file = {fd, info.st_dev, info.st_ino};
    return true;
}

void ResultFiles::closeAll() {
    for (auto& [name, file] : files_)
        if (file.fd >= 0)
            ::close(file.fd);
    files_.clear();
    for (int fd : reserve_)
        ::close(fd);
    reserve_.clear();
}
