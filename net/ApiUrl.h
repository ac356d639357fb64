#pragma once

#include <QString>

// The service's two request forms: "<base>/CheckEmail/<key>/<address>" and
// "<base>/CheckEmail/<key>/TokenInfo".
QString VerificationUrl(const QString& apiUrl, const QString& apiKey, const QString& address);
QString QuotaUrl(const QString& apiUrl, const QString& apiKey);
