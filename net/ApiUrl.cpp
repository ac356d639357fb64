#include "ApiUrl.h"

QString VerificationUrl(const QString& apiUrl, const QString& apiKey, const QString& address) {
    return apiUrl + QStringLiteral("/CheckEmail/") + apiKey + QLatin1Char('/') + address;
}

QString QuotaUrl(const QString& apiUrl, const QString& apiKey) {
    return VerificationUrl(apiUrl, apiKey, QStringLiteral("TokenInfo"));
}
