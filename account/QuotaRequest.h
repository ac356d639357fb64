#pragma once

#include "MainThreadPost.h"
#include "RequestClient.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

// What the quota request came to.
struct QuotaAnswer {
    std::optional<int> quota;         // nothing: no answer, an invalid key, an unreadable answer
    QString unreachable;              // why no answer came, without the key; empty when the service answered
    bool certificateRejected = false; // no answer because the service's certificate was not trusted
    ProxyFailure proxyFailure = ProxyFailure::None; // no answer because the proxy on the way failed
    QString refusal;                                // the status line of an answer outside 200-299, without the key
};

// The quota request's read time-out: each wait for incoming data is given up after it.
constexpr int QuotaReadTimeoutMs = 30000;

// The quota request of "Check quota" and the reading of its answer; it blocks its caller.
QuotaAnswer RequestQuota(const QString& apiUrl, const QString& apiKey, const ClientOptions& options = {},
                         int readTimeoutMs = QuotaReadTimeoutMs);
// The same on a thread of its own: answered runs on the main thread through post once the
// answer is in, or never when the post was closed meanwhile (the window went). Throws
// std::runtime_error when the system refuses the thread.
void StartQuotaRequest(const QString& apiUrl, const QString& apiKey, const ClientOptions& options, int readTimeoutMs,
                       std::shared_ptr<MainThreadPost> post, std::function<void(const QuotaAnswer&)> answered);

// The quota request's answer as it came, asked the same way; connectTimeoutMs bounds the connection.
HttpResult AskQuota(const QString& apiUrl, const QString& apiKey, const ClientOptions& options, int connectTimeoutMs,
                    int readTimeoutMs = QuotaReadTimeoutMs);
// The remaining quota that answer gives, or nothing: a failed request, an invalid key, an
// unreadable answer.
std::optional<int> QuotaOfAnswer(const HttpResult& answer);

// The text "Check quota" shows for that result.
QString QuotaMessage(const QuotaAnswer& answer);
