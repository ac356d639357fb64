#include "CliProcess.h"

#include <QFile>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

QString readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

namespace {

// Variables that would send the child's requests elsewhere, or trust other certificates, unless a
// test sets them.
bool leftOut(const std::string& name) {
    static const char* const names[] = {"RAVELMONT_API_KEY", "http_proxy",   "https_proxy",   "HTTPS_PROXY",
                                        "all_proxy",         "ALL_PROXY",    "no_proxy",      "NO_PROXY",
                                        "SSL_CERT_FILE",     "SSL_CERT_DIR", "CURL_CA_BUNDLE"};
    for (const char* left : names)
        if (name == left)
            return true;
    return false;
}

} // namespace

CliProcess::CliProcess(const QStringList& arguments, const QMap<QString, QString>& environment, const CliIo& io) {
    if (!dir_.isValid())
        throw std::runtime_error("no temporary folder for the program's output");
    std::vector<std::string> words;
    for (const QString& word : io.launcher)
        words.push_back(word.toStdString());
    words.push_back(RAVELMONT_VERIFY_PATH);
    for (const QString& argument : arguments)
        words.push_back(argument.toStdString());
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string text(*variable);
        const std::string name = text.substr(0, text.find('='));
        if (!leftOut(name) && !environment.contains(QString::fromStdString(name)))
            variables.push_back(text);
    }
    for (auto it = environment.begin(); it != environment.end(); ++it)
        if (!it.value().isNull())
            variables.push_back(QString(it.key() + QLatin1Char('=') + it.value()).toStdString());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    const std::string out = dir_.filePath(QStringLiteral("out")).toStdString();
    const std::string err = dir_.filePath(QStringLiteral("err")).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (io.input >= 0)
        posix_spawn_file_actions_adddup2(&actions, io.input, STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (io.output >= 0)
        posix_spawn_file_actions_adddup2(&actions, io.output, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string terminalName;
    if (io.error >= 0) {
        posix_spawn_file_actions_adddup2(&actions, io.error, STDERR_FILENO);
    } else if (io.errorOnTerminal) {
        terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0)
            throw std::runtime_error("no terminal for the program's standard error");
        terminalName = ::ptsname(terminal_);
        if (io.terminalColumns > 0) {
            const winsize size{.ws_row = 24, .ws_col = static_cast<unsigned short>(io.terminalColumns)};
            ::ioctl(terminal_, TIOCSWINSZ, &size);
        }
        ::fcntl(terminal_, F_SETFL, ::fcntl(terminal_, F_GETFL) | O_NONBLOCK);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, terminalName.c_str(), O_WRONLY | O_NOCTTY, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    const int error = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start ravelmont-verify: " + std::string(std::strerror(error)));
    }
}

CliProcess::~CliProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0)
        ::close(terminal_);
}

// The terminal holds little: it is read while the program runs, so that the program never waits on it.
void CliProcess::readTerminal() {
    if (terminal_ < 0)
        return;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(terminal_, buffer, sizeof buffer)) > 0)
        terminalOutput_.append(buffer, n);
}

void CliProcess::signal(int number) const {
    if (pid_ > 0)
        ::kill(pid_, number);
}

bool CliProcess::reap(int options) {
    if (pid_ > 0 && ::waitpid(pid_, &status_, options) == pid_) {
        readTerminal();
        pid_ = -1;
        return true;
    }
    return false;
}

bool CliProcess::running() {
    readTerminal();
    reap(WNOHANG);
    return pid_ > 0;
}

int CliProcess::wait(int timeoutMs) {
    for (int waited = 0; pid_ > 0 && waited <= timeoutMs; waited += 10) {
        readTerminal();
        if (reap(WNOHANG))
            break;
        ::usleep(10000);
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        reap(0);
        return -1;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

QString CliProcess::out() const {
    return readAll(dir_.filePath(QStringLiteral("out")));
}

QString CliProcess::err() const {
    if (terminal_ >= 0)
        return QString::fromUtf8(terminalOutput_);
    return readAll(dir_.filePath(QStringLiteral("err")));
}

QByteArray CliProcess::commandLineSeenByOthers() const {
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid_));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

CliRun RunCli(const QStringList& arguments, const QMap<QString, QString>& environment) {
    CliProcess process(arguments, environment);
    const int status = process.wait();
    return {status, process.out(), process.err()};
}
