#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// ravelmont-verify as a child process, its standard output and error caught in files (or its
// standard error on a terminal of its own). The environment is the test's own without
// RAVELMONT_API_KEY, plus what the test gives.
// posix_spawn rather than QProcess, for the same reason as the service fixture (ThreadSanitizer).
class CliProcess {
public:
    explicit CliProcess(const QStringList& arguments, const QMap<QString, QString>& environment = {},
                        bool errorOnTerminal = false);
    ~CliProcess(); // a process still running is killed
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    int pid() const { return pid_; }
    void signal(int number) const;
    // The exit status; -1 when the process did not end within the time (it is then killed) or
    // ended by a signal.
    int wait(int timeoutMs = 300000);
    QString out() const;
    QString err() const; // with errorOnTerminal: what reached the terminal
    // The arguments as the system shows them to every user (ps, /proc/PID/cmdline).
    QByteArray commandLineSeenByOthers() const;

private:
    void readTerminal();

    QTemporaryDir dir_;
    int pid_ = -1;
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
