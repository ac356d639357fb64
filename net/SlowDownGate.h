#pragma once

#include <chrono>

// How a run obeys a service that asks it to slow down (a 429, or a 503 with Retry-After): no new
// request starts before the wait is over, and the pace of new requests is halved at each wait and
// comes back with the answers that follow: quickly up to a little below the pace at which the
// service last objected, slowly beyond it, so that such answers stay few (each costs a whole wait).
// Main thread only: the launcher asks it, and the engine notes the answers the workers post there.
class SlowDownGate {
public:
    using Clock = std::chrono::steady_clock;

    // The wait without a Retry-After: 1 s, doubled at each further wait in a row, at most 60 s.
    static constexpr int FirstWaitMs = 1000;
    static constexpr int LongestDoubledWaitMs = 60000;
    // The least share of the full pace that halving leaves.
    static constexpr double SlowestPace = 1.0 / 64;
    // What each answer that is not a slow-down gives back of the full pace, below the cautious
    // share of the pace of the last slow-down, and above it.
    static constexpr double PaceStep = 1.0 / 256;
    static constexpr double CautiousPaceStep = 1.0 / 4096;
    static constexpr double CautiousShare = 0.85;
    // An address that got this many slow-downs in a row is recorded with the last one.
    static constexpr int MostSlowDownsPerAddress = 10;

    // A slow-down answer came at now; retryAfterMs is the wait it names, negative when none.
    // Returns the wait in milliseconds that begins with it, for the status log, or 0 when the
    // answer fell within a wait already under way (a request sent before that wait began) and
    // named no longer one.
    int noteSlowDown(int retryAfterMs, Clock::time_point now = Clock::now());
    // An answer that was no slow-down: the next wait without Retry-After is 1 s again, and the
    // pace rises a step (a small one near the pace of the last slow-down).
    void noteAnswer();

    // No new request starts before this time.
    Clock::time_point pauseUntil() const;
    // The share of the full pace new requests may take, from SlowestPace to 1.
    double pace() const;

private:
    Clock::time_point pauseUntil_{};
    int nextDoubledWaitMs_ = FirstWaitMs;
    double pace_ = 1.0;
    double paceOfLastSlowDown_ = 1.0;
};
