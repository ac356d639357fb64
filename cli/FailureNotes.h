#pragma once

#include "RequestClient.h"

#include <QMultiHash>
#include <QString>
#include <mutex>
#include <optional>

// The failures of the run's requests, as the request client tells them (ClientOptions::onFailure,
// on the workers' threads), kept until the run's main thread records each one's result: the
// result carries only the failure's "Error ..." text, which for a socket error says nothing.
// Keyed by the address, the last segment of the request's URL.
class FailureNotes {
public:
    // Any thread.
    void add(const QString& url, const HttpResult& failure);
    // The failure of a request for the address, taken out; nothing when none was told.
    std::optional<HttpResult> take(const QString& address);

private:
    std::mutex mutex_;
    QMultiHash<QString, HttpResult> failures_;
};

// A failure's kind in a few words: "HTTP status 500", "socket error 104", "connection closed",
// "read time-out", "TLS", "proxy", ...
QString FailureKindText(const HttpResult& failure);
// Its text on one line: "HTTP/1.1 500 Internal Server Error", "Connection reset by peer.".
QString FailureDetailText(const HttpResult& failure);
