#include "OutputStream.h"

#include "FileIo.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

OutputStream::OutputStream(int fd, QString name) : fd_(fd), terminal_(::isatty(fd) == 1), name_(std::move(name)) {}

OutputStream::~OutputStream() {
    if (owned_)
        ::close(fd_);
}

std::unique_ptr<OutputStream> OutputStream::openLog(const QString& path, QString* error) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Opening a named pipe for writing without blocking fails this way while no program reads it.
        *error = errno == ENXIO ? QStringLiteral("it is a named pipe that no program reads") : ErrnoText(errno);
        return nullptr;
    }
    auto stream = std::make_unique<OutputStream>(fd, path);
    stream->owned_ = true;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *error = ErrnoText(errno);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !stream->terminal_) {
        *error = QStringLiteral("it is not a regular file, a terminal or a pipe");
        return nullptr;
    }
    // A reader that is slow only slows the log down, as for any program writing to a pipe.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return stream;
}

void OutputStream::write(QByteArrayView bytes) {
    if (!failure_.isEmpty())
        return; // a stream that lost a write loses the rest too, rather than leaving holes
    if (!WriteAll(fd_, bytes))
        failure_ = ErrnoText(errno);
}

void OutputStream::writeText(const QString& text) {
    if (!terminal_) {
        write(text.toUtf8());
        return;
    }
    QString shown = text;
    for (QChar& c : shown)
        if (c.unicode() >= 0x80 && c.unicode() <= 0x9f)
            c = QLatin1Char(' ');
    write(shown.toUtf8());
}
