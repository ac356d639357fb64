#include "SlowDownGate.h"

#include <algorithm>

int SlowDownGate::noteSlowDown(int retryAfterMs, Clock::time_point now) {
    const bool waiting = now < pauseUntil_;
    int waitMs = retryAfterMs;
    if (retryAfterMs < 0) {
        // Requests that were under way when a wait began come back with the same answer: they
        // belong to that wait and must not double it.
        if (waiting)
            return 0;
        waitMs = nextDoubledWaitMs_;
        nextDoubledWaitMs_ = std::min(2 * nextDoubledWaitMs_, LongestDoubledWaitMs);
    }
    const Clock::time_point until = now + std::chrono::milliseconds(waitMs);
    if (until <= pauseUntil_)
        return 0;
    if (!waiting) {
        paceOfLastSlowDown_ = pace_;
        pace_ = std::max(pace_ / 2, SlowestPace);
    }
    pauseUntil_ = until;
    return waitMs;
}

void SlowDownGate::noteAnswer() {
    nextDoubledWaitMs_ = FirstWaitMs;
    const double step = pace_ < CautiousShare * paceOfLastSlowDown_ ? PaceStep : CautiousPaceStep;
    pace_ = std::min(pace_ + step, 1.0);
}

SlowDownGate::Clock::time_point SlowDownGate::pauseUntil() const {
    return pauseUntil_;
}

double SlowDownGate::pace() const {
    return pace_;
}
