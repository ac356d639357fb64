#include "ServiceCheck.h"

#include "QuotaRequest.h"

QString CheckService(const QString& apiUrl, const QString& apiKey, const ClientOptions& options,
                     const std::function<void()>& pump) {
    const HttpResult answer = AskQuota(apiUrl, apiKey, pump, options, 30000);
    // The texts below name the base URL only: the request's own URL holds the key.
    if (answer.kind != FailureKind::None)
        return QStringLiteral("the quota request to %1 failed: %2").arg(apiUrl, FailureReason(answer, apiKey));
    if (!QuotaOfAnswer(answer))
        return QStringLiteral("the service at %1 does not accept the API key: %2")
            .arg(apiUrl, QuotaMessage(QuotaAnswer()));
    return QString();
}
