#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

// How one GET failed; the order is the order in which a failure is classified.
enum class FailureKind {
    None = 0,
    HttpStatus = 1,
    ClosedGracefully = 2,
    SocketError = 3,
    ClientLibrary = 4,
    Other = 5
};

struct HttpRequest {
    QString url;              // used unchanged
    int connectTimeoutMs = 0; // 0 or negative: no limit of the client's own
    int readTimeoutMs = 0;    // bounds each wait for incoming data; 0 or negative: no limit
    QList<QPair<QByteArray, QByteArray>> headers;
};

struct HttpResult {
    FailureKind kind = FailureKind::None;
    QString body;     // decoded by the answer's charset, else one byte per character (ISO 8859-1)
    int code = 0;     // HTTP status, or the OS error code of a socket error
    QString message;  // status line as received, or the failure's message
    QString typeName; // for client-library failures: EIdReadTimeout, EIdConnectTimeout, ETlsError, ...
};

// Knobs for tests only; the program runs with the defaults.
struct ClientOptions {
    QString extraCaFile; // when set, certificates are verified against this CA file instead of the system store
    int retryPauseMs = 5000;
};
ClientOptions& TestClientOptions();

// Once per process, before the first request: libcurl's global state, the system trust store,
// the open-file limit.
void InitHttpClient();

// One attempt on a fresh connection; never throws for a failure of kinds 1 to 5.
HttpResult HttpGet(const HttpRequest& request);

using LogFn = std::function<void(const QString&)>;

// The worker's request: up to requestRetries attempts with a pause after each failed one but the
// last. Returns the body, an "Error ..." text after the last failure (logged once through log),
// or empty text when requestRetries <= 0.
QString FetchUrl(const QString& url, int timeoutMs, int requestRetries, const LogFn& log);
