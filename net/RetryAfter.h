#pragma once

#include <QByteArray>

#include <ctime>

// The longest wait a Retry-After is taken at: a service that names more would hold a run for
// days, so an hour is waited and the address asked again then.
inline constexpr int LongestRetryAfterMs = 60 * 60 * 1000;

// The wait a Retry-After header's value names at the time now, in milliseconds: whole seconds
// ("120") or an HTTP date ("Wed, 21 Oct 2015 07:28:00 GMT", and the two older forms). A date
// already past gives 0; a wait above LongestRetryAfterMs gives that. -1 when the value is empty
// or neither form.
int RetryAfterMs(const QByteArray& value, std::time_t now);
