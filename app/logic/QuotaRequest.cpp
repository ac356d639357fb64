#include "QuotaRequest.h"

#include "ApiUrl.h"
#include "RequestClient.h"
#include "UsefulTools.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const QString invalidKeyMessage = QStringLiteral("An invalid API key has been set! Please recheck!");

// Sends the request on a helper thread and keeps the window processing its events meanwhile,
// so repaint, the other controls and the workers' hand-offs go on while the answer is awaited.
HttpResult getWhilePumping(const HttpRequest& request, const std::function<void()>& pump) {
    HttpResult result;
    std::atomic<bool> done = false;
    // A jthread, so that a pump that throws still waits for the request before leaving.
    std::jthread requestThread([&] {
        try {
            result = HttpGet(request);
        } catch (const std::exception& e) {
            result.kind = FailureKind::Other;
            result.message = QString::fromUtf8(e.what());
        }
        done = true;
    });
    while (!done) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    requestThread.join();
    return result;
}

} // namespace


HttpResult AskQuota(const QString& apiUrl, const QString& apiKey, const std::function<void()>& pump,
                    const ClientOptions& options, int connectTimeoutMs) {
    HttpRequest request;
    request.url = QuotaUrl(apiUrl, apiKey);
    request.readTimeoutMs = 30000;
    request.connectTimeoutMs = connectTimeoutMs;
    request.headers = {{"Content-Type", "application/json"}, {"Pragma", "no-cache"}};
    request.options = options;
    return getWhilePumping(request, pump);
}

std::optional<int> QuotaOfAnswer(const HttpResult& answer) {
    if (answer.kind == FailureKind::None && !answer.body.contains(QStringLiteral("\"InvalidToken\"")))
        return ReadQuota(answer.body);
    return std::nullopt;
}

std::optional<int> RequestQuota(const QString& apiUrl, const QString& apiKey, const std::function<void()>& pump,
                                const ClientOptions& options) {
    // Every failure of the request or its reading counts as an invalid key.
    return QuotaOfAnswer(AskQuota(apiUrl, apiKey, pump, options, 120000));
}

QString QuotaMessage(const std::optional<int>& quota) {
    return quota ? QStringLiteral("Remaining quota for API Key is ") + QString::number(*quota) : invalidKeyMessage;
}
