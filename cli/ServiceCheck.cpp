#include "ServiceCheck.h"

#include "FailureClassification.h"
#include "QuotaRequest.h"
#include "UrlText.h"

namespace {

// The proxy a request to url goes through, as libcurl picks it: the option, else the variables
// (no_proxy aside: the proxy is asked for only when one failed the request).
QString proxyFor(const QString& url, const ClientOptions& options) {
    if (!options.proxy.isEmpty())
        return options.proxy;
    const bool https = url.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
    const char* const names[] = {https ? "https_proxy" : "http_proxy", https ? "HTTPS_PROXY" : "", "all_proxy",
                                 "ALL_PROXY"};
    for (const char* name : names)
        if (*name)
            if (const QString proxy = qEnvironmentVariable(name); !proxy.isEmpty())
                return proxy;
    return QString();
}

} // namespace

QString UntrustedCertificateHint() {
    return QStringLiteral("the service's certificate is not trusted: when a private certificate authority signed it, "
                          "name that authority's certificate with --cacert FILE (or a folder of them with --capath "
                          "DIR)");
}

QString CheckService(const QString& apiUrl, const QString& apiKey, const ClientOptions& options) {
    const HttpResult answer = AskQuota(apiUrl, apiKey, options, 30000);
    // The texts below name the base URL only (the request's own URL holds the key), and no URL's
    // user information.
    const QString service = HideUserInfo(apiUrl);
    if (answer.kind != FailureKind::None) {
        const QString reason = FailureReason(answer, apiKey);
        if (answer.proxyFailure != ProxyFailure::None) {
            const QString proxy = proxyFor(apiUrl, options);
            const QString named = proxy.isEmpty() ? QStringLiteral("on the way") : HideUserInfo(proxy);
            switch (answer.proxyFailure) {
            case ProxyFailure::Unreachable:
                return QStringLiteral("the proxy %1 cannot be reached: %2").arg(named, reason);
            case ProxyFailure::Refused:
                return QStringLiteral("the proxy %1 refused: %2").arg(named, reason);
            case ProxyFailure::Failed:
            case ProxyFailure::None:
                break;
            }
            return QStringLiteral("the proxy %1 failed: %2").arg(named, reason);
        }
        if (answer.certificateRejected)
            return QStringLiteral("the quota request to %1 failed: %2; %3")
                .arg(service, reason, UntrustedCertificateHint());
        return QStringLiteral("the quota request to %1 failed: %2").arg(service, reason);
    }
    if (!QuotaOfAnswer(answer))
        return QStringLiteral("the service at %1 does not accept the API key: %2")
            .arg(service, QuotaMessage(QuotaAnswer()));
    return QString();
}
