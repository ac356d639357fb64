#include "ApiUrl.h"

#include <QUrl>

QString VerificationUrl(const QString& apiUrl, const QString& apiKey, const QString& address) {
    // The key is one path segment: a blank, "/", "?" or "#" in it must not change the request.
    // The unreserved characters stay as they are, so an ordinary key is sent unchanged.
    return apiUrl + QStringLiteral("/CheckEmail/") + QString::fromLatin1(QUrl::toPercentEncoding(apiKey)) +
           QLatin1Char('/') + address;
}

QString QuotaUrl(const QString& apiUrl, const QString& apiKey) {
    return VerificationUrl(apiUrl, apiKey, QStringLiteral("TokenInfo"));
}
