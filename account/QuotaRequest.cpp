#include "QuotaRequest.h"

#include "ApiUrl.h"
#include "FailureClassification.h"
#include "QuotaText.h"
#include "RequestClient.h"

#include <stdexcept>
#include <system_error>
#include <thread>

namespace {

const QString invalidKeyMessage = QStringLiteral("An invalid API key has been set! Please recheck!");

// A connect made without a time-out of its own is given up after this long.
constexpr int quotaConnectTimeoutMs = 120000;

} // namespace

HttpResult AskQuota(const QString& apiUrl, const QString& apiKey, const ClientOptions& options, int connectTimeoutMs,
                    int readTimeoutMs) {
    HttpRequest request;
    request.url = QuotaUrl(apiUrl, apiKey);
    request.readTimeoutMs = readTimeoutMs;
    request.connectTimeoutMs = connectTimeoutMs;
    request.headers = {{"Content-Type", "application/json"}, {"Pragma", "no-cache"}};
    request.options = options;
    try {
        return HttpGet(request);
    } catch (const std::exception& e) {
        HttpResult failed;
        failed.kind = FailureKind::Other;
        failed.message = QString::fromUtf8(e.what());
        return failed;
    }
}

std::optional<int> QuotaOfAnswer(const HttpResult& answer) {
    // "InvalidToken" anywhere, quoted or inside a longer text, refuses the key: such an answer holds
    // no quota, whatever its items would read as.
    if (answer.kind == FailureKind::None && !answer.body.contains(QStringLiteral("InvalidToken")))
        return ReadQuota(answer.body);
    return std::nullopt;
}

QuotaAnswer RequestQuota(const QString& apiUrl, const QString& apiKey, const ClientOptions& options,
                         int readTimeoutMs) {
    const HttpResult answer = AskQuota(apiUrl, apiKey, options, quotaConnectTimeoutMs, readTimeoutMs);
    // A status outside 2xx is an answer of the service, which tells nothing about the network.
    if (answer.kind != FailureKind::None && answer.kind != FailureKind::HttpStatus)
        return {std::nullopt, FailureReason(answer, apiKey), answer.certificateRejected, answer.proxyFailure};
    return {QuotaOfAnswer(answer), QString(), false, ProxyFailure::None,
            answer.kind == FailureKind::HttpStatus ? FailureReason(answer, apiKey) : QString()};
}

void StartQuotaRequest(const QString& apiUrl, const QString& apiKey, const ClientOptions& options, int readTimeoutMs,
                       std::shared_ptr<MainThreadPost> post, std::function<void(const QuotaAnswer&)> answered) {
    // Detached: a program that ends meanwhile does not wait for the answer.
    std::thread([=, post = std::move(post), answered = std::move(answered)] {
        QuotaAnswer answer = RequestQuota(apiUrl, apiKey, options, readTimeoutMs);
        post->post([answer = std::move(answer), answered] { answered(answer); });
    }).detach();
}

QString QuotaMessage(const QuotaAnswer& answer) {
    if (answer.quota)
        return QStringLiteral("Remaining quota for API Key is ") + QString::number(*answer.quota);
    if (answer.unreachable.isEmpty())
        return invalidKeyMessage;
    // libcurl's texts may lack the full stop that ours have.
    const QString reason = answer.unreachable.endsWith(u'.') ? answer.unreachable : answer.unreachable + u'.';
    if (answer.proxyFailure != ProxyFailure::None)
        return QStringLiteral("The service could not be reached: %1 %2").arg(reason, ProxyHint());
    // The window trusts the system's store alone: the URL was right, the authority is missing there.
    if (answer.certificateRejected)
        return QStringLiteral("The service could not be reached: %1 %2").arg(reason, TrustStoreHint());
    return QStringLiteral("The service could not be reached: %1 Check the API URL.").arg(reason);
}
