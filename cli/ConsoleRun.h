#pragma once

#include "HandoffQueue.h"
#include "ProgressLine.h"
#include "RunEngine.h"

#include <QElapsedTimer>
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
    };
    // progress: drawn only when it is given a terminal.
    ConsoleRun(Outputs outputs, ProgressLine* progress, const QString& resultFolder);
    ~ConsoleRun() override;
    ConsoleRun(const ConsoleRun&) = delete;
    ConsoleRun& operator=(const ConsoleRun&) = delete;

    RunEngine& engine() { return engine_; }
    void setLines(QStringList lines) { lines_ = std::move(lines); }
    void setSettings(const RunSettings& settings) { settings_ = settings; }
    // Records the results whose workers are waiting for their hand-off right now.
    void recordWaitingResults() { handoffs_.drain(); }

    QStringList passLines() const override { return lines_; }
    RunSettings runSettings() const override { return settings_; }
    void pump() override;
    void queue(HandoffQueue::Task task) override { handoffs_.queue(std::move(task)); }
    void synchronize(HandoffQueue::Task task) override { handoffs_.synchronize(std::move(task)); }
    void showMessage(const QString& text) override;
    void showError(const QString& text) override;

    void runStarting(int) override {}
    void runStarted() override {}
    void passStarted(int pass, int budgetLeft) override;
    void resultRecorded(const RecordedResult& result) override;
    void countsChanged(int, int, int) override {}
    void progressChanged(int) override {}
    void statusLine(const QString& line) override;
    void rescheduled(const QStringList& lines) override { lines_ = lines; }
    void stopping(bool) override {}
    void lineLost(const QString&, const QString&) override { ++linesLost; }
    void runFinished(RunOutcome outcome) override { this->outcome = outcome; }

    // What the events told.
    int passes = 0;
    int results = 0;
    int failedRequests = 0; // results whose request failed instead of bringing an answer
    int valid = 0;
    int invalid = 0;
    int unknown = 0; // of the last pass, as the window counts them
    int linesLost = 0;
    std::optional<RunOutcome> outcome;

private:
    void drawProgress();

    Outputs outputs_;
    ProgressLine* progress_;
    HandoffQueue handoffs_;
    QStringList lines_;
    RunSettings settings_;
    // The pass under way: its addresses, its results so far, when it started.
    int passAddresses_ = 0;
    int passDone_ = 0;
    QElapsedTimer passClock_;
    RunEngine engine_;
};
