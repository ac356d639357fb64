#pragma once

#include "CommandLine.h"
#include "ConsoleRun.h"
#include "Continuation.h"
#include "OutputStream.h"
#include "Parameters.h"
#include "RunReport.h"
#include "StopSignals.h"

#include <QElapsedTimer>
#include <functional>
#include <memory>
#include <optional>

// One invocation of the command-line verifier: the window's run engine on a console, set up
// from the settings file and the command line.
class Verifier {
public:
    // The exit statuses.
    enum Status { Completed = 0, Stopped = 1, BadUsage = 2, ServiceFailed = 3, FileFailed = 4, FolderHeld = 5 };

    explicit Verifier(CommandLine options);
    ~Verifier();
    Verifier(const Verifier&) = delete;
    Verifier& operator=(const Verifier&) = delete;

    // Begins the work in the application's event loop, which it ends with the exit status.
    void start();

    // Bad usage, found before a Verifier exists: the message on standard error and, when asked
    // for, the summary on standard output.
    static Status badUsage(const QString& message, bool json);

private:
    struct Ending {
        Status status = Completed;
        QString message; // why it did not complete; empty when it did
    };

    // The steps, each the continuation of the one before: some wait for work beside the main
    // thread, the run for the engine's events. Each either goes on or ends the program.
    std::optional<Ending> prepare();
    void readLists();
    void listsRead(std::exception_ptr failure);
    void resumeRead(std::exception_ptr failure);
    void checkService();
    void askService(std::function<void()> ask, std::function<void()> then);
    void prepareFolderAndRun();
    void runEnded();
    void end(const Ending& ending);
    QString loadSettings();
    void applyCommandLine();
    QString takeApiKey();
    QString checkTrust();
    QString checkResultFolder() const;
    QString prepareResultFolder();
    Ending noUrl() const;
    void askQuota();
    void verify();
    Ending runEnding() const;
    void resultRecorded(const RecordedResult& result, int lineNumber);
    void stopForFailures();
    void stop();
    [[noreturn]] void abort();
    Status finish(Ending ending);
    RunSummary summary(const Ending& ending) const;
    // The outputs that lost a write, and why; empty when none did.
    QString lostOutput() const;

    // The arguments as the log's first line shows them: no URL's user information.
    static QString shownArguments(const QStringList& arguments);

    // A line of the engine's status log: to the log, and to standard error with --verbose. The
    // lines a failed request adds there are left out: its one line comes with its result.
    void statusLine(const QString& line, StatusSource source = StatusSource::Run);
    // A line of the status log, time-stamped: to the --log file, and to standard error with
    // --verbose.
    void logLine(const QString& line);
    // A line of the --log file alone, time-stamped.
    void logFileLine(const QString& line);
    // Text on standard error, above the progress line when there is one.
    void toStandardError(const QString& text);
    // JSON on standard output, which may be the progress line's terminal too.
    void toStandardOutput(QByteArrayView json);
    // A note for the user on standard error (left out with --quiet), and in the log.
    void say(const QString& text);
    // An error on standard error, always, and in the log.
    void fail(const QString& text);

    CommandLine options_;
    OutputStream stdout_;
    OutputStream stderr_;
    std::unique_ptr<OutputStream> log_;
    std::unique_ptr<ProgressLine> progress_;
    ConsoleRun console_;
    Parameters parameters_;
    ClientOptions clientOptions_; // of every request: the proxy
    QElapsedTimer clock_;
    MainThreadInbox inbox_; // where work beside the main thread ends
    std::optional<StopSignals> stopSignals_;
    QStringList lines_;
    std::shared_ptr<const Continuation> continuation_;
    int linesRead_ = 0;
    int addresses_ = 0;
    QString listDigest_; // of the lists' lines, for the run record
    std::optional<int> quota_;
    bool stopped_ = false;    // a stop signal came
    bool errorShown_ = false; // an error ended the run early
    int failuresInARow_ = 0;  // requests
    QString lastFailure_;     // the kind and text of the last failed request
    QString savedKeyProblem_; // why the settings file's key could not be turned back
    bool failureLimitReached_ = false;
    bool finished_ = false;
};
