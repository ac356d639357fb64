/*
 * Converts a Retry-After value to milliseconds, reading pure digits as seconds and anything else
 * as a date.
 */
#include "RetryAfter.h"

#include <curl/curl.h>

#include <algorithm>

int RetryAfterMs(const QByteArray& value, std::time_t now) {
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return -1;
    qint64 seconds = 0;
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        bool fits = false;
        // Twelve digits at most keep seconds * 1000 within 64 bits; longer numbers get the cap.
        seconds = text.size() <= 12 ? text.toLongLong(&fits) : 0;
        if (!fits)
            return LongestRetryAfterMs;
    } else {
        // libcurl reads every date form HTTP has used.
        const time_t at = curl_getdate(text.constData(), nullptr);
        if (at == -1)
            return -1;
        seconds = std::max<qint64>(0, qint64(at) - qint64(now));
    }
    // Capped before narrowing to int: 7200 s becomes 3600000 ms.
    return int(std::min<qint64>(seconds * 1000, LongestRetryAfterMs));
}
