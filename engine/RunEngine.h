#pragma once

#include "FileLock.h"
#include "Launcher.h"
#include "MainThreadPost.h"
#include "Recorder.h"
#include "RunCounts.h"
#include "RunHost.h"
#include "RunObserver.h"
#include "RunSettings.h"
#include "TLog.h"
#include "VerificationThread.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <optional>
#include <thread>

// Where a run stands. Every transition is an event of the main thread's event loop: a line's
// slot, a worker's result, Stop, a pass's end.
enum class RunPhase {
    Idle,             // no run
    Launching,        // a pass gives its lines their slots
    Draining,         // every line of the pass had its slot; its workers are awaited
    DrainingStopped,  // ... and Stop came meanwhile: no pass follows
    Between,          // the unknown lines are rescheduled; the next pass starts at the next turn
    Finishing,        // no pass will start again; the workers still under way are awaited
    FinishingStopped, // ... and the run ends as stopped
    FinishingFailed,  // ... and the run ends with an error
};

// What observers and tests may read of a run.
struct RunSnapshot {
    RunPhase phase = RunPhase::Idle;
    int valid = 0;
    int invalid = 0;
    int unknown = 0; // in the current pass
    int total = 0;   // the list's line count less one
    int threadsUnderWay = 0;
    int pass = 0;       // passes started, from 1
    int linesTaken = 0; // lines of the pass given their slot so far
    int passLines = 0;  // lines of the pass under way
    int budgetLeft = 0; // passes that may still start
    int threadCap = 1;  // workers that may be under way at once
    int lostResultLines = 0;
    QDateTime started;
    bool stopRequested() const { return phase == RunPhase::DrainingStopped || phase == RunPhase::FinishingStopped; }
    // Stop or an error came: no line is given its slot any more, only the workers under way are awaited.
    bool takesNoMoreLines() const { return stopRequested() || phase == RunPhase::FinishingFailed; }
    // A pass is under way (the window refuses to close meanwhile).
    bool working() const {
        return phase == RunPhase::Launching || phase == RunPhase::Draining || phase == RunPhase::DrainingStopped;
    }
    bool running() const { return phase != RunPhase::Idle; }
};

// Beside the result files; a run holds it so that no other copy of the program deletes or mixes
// its files meanwhile. It names the run that holds it (FileLock).
inline const QString RunLockFile = QStringLiteral(".Tessaline.lock");

// Owns a verification run: its state, the folder lock, one record per line of the run's list, and
// the recording of each result; the launcher gives a pass's lines their slots and the recorder
// keeps the journal and the result files. It is a state machine driven by the main thread's event
// loop: a timer gives each line its slot, a worker's result arrives as a posted call, and Stop,
// the end of a pass and the end of the run are transitions. Nothing here waits or runs the event
// loop, so input, paint and boxes land only between two transitions. It reaches whoever shows the
// run only through RunHost and RunObserver.
class RunEngine {
public:
    // resultFolder: where the four result files and the lock live.
    RunEngine(RunHost& host, RunObserver& observer, QString resultFolder);
    ~RunEngine();
    RunEngine(const RunEngine&) = delete;
    RunEngine& operator=(const RunEngine&) = delete;

    // Start: prepares the run and starts its first pass; the run then goes on in the event loop
    // until runFinished is told. Ignored while a run is under way.
    void Start(const RunSettings& settings);
    // Stop: no new worker starts; those under way finish and are recorded.
    void Stop();
    // The thread cap and the pass budget, which the user may change during a run.
    void SetThreadCap(int maxThreads);
    void SetPassBudget(int passes);
    // The host ends the program without waiting for the workers under way (a second stop signal):
    // the result files are made from what was recorded so far; nothing is recorded after. Gives
    // the result lines lost, less those a file made here holds.
    int EndRecording();

    // Where the next run's result files and lock go; only between runs.
    void SetResultFolder(const QString& folder);
    const QString& ResultFolder() const { return resultFolder_; }

