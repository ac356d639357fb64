#pragma once

#include "RequestClient.h"

#include <QString>
#include <functional>
#include <optional>

// The quota request of "Check quota" and the reading of its answer: the remaining quota of the
// key, or nothing when the key is invalid or the request or its reading failed. The request
// runs on a helper thread while the caller keeps pumping its events.
std::optional<int> RequestQuota(const QString& apiUrl, const QString& apiKey, const std::function<void()>& pump,
                                const ClientOptions& options = {});

// The quota request's answer as it came, asked the same way; connectTimeoutMs bounds the connection.
HttpResult AskQuota(const QString& apiUrl, const QString& apiKey, const std::function<void()>& pump,
                    const ClientOptions& options, int connectTimeoutMs);
// The remaining quota that answer gives, or nothing: a failed request, an invalid key, an
// unreadable answer.
std::optional<int> QuotaOfAnswer(const HttpResult& answer);

// The text "Check quota" shows for that result.
QString QuotaMessage(const std::optional<int>& quota);
