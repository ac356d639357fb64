#include "Launcher.h"

#include <algorithm>

namespace {

using Clock = Launcher::Clock;

// A line that starts this late after its slot began still keeps the grid. The slot timer counts
// whole milliseconds and comes a little late, which at a slot of a millisecond or two would
// otherwise start a new grid at nearly every line and lose a share of the pace.
constexpr Clock::duration lateTimerLeeway = std::chrono::milliseconds(5);

// The end of the time slot of a line that starts at lineStart. Slots follow one another on a
// fixed grid, so the pause after a line is what is left of its slot: the line's own work and a
// late timer do not slow the pass down, and a line that comes late lets the next one come as soon
// as its slot has begun. A line that starts long after its slot has passed (a wait for a thread)
// starts a new grid instead of catching up, so lines never start faster than the grid allows.
Clock::time_point slotEnd(Clock::time_point previousSlotEnd, Clock::time_point lineStart, Clock::duration slot) {
    if (lineStart < previousSlotEnd + std::max(slot, lateTimerLeeway))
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
    slotEnd_ = slotEnd(slotEnd_, now, slot);
    const bool again = !again_.isEmpty();
    const qsizetype line = again ? again_.takeFirst() : nextLine_;
    if (!again)
        nextLine_ = line + 1;
    // The next slot is booked first: a launch that ends the pass or the run stops it.
    scheduleNext();
    if (launch_(line))
        ++threadsUnderWay_;
}