    RunSnapshot Snapshot() const;
    // Lines of the run's list that hold an address and were never asked: of the last run, or so
    // far of the run under way.
    int NeverAskedLines() const;
    // Lines of the run under way that were asked and have no answer: their latest request failed,
    // or is still under way.
    int UnansweredLines() const;
    // Lines of the pass under way that hold an address: what the pass asks, less what it left out.
    int PassAddresses() const;
    const TLog& Log() const { return log_; }
    // Records the results that workers have posted and that wait for their turn, now: for a
    // program that ends at once.
    void RecordPostedResults() { inbox_.deliverPosted(); }

    // A status line "MSG: text." and the progress from the counts.
    void AddStatus(const QString& text) { AddStatus(text, StatusSource::Run); }
    void AddStatus(const QString& text, StatusSource source);
    void RefreshChart();

private:
    // One line of the run's list, as the run last saw it.
    // Eight bytes: a list of a million lines holds a million of them.
    struct LineRecord {
        int pass = 0; // the pass that last asked it; 0: never asked
        std::optional<Verdict> verdict;
        bool requestFailed : 1 = false; // its latest request failed: the service has not answered it
        bool awaited : 1 = false;       // a request for it is under way
        bool leftOut : 1 = false;       // the host left it out (an earlier run answered it)
    };
    static_assert(sizeof(LineRecord) <= 8);

    // A worker's result, posted to the main thread.
    void resultArrived(const VerificationTask& task, const VerificationResult& result);
    // The recording of one result, on the main thread.
    void PublishResult(const VerificationTask& task, const VerificationResult& result);
    // ownRequest: false for a later line with the same address, answered by the first one's request.
    void recordLine(Verdict verdict, int listIndex, const QString& inputLine, const QString& shownText,
                    const QString& resultLine, const VerificationTask& task, const VerificationResult& result,
                    bool ownRequest);
    // One pass over its lines.
    void LaunchTasks();
    void leaveOutLines(int pass);
    bool Reschedule();
    // Line i of the pass has its slot: its worker starts, unless it holds no address to ask.
    bool launchLine(qsizetype i);
    // Transitions.
    void passLaunched();
    void afterResult();
    void passEnded();
    void enterFinishing(RunPhase finishing);
    void finish();
    void failRun(const QString& message);
    bool passGoesOn() const { return phase_ == RunPhase::Launching || phase_ == RunPhase::Draining; }

    void lineLost(const QString& path, const QString& reason);
    int countNeverAsked() const;
    // A request for a line of the pass (and the later lines with its address) is under way, or
    // came back.
    void markAwaited(qsizetype passLine, bool awaited);
    void reportNeverAsked();
    // A slow-down answer: the line is asked again in this pass once the service's wait is over.
    // False when the answer is to be recorded instead.
    bool askAgainLater(const VerificationTask& task, const VerificationResult& result, int listIndex);
    RunEnd endOfRun(RunOutcome outcome) const;
    void assertMainThread() const;

    RunHost& host_;
    RunObserver& observer_;
    // Where workers post their log lines and results; declared before everything they reach.
    MainThreadInbox inbox_;
    TLog log_;
    QString resultFolder_;
    QChar decimalSeparator_;
    const std::thread::id mainThread_;
    Recorder recorder_;
    std::unique_ptr<FileLock> folderLock_;
    Launcher launcher_;
    QTimer nextPass_; // the next pass starts at the event loop's next turn

    RunSettings settings_;
    RunPhase phase_ = RunPhase::Idle;
    QString failure_; // FinishingFailed: what ended the run
    QString resultHeader_;
    RunCounts counts_;
    int FUnknownRetries = 0;
    QDateTime FDateTimeStart;
    int lostResultLines_ = 0;
    int neverAskedLines_ = 0;

    QStringList runLines_;       // the run's list as Start found it
    QList<LineRecord> records_;  // one per line of runLines_
    QList<int> passIndexes_;     // the pass's lines, as indexes into runLines_
    QStringList passLines_;      // their text as the pass asks them
    QList<int> nextPassIndexes_; // lines that stayed unknown in this pass, in arrival order
    QHash<qsizetype, QList<std::pair<int, QString>>> sameAddressLines_; // per pass line, later lines with its address
    QHash<qsizetype, qsizetype> firstLineWithItsAddress_;
    QHash<int, int> slowDownsInARow_; // per list line
    int requests_ = 0;
    int failedRequests_ = 0;
    QHash<QString, int> failureReasons_;
    int passNumber_ = 0;
};
