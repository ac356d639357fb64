#pragma once

#include "MemoryWindow.h"
#include "ProgressLine.h"

#include <QElapsedTimer>
#include <functional>

// The window's controls for a console: the address list, the result pages and the labels live in
// memory, every status-log line goes to statusLine, message boxes to message (they need no
// answer), and the progress bar becomes a progress line on a terminal. A pump runs the waiting
// hand-offs and the application's events (the stop signals arrive as one).
class ConsoleWindow : public MemoryWindow {
public:
    struct Outputs {
        std::function<void(const QString&)> statusLine;
        std::function<void(const QString&)> message;
        std::function<void(const QString&)> error;
    };
    // progress: drawn only when it is given a terminal.
    ConsoleWindow(Outputs outputs, ProgressLine* progress);
    ~ConsoleWindow() override;

    void addLine(Ctl memo, const QString& text) override;
    void setText(Ctl control, const QString& text) override;
    void showChart(double, double, double) override {}

    void showMessage(const QString& text) override;
    void showError(const QString& text) override;
    // Lists come from the command line, never from a dialog.
    std::optional<QString> chooseFileToOpen() override { return std::nullopt; }
    void setWaitCursor(bool) override {}
    void acceptFileDrops() override {}
    void drawDropHint() override {}
    void openUrl(const QString&) override {}
    void closeWindow() override {}
    void pump() override;

    // Records the results whose workers are waiting for their hand-off right now.
    void recordWaitingResults() { drainHandoffs(); }
    // Passes started so far (each pass shows the budget left when it starts).
    int passes() const { return passes_; }

protected:
    // The main thread pumps all through a run and never idles in an event loop while workers
    // wait, so nothing has to be woken.
    void wakeMainThread() override {}

private:
    void startPass();
    void drawProgress();

    Outputs outputs_;
    ProgressLine* progress_;
    int passes_ = 0;
    // The pass under way: its addresses, the results recorded before it, when it started.
    int passAddresses_ = 0;
    int settledBeforePass_ = 0;
    QElapsedTimer passClock_;
};
