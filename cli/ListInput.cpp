#include "ListInput.h"

#include "CommandLine.h"
#include "UsefulTools.h"

#include <QFile>

#include <cerrno>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void cannotReadStandardInput(const QString& reason) {
    throw std::runtime_error(
        QStringLiteral("Cannot read the list from standard input: %1.").arg(reason).toUtf8().toStdString());
}

QByteArray readStandardInput(const std::function<void()>& pump) {
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, 50);
        if (ready < 0 && errno != EINTR)
            cannotReadStandardInput(ErrnoText(errno));
        if (ready <= 0) {
            pump();
            continue;
        }
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            cannotReadStandardInput(ErrnoText(errno));
        if (n == 0)
            return bytes;
        if (bytes.size() + n > MaxTextFileSize)
            cannotReadStandardInput(QStringLiteral("it holds more than 1 GiB, the most the program can hold"));
        bytes.append(buffer, n);
    }
}

// A list that is a pipe or a device: say how such a list is read.
QString pipeHint(const QString& name) {
    struct stat info {};
    if (::stat(QFile::encodeName(name).constData(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return QStringLiteral(" To read a list from a pipe, give - as its name and the pipe as standard input.");
    return QString();
}

} // namespace

QStringList ReadLists(const QStringList& names, const std::function<void()>& pump) {
    QStringList lines;
    for (const QString& name : names) {
        if (name != StandardInputName) {
            try {
                lines += ReadTextFileLines(name);
            } catch (const std::runtime_error& e) {
                throw std::runtime_error(e.what() + pipeHint(name).toStdString());
            }
            continue;
        }
        const QByteArray bytes = readStandardInput(pump);
        try {
            lines += DecodeTextLines(bytes);
        } catch (const std::runtime_error& e) {
            cannotReadStandardInput(QString::fromUtf8(e.what()));
        }
    }
    return lines;
}
