#pragma once

#include "RequestClient.h"
#include "ResultFiles.h"
#include "RunHost.h"
#include "RunObserver.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>

class TVerificationThread;

// A log line from any thread, handed to the status log on the main thread.
class TLog {
public:
    TLog(RunHost& host, RunObserver& observer) : host_(host), observer_(observer) {}
    void LogMsg(const QString& message) const;

private:
    RunHost& host_;
    RunObserver& observer_;
};

// Owns a verification run: its working fields, the folder lock and the result files, the
// launcher of each pass and the recording of each result. It reaches the window (or the console)
// only through RunHost and tells it what happened through RunObserver. Main thread only, but for
// the workers' hand-offs and TLog.
class RunEngine {
public:
    // resultFolder: where the four result files and the lock live.
    RunEngine(RunHost& host, RunObserver& observer, QString resultFolder);
    RunEngine(const RunEngine&) = delete;
    RunEngine& operator=(const RunEngine&) = delete;

    // Start: prepares the run and drives its passes until it ends. Throws what ended it early,
    // after the workers already started have been recorded and the run was reported finished.
    void Start();
    // Stop: no new worker starts; those under way finish and are recorded.
    void Stop();
    // Between passes: the unknown lines of the pass become the address list.
    void Reschedule();
    // One pass over the address list.
    void LaunchTasks();

    // A status line "MSG: text.", the progress from the counters, and one pump.
    void AddStatus(const QString& text);
    void RefreshChart();
    // Appends a line to a result file; a line that cannot be written is logged and counted as lost.
    void AppendResultLine(const QString& fileName, const QString& line);
    QString ResultFilePath(const QString& fileName) const;

    // The worker's hand-off: runs the recording on the main thread while the worker waits.
    void HandOff(const HandoffQueue::Task& record) { host_.synchronize(record); }
    void Pump() { host_.pump(); }
    RunObserver& Observer() const { return observer_; }
    // The regional decimal separator, read once rather than asked of the system for every result.
    QChar DecimalSeparator() const { return decimalSeparator_; }
    // Records a line that stayed unknown in the current pass, exactly as it goes to the next one,
    // with its result line.
    void AddUnknownLine(const QString& line, const QString& resultLine) {
        unknownLines_.append(line);
        unknownResultLines_.append(resultLine);
    }
    // Passes started in this run.
    int PassNumber() const { return passNumber_; }

    // Working fields. Main thread only.
    int FNValid = 0;
    int FNInvalid = 0;
    int FNUnknown = 0;
    int FUnknownRetries = 0;
    int FMaxThreads = 0;
    int FReadTimeout = 0; // milliseconds
    int FNTotal = 0;
    QString FApiKey;
    QString FAPIUrl;
    bool FTerminateThreads = false;
    int FThreadCounter = 0;
    QDateTime FDateTimeStart;
    bool FMainIsRunning = false;
    int FRequestRetries = 0;
    bool FWorking = false;
    int FLostResultLines = 0; // result lines of the current run that could not be written

    // Lines of the run's list that hold an address and were never asked: a run stopped, or ended
    // by an error, in its first pass.
    int NeverAskedLines() const { return neverAskedLines_; }

    // A pass starts at most one line per slot; the window always uses 10 ms (100 lines a second).
    std::chrono::milliseconds lineSlot{10};
    // Each distinct address is asked once per pass, and every line holding it gets its own
    // result from that answer. The window asks once per line.
    bool askEachAddressOnce = false;
    // The result files of an earlier run stay and the new results are appended: nothing is
    // deleted, and the header goes only into a file that is missing or empty.
    bool keepResultFiles = false;
    // The request client's settings, handed to every worker; tests change them.
    ClientOptions clientOptions;
    TLog Log;

private:
    void runPasses(const QString& resultHeader);
    void waitForWorkers();
    void finish(RunOutcome outcome);
    void writeHeader(const QString& fileName, const QString& resultHeader);
    void startFile(const QString& fileName, const QString& resultHeader);
    // A run ended early: the lines of the pass that waited with an earlier pass's unknown result
    // keep that result in the files.
    void writeWaitingUnknownLines();
    void reportNeverAsked();

    RunHost& host_;
    RunObserver& observer_;
    QString resultFolder_;
    QChar decimalSeparator_;
    ResultFiles files_;
    QStringList unknownLines_;
    QStringList unknownResultLines_;
    // The pass's lines' result lines from the pass before (none in the first pass), and the first
    // line the pass has not reached.
    QStringList carriedResultLines_;
    qsizetype firstUnaskedLine_ = 0;
    int passNumber_ = 0;
    int neverAskedLines_ = 0;
};
