/*
 * Numbers the requests and refuses by the first rule that applies: the outage, then every second
 * request, then the rate limit.
 */
#include "Refusals.h"

Refusals::Refusals(const ServiceOptions& options) : options_(options) {}

std::optional<Refusal> Refusals::decide() {
    const std::lock_guard lock(mutex_);
    // Refused requests count too, so with failAfter 3 the fourth and all later ones get a 503.
    const long long number = ++requests_;
    if (options_.failAfter && number > *options_.failAfter)
        return Refusal{503, -1};
    if (options_.everySecond429 && number % 2 == 0)
        return Refusal{429, -1};
    if (options_.rateLimit) {
        // The requests let through in the second before this one: no more than the limit.
        const Clock::time_point now = Clock::now();
        while (!answeredLastSecond_.empty() && now - answeredLastSecond_.front() >= std::chrono::seconds(1))
            answeredLastSecond_.pop_front();
        if (answeredLastSecond_.size() >= size_t(*options_.rateLimit))
            return Refusal{429, options_.rateLimitRetryAfter};
        // Only requests let through are recorded, so refused retries do not prolong the limit.
        answeredLastSecond_.push_back(now);
    }
    return std::nullopt;
}
