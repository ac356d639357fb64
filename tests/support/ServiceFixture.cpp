/*
 * Runs the service as a child process and holds it for the life of the fixture. The constructor
 * sends the child's standard output into a pipe and its standard error into a log file in a
 * temporary folder, then waits up to ten seconds for the line that names the port. Once it
 * returns, the port is known and requests can be sent. logLines reads the log file afresh on each
 * call, and stop ends the child and collects its exit status.
 */
#include "ServiceFixture.h"

#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

QString logPath(const QTemporaryDir& dir) {
    return dir.filePath(QStringLiteral("service.log"));
}

// Reads the first line the service prints, within the deadline.
std::string readFirstLine(int fd, const QDeadlineTimer& deadline) {
    // On a timeout, an error or an early end of output the part read so far is returned, which the
    // constructor then shows in its error text.
    std::string line;
    char c = 0;
    while (!deadline.hasExpired()) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, int(deadline.remainingTime())) <= 0)
            break;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        line += c;
    }
    return line;
}

} // namespace

// posix_spawn rather than QProcess: ThreadSanitizer loses track of the test's own locks after
// QProcess starts a child, and reports races that are not there.
ServiceFixture::ServiceFixture(const QStringList& arguments) : tls_(arguments.contains(QStringLiteral("--tls-cert"))) {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for the service log");
    std::vector<std::string> words{RAVELMONT_SERVICE_PATH, "--port", "0"};
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    // These pointers lead into the strings in words, so words must stay unchanged until the spawn
    // is done.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps the child from inheriting the pipe's own descriptors; the copy made as
    // its standard output stays open. With the parent's write end closed after the spawn, a child
    // that dies early shows as end of file, not as a ten-second wait.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the demo service");
    const std::string log = logPath(dir_).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (error != 0) {
        ::close(out[0]);
        pid_ = -1;
        throw std::runtime_error("cannot start the demo service: " + std::string(std::strerror(error)));
    }
    // The first line on standard output names the port: "listening on 127.0.0.1:PORT".
    const QString line = QString::fromStdString(readFirstLine(out[0], QDeadlineTimer(10000)));
    ::close(out[0]);
    port_ = line.section(u':', -1).toInt();
    if (!line.startsWith(QStringLiteral("listening on ")) || port_ <= 0) {
        // The destructor does not run when the constructor throws, so the child has to be ended
        // here.
        stop();
        throw std::runtime_error("the demo service did not start: " + line.toStdString());
    }
}

ServiceFixture::~ServiceFixture() {
    stop();
}

void ServiceFixture::stop() {
    // A pid of 0 or -1 would make kill signal a whole group of processes or every process it may
    // reach.
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    // Give it ten seconds to stop cleanly, then make sure it is gone.
    for (int waited = 0; waited < 1000; ++waited) {
        // Collecting the status also keeps the child from staying as a zombie. Setting pid_ to -1
        // then makes a second stop do nothing.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

QString ServiceFixture::baseUrl() const {
    return (tls_ ? QStringLiteral("https://localhost:") : QStringLiteral("http://127.0.0.1:")) + QString::number(port_);
}

QStringList ServiceFixture::logLines() const {
    QFile log(logPath(dir_));
    // A log that cannot be opened reads as no lines.
    if (!log.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
}
