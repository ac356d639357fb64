#pragma once

#include "SlowDownGate.h"

#include <QList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

// Gives the lines of a pass their slots: one line a slot on a fixed grid, no more workers under
// way than the thread cap, and no request while the service has asked to wait. It knows lines by
// their index in the pass; what a line asks is the engine's business.
class Launcher {
public:
    using Clock = std::chrono::steady_clock;
    // launch: line i of the pass has its slot; true when a worker was started for it.
    // allLaunched: every line has had its slot, and no line waits to be asked again.
    Launcher(std::function<bool(qsizetype)> launch, std::function<void()> allLaunched);

    // A run begins: a new slow-down state and no time held back by the cap yet.
    void startRun(int threadCap);
    // A pass of lineCount lines begins; its first line comes at the next turn of the event loop.
    void startPass(qsizetype lineCount, std::chrono::microseconds slot);
    // No line is given its slot any more (Stop, the end of a run).
    void stop();
    // A slow-down answer for line i: it is asked again, before the next new line, once the wait is over.
    void askAgain(qsizetype line);
    // A worker has ended; a line the cap held back may go.
    void workerEnded();
    void setThreadCap(int maxThreads);

    // Lines given their slot, new or again, are still to come.
    bool hasLinesLeft() const { return !again_.isEmpty() || nextLine_ < lineCount_; }
    int threadsUnderWay() const { return threadsUnderWay_; }
    int threadCap() const { return threadCap_; }
    qsizetype linesTaken() const { return nextLine_; }
    // How long the cap held the next line back, over the run.
    qint64 heldMs() const { return heldMs_; }
    SlowDownGate& slowDown() { return *slowDown_; }

private:
    void slotFired();
    void scheduleNext();
    void releaseHeldLine();

    std::function<bool(qsizetype)> launch_;
    std::function<void()> allLaunched_;
    QTimer timer_;
    std::chrono::microseconds slot_{10000};
    Clock::time_point slotEnd_{};
    qsizetype lineCount_ = 0;
    qsizetype nextLine_ = 0; // the pass's first line not yet given its slot
    QList<qsizetype> again_; // lines a slow-down answer sent back
    int threadsUnderWay_ = 0;
    int threadCap_ = 1;
    // Since when the cap holds the next line back; nothing while it does not.
    std::optional<Clock::time_point> heldSince_;
    qint64 heldMs_ = 0;
    bool catchingUp_ = false; // a wait for a worker ended and the lines are still behind the grid
    std::optional<SlowDownGate> slowDown_{std::in_place}; // new for each run
};
