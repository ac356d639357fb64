#pragma once

#include "CommandLine.h"
#include "ConsoleRun.h"
#include "Parameters.h"
#include "RunReport.h"

#include <QElapsedTimer>
#include <QFile>
#include <memory>
#include <optional>

// One invocation of the command-line verifier: the window's run engine on a console, set up
// from the settings file and the command line.
class Verifier {
public:
    // The exit statuses.
    enum Status { Completed = 0, Stopped = 1, BadUsage = 2, ServiceFailed = 3, FileFailed = 4 };

    explicit Verifier(CommandLine options);
    ~Verifier();
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    Status run();

private:
    bool openLog();
    bool loadSettings();
    void applyCommandLine();
    // Pumps the console's events while the quota request waits.
    std::optional<int> requestQuota();
    bool takeApiKey();
    std::optional<QStringList> readLists();
    bool resultFolderWritable();
    Status noUrl();
    Status showQuota();
    Status verify(const QStringList& lines);
    void stop();
    [[noreturn]] void abort();
    RunSummary summary(Status status) const;
    void report(const RunSummary& summary);

    void statusLine(const QString& line);
    // A note for the user on standard error; left out with --quiet.
    void say(const QString& text);
    // An error on standard error, always.
    void fail(const QString& text);

    CommandLine options_;
    std::unique_ptr<ProgressLine> progress_;
    ConsoleRun console_;
    Parameters parameters_;
    QFile log_;
    int addresses_ = 0;
    QElapsedTimer clock_;
    bool stopped_ = false;
    bool errorShown_ = false;
};
