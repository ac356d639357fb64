#pragma once

#include "ProgressLine.h"
#include "WindowOps.h"

#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <map>

// The window's controls for a console: the address list, the result pages and the labels live in
// memory, every status-log line goes to statusLine, message boxes to message (they need no
// answer), and the progress bar becomes a progress line on a terminal. A pump runs the waiting
// hand-offs and the application's events (the stop signals arrive as one).
class ConsoleWindow : public WindowOps {
public:
    struct Outputs {
        std::function<void(const QString&)> statusLine;
        std::function<void(const QString&)> message;
        std::function<void(const QString&)> error;
    };
    // progress: drawn only when it is given a terminal.
    ConsoleWindow(Outputs outputs, ProgressLine* progress);
    ~ConsoleWindow() override;

    int lineCount(Ctl memo) const override;
    QString line(Ctl memo, int index) const override;
    void addLine(Ctl memo, const QString& text) override;
    void clearLines(Ctl memo) override;
    void setLines(Ctl memo, QStringList lines) override;
    void appendLines(Ctl memo, const QStringList& lines) override;
    QStringList copyLines(Ctl memo) const override;

    void setText(Ctl control, const QString& text) override;
    QString text(Ctl control) const override;
    void setVisible(Ctl control, bool visible) override;
    bool isVisible(Ctl control) const override;
    void setEnabled(Ctl control, bool enabled) override;
    bool isEnabled(Ctl control) const override;

    int spinValue(Ctl spin) const override;
    void setSpinValue(Ctl spin, int value) override;

    void selectPage(int index) override { page_ = index; }
    int currentPage() const override { return page_; }
    void setProgressMax(int) override {}
    void setProgressPosition(int position) override { progressPosition_ = position; }
    int progressPosition() const override { return progressPosition_; }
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
    void fireChange(Ctl spin);
    void startPass();
    void drawProgress();

    Outputs outputs_;
    ProgressLine* progress_;
    std::map<Ctl, QStringList> memos_;
    std::map<Ctl, QString> texts_;
    std::map<Ctl, bool> visible_;
    std::map<Ctl, bool> enabled_;
    int page_ = 0;
    int progressPosition_ = 0;
    int passes_ = 0;
    // The pass under way: its addresses, the results recorded before it, when it started.
    int passAddresses_ = 0;
    int settledBeforePass_ = 0;
    QElapsedTimer passClock_;
};
