#pragma once

#include "ProgressLine.h"
#include "RunEngine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <functional>

// The run engine on a console: the address list and the settings are given, every status-log
// line goes to statusLine, boxes to message or error (they need no answer), and the progress
// bar becomes a progress line on a terminal. Its counts come from the engine's events. The run
// goes on in the application's event loop.
class ConsoleRun : public RunHost, public RunObserver {
public:
    // What the events told.
    struct Tally {
        int passes = 0;
        int requests = 0;
        int failedRequests = 0; // requests that failed instead of bringing an answer
        int valid = 0;
        int invalid = 0;
        int unknown = 0; // lines whose last answer was unknown
        int linesLost = 0;
        int linesSkipped = 0; // --resume: lines left out of the first pass, answered or asked in every pass already
        std::optional<RunOutcome> outcome;
        QString endMessage; // a refused run's or an error's text
        int unanswered = 0; // asked lines whose latest request failed
        qint64 threadCapWaitMs = 0;
    };

    struct Outputs {
        std::function<void(const QString&, StatusSource)> statusLine;
        std::function<void(const QString&)> message;
        std::function<void(const QString&)> error;
        // Every recorded result, with its line's number in the lists (from 1).
        std::function<void(const RecordedResult&, int lineNumber)> result;
    };
    // progress: drawn only when it is given a terminal.
    ConsoleRun(Outputs outputs, ProgressLine* progress, const QString& resultFolder);
    ~ConsoleRun() override;
    ConsoleRun(const ConsoleRun&) = delete;
    ConsoleRun& operator=(const ConsoleRun&) = delete;

    RunEngine& engine() { return engine_; }
    const RunEngine& engine() const { return engine_; }
    // The lists' lines, numbered from 1.
    void setLines(QStringList lines);
    // Starts the run; ended runs from the event loop once the run is over (or did not begin).
    void start(const RunSettings& settings, std::function<void()> ended);
    // Records the results that workers have handed over and that wait for their turn, now.
    void recordWaitingResults() { engine_.RecordPostedResults(); }
    // A run ended without waiting for its workers: the requests under way count as made, and
    // their lines as unanswered.
    void countUnfinished();
    // Ends the recording without waiting for the workers; the lines lost are then those that no
    // file made at that end holds.
    void endRecording() { tally_.linesLost = engine_.EndRecording(); }
    const Tally& tally() const { return tally_; }

    QStringList passLines() const override { return lines_; }

    void runStarting(int) override {}
    void runStarted() override {}
    void passStarted(int pass, int budgetLeft) override;
    void resultRecorded(const RecordedResult& result) override;
    void countsChanged(int, int, int) override {}
    void progressChanged(int) override {}
    void statusLine(const QString& line, StatusSource source) override;
    void rescheduled(const QStringList&) override {}
    void stopping(bool) override {}
    void lineLost(const QString&, const QString&) override { ++tally_.linesLost; }
    void runFinished(const RunEnd& end) override;

private:
    void drawProgress();
    void showMessage(const QString& text);
    void showError(const QString& text);

    Outputs outputs_;
    ProgressLine* progress_;
    Tally tally_;
    std::function<void()> ended_;
    QStringList lines_;
    // Numbers of the lines whose last answer was unknown.
    QSet<int> unknownLines_;
    // The pass under way: its addresses, its results so far, when it started.
    int passAddresses_ = 0;
    int passDone_ = 0;
    QElapsedTimer passClock_;
    QObject endContext_; // a run's end, told from the event loop, goes with this object
    RunEngine engine_;
};
