/*
 * Repeats a GET until it succeeds, the server asks to slow down or the attempts run out, and turns
 * the outcome into a FetchResult.
 */
#include "FailureClassification.h"
#include "RequestClient.h"

#include <chrono>
#include <thread>

FetchResult FetchUrl(const QString& url, int timeoutMs, int requestRetries, const LogFn& log,
                     const ClientOptions& options) {
    if (requestRetries <= 0)
        return {};
    HttpRequest request;
    request.url = url;
    request.connectTimeoutMs = timeoutMs;
    request.readTimeoutMs = timeoutMs;
    request.headers = {{"Content-Type", "application/json"}};
    request.options = options;
    HttpResult last;
    for (int left = requestRetries; left > 0;) {
        last = HttpGet(request);
        if (last.kind == FailureKind::None)
            return {last.body, false};
        // Ends the call whatever attempts remain, with neither onFailure nor the log told.
        if (last.slowDown)
            return {FailureResultText(last), true, true, last.retryAfterMs};
        // Counted down first, so no pause follows the last attempt: 3 attempts make 2 pauses.
        if (--left > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(options.retryPauseMs));
    }
    if (options.onFailure)
        options.onFailure(url, last);
    log(FailureLogMessage(last));
    return {FailureResultText(last), true};
}
