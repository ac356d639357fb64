#include "QuotaRequest.h"

#include "ApiUrl.h"
#include "FailureClassification.h"
#include "QuotaText.h"
#include "RequestClient.h"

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
    // "InvalidToken" anywhere, quoted or inside a longer text, refuses the key: such an answer holds
    // no quota, whatever its items would read as.
    if (answer.kind == FailureKind::None && !answer.body.contains(QStringLiteral("InvalidToken")))
        return ReadQuota(answer.body);
    return std::nullopt;
}

QuotaAnswer RequestQuota(const QString& apiUrl, const QString& apiKey, const std::function<void()>& pump,
                         const ClientOptions& options) {
    const HttpResult answer = AskQuota(apiUrl, apiKey, pump, options, 120000);
    // A status outside 2xx is an answer of the service, which tells nothing about the network.
    if (answer.kind != FailureKind::None && answer.kind != FailureKind::HttpStatus)
        return {std::nullopt, FailureReason(answer, apiKey), answer.certificateRejected};
    return {QuotaOfAnswer(answer), QString()};
}

QString QuotaMessage(const QuotaAnswer& answer) {
    if (answer.quota)
        return QStringLiteral("Remaining quota for API Key is ") + QString::number(*answer.quota);
    if (answer.unreachable.isEmpty())
        return invalidKeyMessage;
    // libcurl's texts may lack the full stop that ours have.
    const QString reason = answer.unreachable.endsWith(u'.') ? answer.unreachable : answer.unreachable + u'.';
    return QStringLiteral("The service could not be reached: %1 Check the API URL.").arg(reason);
}
