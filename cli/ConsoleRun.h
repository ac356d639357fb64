#pragma once

#include "HandoffQueue.h"
#include "ProgressLine.h"
#include "RunEngine.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QSet>
#include <functional>

// The run engine on a console: the address list and the settings are given, every status-log
// line goes to statusLine, boxes to message or error (they need no answer), and the progress
// bar becomes a progress line on a terminal. Its counts come from the engine's events. A pump
// runs the waiting hand-offs and the application's events (the stop signals arrive as one).
class ConsoleRun : public RunHost, public RunObserver {
public:
    struct Outputs {
        std::function<void(const QString&)> statusLine;
        std::function<void(const QString&)> message;
        std::function<void(const QString&)> error;
        // Every recorded result, with its line's number in the lists (from 1), and whether it
        // brought a request of its own (with --unique, the other lines of an address share one).
        std::function<void(const RecordedResult&, int lineNumber, bool ownRequest)> result;
    };
    // progress: drawn only when it is given a terminal.
    ConsoleRun(Outputs outputs, ProgressLine* progress, const QString& resultFolder);
    ~ConsoleRun() override;
    ConsoleRun(const ConsoleRun&) = delete;
    ConsoleRun& operator=(const ConsoleRun&) = delete;

    RunEngine& engine() { return engine_; }
    const RunEngine& engine() const { return engine_; }
    // The lists' lines, numbered from 1, and how many of them hold an address.
    void setLines(QStringList lines, int addresses);
    // Starts the run and runs the event loop until it has ended.
    void run(const RunSettings& settings);
    // Records the results whose workers are waiting for their hand-off right now.
    void recordWaitingResults() { handoffs_.drain(); }
    // A run ended without waiting for its workers: the requests under way count as made, and
    // their lines as unanswered.
    void countUnfinished();

    // Runs the waiting hand-offs and the application's events (the stop signals arrive as one),
    // for the waits outside a run: the list from standard input, the check of the service.
    void pump();

    QStringList passLines() const override { return lines_; }
    void queue(HandoffQueue::Task task) override { handoffs_.queue(std::move(task)); }
    void synchronize(HandoffQueue::Task task) override { handoffs_.synchronize(std::move(task)); }

    void runStarting(int) override {}
    void runStarted() override {}
    void passStarted(int pass, int budgetLeft) override;
    void resultRecorded(const RecordedResult& result) override;
    void countsChanged(int, int, int) override {}
    void progressChanged(int) override {}
    void statusLine(const QString& line) override;
    void rescheduled(const QStringList&) override {}
    void stopping(bool) override {}
    void lineLost(const QString&, const QString&) override { ++linesLost; }
    void runFinished(const RunEnd& end) override;

    // What the events told.
    int passes = 0;
    int requests = 0;
    int failedRequests = 0; // requests that failed instead of bringing an answer
    int valid = 0;
    int invalid = 0;
    int linesLost = 0;
    int linesSkipped = 0; // --resume: lines left out of the first pass, answered or asked in every pass already
    int unknown() const { return int(unknownLines_.size()); }
    std::optional<RunOutcome> outcome;
    QString endMessage; // a refused run's or an error's text
    int unanswered = 0; // asked lines whose latest request failed
    qint64 threadCapWaitMs = 0;

private:
    void drawProgress();
    void showMessage(const QString& text);
    void showError(const QString& text);

    Outputs outputs_;
    ProgressLine* progress_;
    HandoffQueue handoffs_;
    QStringList lines_;
    int addresses_ = 0;
    RunSettings settings_;
    // Numbers of the lines whose last answer was unknown; in the order of the current pass's
    // unknown results, which is the order of the next pass's lines.
    QSet<int> unknownLines_;
    // The result before, to tell a line answered with another line's request.
    QString lastAddress_;
    int lastPass_ = 0;
    // The pass under way: its addresses, its results so far, when it started.
    int passAddresses_ = 0;
    int passDone_ = 0;
    QElapsedTimer passClock_;
    QElapsedTimer eventsTaken_;     // since the application's events were last processed
    QEventLoop* runLoop_ = nullptr; // the event loop of the run under way
    QObject wakeTarget_;            // receives the hand-offs' wake-ups
    RunEngine engine_;
};
