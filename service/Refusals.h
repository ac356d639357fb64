#pragma once

#include "Options.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>

// A verification request the service refuses instead of answering.
struct Refusal {
    int status;            // 429 or 503
    int retryAfterSeconds; // the Retry-After header's value; -1: no such header
};

// Decides which verification requests are refused, as a service with a rate limit (--rate-limit),
// an outage (--fail-after) or a flaky limiter (--every-second-429) would. Safe to call from any
// request thread.
class Refusals {
public:
    explicit Refusals(const ServiceOptions& options);
    // Called once per verification request, in the order they come.
    std::optional<Refusal> decide();

private:
    using Clock = std::chrono::steady_clock;

    const ServiceOptions& options_;
    std::mutex mutex_;
    long long requests_ = 0;
    std::deque<Clock::time_point> answeredLastSecond_; // when the requests let through in the last second came
};
