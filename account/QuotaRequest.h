#pragma once

#include "RequestClient.h"

#include <QString>
#include <functional>
#include <optional>

// What the quota request came to.
struct QuotaAnswer {
    std::optional<int> quota;         // nothing: no answer, an invalid key, an unreadable answer
    QString unreachable;              // why no answer came, without the key; empty when the service answered
    bool certificateRejected = false; // no answer because the service's certificate was not trusted
};

// The quota request of "Check quota" and the reading of its answer. The request runs on a helper
// thread while the caller keeps pumping its events.
QuotaAnswer RequestQuota(const QString& apiUrl, const QString& apiKey, const std::function<void()>& pump,
                         const ClientOptions& options = {});

// The quota request's answer as it came, asked the same way; connectTimeoutMs bounds the connection.
HttpResult AskQuota(const QString& apiUrl, const QString& apiKey, const std::function<void()>& pump,
                    const ClientOptions& options, int connectTimeoutMs);
// The remaining quota that answer gives, or nothing: a failed request, an invalid key, an
// unreadable answer.
std::optional<int> QuotaOfAnswer(const HttpResult& answer);

// The text "Check quota" shows for that result.
QString QuotaMessage(const QuotaAnswer& answer);
