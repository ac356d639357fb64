#include "Launcher.h"

#include <algorithm>

namespace {

using Clock = Launcher::Clock;

// A line that starts this late after its slot began still keeps the grid. The slot timer counts
// whole milliseconds and comes a little late, which at a slot of a millisecond or two would
// otherwise start a new grid at nearly every line and lose a share of the pace.
constexpr Clock::duration lateTimerLeeway = std::chrono::milliseconds(5);
// After a wait for a free worker, the lines may make up this many slots: the first connections
// of a run (a TLS handshake each, far away) hold the line after them, and the workers come free
// soon after. Lines then come as fast as workers end until they are back on the grid, never
// before their own slot; a longer wait starts a new grid, so no burst outruns the pace by more.
constexpr int catchUpSlots = 25;

// The end of the time slot of a line that starts at lineStart. Slots follow one another on a
// fixed grid, so the pause after a line is what is left of its slot: the line's own work and a
// late timer do not slow the pass down, and a line that comes late lets the next one come as soon
// as its slot has begun. A line that starts later than leeway after its slot began (a main
// thread that was held up, a long wait for a worker) starts a new grid instead of catching up.
Clock::time_point slotEnd(Clock::time_point previousSlotEnd, Clock::time_point lineStart, Clock::duration slot,
                          Clock::duration leeway) {
    if (lineStart < previousSlotEnd + leeway)
        return previousSlotEnd + slot;
    return lineStart + slot;
}

} // namespace

Launcher::Launcher(std::function<bool(qsizetype)> launch, std::function<void()> allLaunched)
    : launch_(std::move(launch)), allLaunched_(std::move(allLaunched)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { slotFired(); });
}

void Launcher::startRun(int threadCap) {
    threadCap_ = threadCap;
    heldMs_ = 0;
    slowDown_.emplace();
}

void Launcher::startPass(qsizetype lineCount, std::chrono::microseconds slot) {
    lineCount_ = lineCount;
    slot_ = slot;
    nextLine_ = 0;
    again_.clear();
    heldSince_.reset();
    catchingUp_ = false;
    slotEnd_ = {}; // long past: the first line starts the grid
    scheduleNext();
}

void Launcher::stop() {
    timer_.stop();
    again_.clear();
    lineCount_ = nextLine_;
    if (heldSince_)
        releaseHeldLine();
}

void Launcher::askAgain(qsizetype line) {
    again_.append(line);
    if (!timer_.isActive() && !heldSince_)
        scheduleNext();
}

void Launcher::workerEnded() {
    --threadsUnderWay_;
    if (heldSince_ && threadsUnderWay_ < threadCap_) {
        releaseHeldLine();
        scheduleNext();
    }
}

void Launcher::setThreadCap(int maxThreads) {
    threadCap_ = maxThreads;
    if (heldSince_ && threadsUnderWay_ < threadCap_) {
        releaseHeldLine();
        scheduleNext();
    }
}

void Launcher::releaseHeldLine() {
    heldMs_ += std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - *heldSince_).count();
    heldSince_.reset();
    catchingUp_ = true;
}

void Launcher::scheduleNext() {
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(slotEnd_ - Clock::now());
    timer_.start(std::max(wait, std::chrono::milliseconds(0)));
}

// One line in its slot; lines without an address take their slot too.
void Launcher::slotFired() {
    const Clock::time_point now = Clock::now();
    if (now < slotEnd_) { // a timer that came early
        scheduleNext();
        return;
    }
    // The service asked to slow down: no request starts before its wait is over.
    if (const Clock::time_point pause = slowDown_->pauseUntil(); now < pause) {
        catchingUp_ = false; // the service set the pace: nothing is made up after its wait
        timer_.start(std::chrono::ceil<std::chrono::milliseconds>(pause - now));
        return;
    }
    if (!hasLinesLeft()) {
        allLaunched_();
        return;
    }
    // The thread cap: the next line waits until a worker ends. Only a line that is there to wait
    // counts as held back: the last workers of a pass hold nothing.
    if (threadsUnderWay_ >= threadCap_) {
        heldSince_ = now;
        return;
    }
    // After a slow-down the lines come at the pace the service lets through.
    const auto slot = std::chrono::duration_cast<Clock::duration>(slot_ / slowDown_->pace());
    const Clock::duration onTime = std::max<Clock::duration>(slot, lateTimerLeeway);
    slotEnd_ = slotEnd(slotEnd_, now, slot, catchingUp_ ? std::max(onTime, catchUpSlots * slot) : onTime);
    catchingUp_ = catchingUp_ && now >= slotEnd_ - slot + onTime; // still behind the grid
    const bool again = !again_.isEmpty();
    const qsizetype line = again ? again_.takeFirst() : nextLine_;
    if (!again)
        nextLine_ = line + 1;
    // The next slot is booked first: a launch that ends the pass or the run stops it.
    scheduleNext();
    if (launch_(line))
        ++threadsUnderWay_;
}
