#include "ServiceCheck.h"

#include "ApiUrl.h"
#include "FailureClassification.h"
#include "QuotaCheck.h"
#include "UsefulTools.h"

#include <atomic>
#include <chrono>
#include <thread>

QString CheckService(const QString& apiUrl, const QString& apiKey, const ClientOptions& options,
                     const std::function<void()>& pump) {
    HttpRequest request;
    request.url = QuotaUrl(apiUrl, apiKey);
    request.connectTimeoutMs = 30000;
    request.readTimeoutMs = 30000;
    request.headers = {{"Content-Type", "application/json"}, {"Pragma", "no-cache"}};
    request.options = options;
    HttpResult answer;
    std::atomic<bool> done = false;
    {
        // Joined on every way out, also when a pump throws.
        std::jthread requestThread([&] {
            try {
                answer = HttpGet(request);
            } catch (const std::exception& e) {
                answer = UnexpectedFailure(QString::fromUtf8(e.what()));
            }
            done = true;
        });
        while (!done) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The texts below name the base URL only: the request's own URL holds the key.
    if (answer.kind != FailureKind::None) {
        const QString reason = answer.message.isEmpty() ? FailureLogMessage(answer) : answer.message;
        return QStringLiteral("the quota request to %1 failed: %2")
            .arg(apiUrl, QString(reason).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    }
    if (answer.body.contains(QStringLiteral("\"InvalidToken\"")) || !ReadQuota(answer.body))
        return QStringLiteral("the service at %1 does not accept the API key: %2")
            .arg(apiUrl, QuotaMessage(std::nullopt));
    return QString();
}
