#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

class ConnectionPool;

// How one GET failed; the order is the order in which a failure is classified.
enum class FailureKind {
    None = 0,
    HttpStatus = 1,
    ClosedGracefully = 2,
    SocketError = 3,
    ClientLibrary = 4,
    Other = 5
};

// Which part of the way a proxy failed a request, when the proxy and not the service failed it
// (a failure of kind 4, type EProxyError).
enum class ProxyFailure {
    None = 0,
    Unreachable, // its name could not be resolved, or nothing could be connected to
    Refused,     // it answered the tunnel's CONNECT with a status outside 2xx (the code holds it)
    Failed,      // its handshake failed (SOCKS)
};

struct HttpResult {
    FailureKind kind = FailureKind::None;
    QString body;     // decoded by the answer's charset, else one byte per character (ISO 8859-1)
    int code = 0;     // HTTP status, or the OS error code of a socket error
    QString message;  // status line as received, or the failure's message
    QString typeName; // for client-library failures: EIdReadTimeout, EIdConnectTimeout, ETlsError, EAnswerTooLarge, ...
    // The service asks the client to slow down (a 429, or a 503 with Retry-After): no answer
    // about the address, and no failure of the address either.
    bool slowDown = false;
    int retryAfterMs = -1; // the wait the answer's Retry-After names; -1 when it names none
    ProxyFailure proxyFailure = ProxyFailure::None;
    // The service's certificate was not trusted (an unknown authority, a self-signed certificate).
    bool certificateRejected = false;
};

// Settings of the client; the window runs with the defaults, tests change the others.
struct ClientOptions {
    QString extraCaFile; // when set, certificates are verified against this CA file alone (tests)
    // Trusted certificates as curl's --cacert and --capath take them: a bundle (PEM) instead of the
    // system's, a folder of hashed certificates instead of the system's. Both empty: the system's,
    // or those CURL_CA_BUNDLE, SSL_CERT_FILE and SSL_CERT_DIR name (see TrustPathsFor).
    QString caFile;
    QString caPath;
    // The proxy of every request (libcurl's form: http://, https://, socks5://, socks5h:// ...).
    // Empty: libcurl's own choice from http_proxy, https_proxy, all_proxy and no_proxy.
    QString proxy;
    // The warm connections the request may use and leave open; none: a connection of its own,
    // closed after the answer.
    std::shared_ptr<ConnectionPool> pool;
    int retryPauseMs = 5000;            // FetchUrl's pause after a failed attempt
    int shortestAttemptLimitMs = 30000; // the least whole-duration bound of an attempt (see AttemptLimitMs)
    // Told of every request FetchUrl gives up on, with the request's URL and its last failure, on
    // the worker's thread before the failure's text is returned. Empty: nobody is told.
    std::function<void(const QString& url, const HttpResult& failure)> onFailure;
};

struct HttpRequest {
    QString url;              // used unchanged
    int connectTimeoutMs = 0; // 0 or negative: no limit of the client's own
    int readTimeoutMs = 0;    // bounds each wait for incoming data; 0 or negative: no limit
    QList<QPair<QByteArray, QByteArray>> headers;
    ClientOptions options; // its retry pause is FetchUrl's; one attempt uses the rest
};

// Once per process, before the first request: libcurl's global state, the system trust store,
// the open-file limit. Says on standard error what it could not set up.
void InitHttpClient();

// Raises the soft limit of open files as far as the hard limit and the system allow. False when
// it stays lower.
bool RaiseOpenFileLimit();

// The bound on one attempt's whole duration in milliseconds, so that an answer trickling in
// slower than the read time-out can notice cannot hold a worker for ever: four times the read
// time-out, at least shortestMs; 0 (no bound) when the read time-out is 0 or negative.
std::int64_t AttemptLimitMs(int readTimeoutMs, int shortestMs);

// One attempt, on a connection the options' pool holds open or else on a fresh one; never throws
// for a failure of kinds 1 to 5. A pooled connection the server closed while it was idle is
// replaced by libcurl itself, within the attempt. An answer of more than 1 MiB (status line,
// headers and body) is cut off as a failure of kind 4. A status outside 2xx is a failure of kind
// 1 once its headers have ended; its body is not read.
HttpResult HttpGet(const HttpRequest& request);

using LogFn = std::function<void(const QString&)>;

struct FetchResult {
    QString text;        // the body, an "Error ..." text, or empty when no attempt was made
    bool failed = false; // the last attempt failed: the text is the failure's, never an answer
    // The service asked to slow down (failed is set too); the caller waits and asks again.
    bool slowDown = false;
    int retryAfterMs = -1; // the wait the service named; -1 when it named none
};

// The worker's request: up to requestRetries attempts with a pause after each failed one but the
// last. Gives the body, or an "Error ..." text after the last failure (logged once through log),
// or empty text when requestRetries <= 0. An answer that asks to slow down ends it at once, without
// a pause, a further attempt or a log line: the caller holds new requests and asks again.
FetchResult FetchUrl(const QString& url, int timeoutMs, int requestRetries, const LogFn& log,
                     const ClientOptions& options);
