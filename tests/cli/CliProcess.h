#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Where the child's standard streams go, when not to the defaults: standard input from /dev/null,
// standard output and error caught in files.
struct CliIo {
    bool errorOnTerminal = false; // standard error on a terminal of its own
    int terminalColumns = 0;      // the terminal's width; 0: the system's default (none)
    // Descriptors the child gets as its standard input, output or error; -1: the default. The
    // caller keeps (and closes) its own.
    int input = -1;
    int output = -1;
    int error = -1;
    // Programs the child is started through, each with its arguments, before the program's own
    // path (for example prlimit, setpriv, or bash -c SCRIPT, which gets the program as $0).
    QStringList launcher = {};
};

// ravelmont-verify as a child process. The environment is the test's own without
// RAVELMONT_API_KEY, the proxy variables and the trust variables (SSL_CERT_FILE, SSL_CERT_DIR,
// CURL_CA_BUNDLE), plus what the test gives; a variable given a null QString is left out.
// posix_spawn rather than QProcess, for the same reason as the service fixture (ThreadSanitizer).
class CliProcess {
public:
    explicit CliProcess(const QStringList& arguments, const QMap<QString, QString>& environment = {},
                        const CliIo& io = {});
    ~CliProcess(); // a process still running is killed
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    int pid() const { return pid_; }
    void signal(int number) const;
    // The exit status; -1 when the process did not end within the time (it is then killed) or
    // ended by a signal.
    int wait(int timeoutMs = 300000);
    // Whether the process has not ended yet.
    bool running();
    QString out() const;
    QString err() const; // with errorOnTerminal: what reached the terminal
    // The arguments as the system shows them to every user (ps, /proc/PID/cmdline).
    QByteArray commandLineSeenByOthers() const;

private:
    void readTerminal();
    bool reap(int options);

    QTemporaryDir dir_;
    int pid_ = -1;
    int status_ = 0;    // the wait status once reaped
    int terminal_ = -1; // the terminal's master side
    QByteArray terminalOutput_;
};

struct CliRun {
    int status;
    QString out;
    QString err;
};
// Runs the program to its end.
CliRun RunCli(const QStringList& arguments, const QMap<QString, QString>& environment = {});
