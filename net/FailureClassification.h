#pragma once

#include "RequestClient.h"

#include <QByteArray>
#include <QString>
#include <curl/curl.h>

#include <cstdint>

// The most an answer may bring: status line, headers and body together. Real answers are a few
// hundred bytes; the bound keeps a broken or hostile server from filling memory.
inline constexpr std::int64_t MaxAnswerBytes = 1024 * 1024;

// A header block this large is refused by libcurl itself (a line of 100 KiB, a block of 300 KiB);
// real ones are a few hundred bytes.
inline constexpr std::int64_t HeaderBlockRefusedBytes = 100 * 1024;

// A final answer's status that fails the request: 3xx (redirects are not followed) and up. A 1xx
// answer is an interim one; the real answer follows it.
inline bool IsFailureStatus(long status) {
    return status >= 300;
}

// How the client's own loop left a transfer.
enum class TransferEnd {
    Finished,       // libcurl ended it; its code says how
    ReadTimeOut,    // no byte came for the read time-out
    AttemptTimeOut, // the attempt outlasted its whole-duration bound
};

// What libcurl and the socket reported about one attempt.
struct TransferFacts {
    bool tlsMissing = false; // https asked for, but libcurl was built without TLS
    TransferEnd end = TransferEnd::Finished;
    CURLcode code = CURLE_OK; // libcurl's result when it ended the transfer
    long httpStatus = 0;      // CURLINFO_RESPONSE_CODE
    long osError = 0;         // CURLINFO_OS_ERRNO: errno of the failed connect, send or receive
    int socketOpenError = 0;  // errno of opening the socket, which libcurl does not report
    bool tls = false;
    bool connectPhaseOver = false;    // TCP connected and, for https, the handshake done
    QByteArray statusLine;            // the last status line seen, without its line end; empty if none
    int retryAfterMs = -1;            // what its Retry-After header names (see RetryAfterMs); -1 if none
    bool headersEnded = false;        // the empty line after the last status line's headers came
    std::int64_t answerBytes = 0;     // header and body bytes taken by the callbacks
    std::int64_t bytesReceived = 0;   // bytes the connection's sockets received, counted by the kernel
    QByteArray errorBuffer;           // libcurl's CURLOPT_ERRORBUFFER text
    long connectStatus = 0;           // CURLINFO_HTTP_CONNECTCODE: a proxy's answer to the tunnel's CONNECT
    long certificateVerifyResult = 0; // CURLINFO_SSL_VERIFYRESULT: why the certificate was refused
    QByteArray url;                   // the request's URL; empty: a proxy's failure is not told apart
};

// Sorts an attempt into success or one of the failure kinds, in the kinds' order, with the
// failure's code, message and type name. A failure status whose headers have ended is that
// failure, whatever became of its body. A success carries the status as its code; the body is
// the caller's. Only texts that cannot hold the URL's path are passed on: libcurl's error buffer
// is used for TLS failures alone, whose texts name hosts and certificates, never the path that
// carries the API key. A proxy that could not be reached, refused the tunnel or failed its
// handshake gives a failure of kind 4 (EProxyError) with ProxyFailure set and libcurl's words
// for it ("CONNECT tunnel failed, response 403"), made from its codes, not from its buffer.
// A 429, or a 503 with a Retry-After, is marked as a request to slow down.
HttpResult ClassifyTransfer(const TransferFacts& facts);

// A failure of kind 5: an error that is no failure of the transfer itself.
HttpResult UnexpectedFailure(const QString& message);

// The status-log message of a failure, and the result text FetchUrl returns for it.
QString FailureLogMessage(const HttpResult& failure);
// Why a request failed, on one line, with the key masked.
QString FailureReason(const HttpResult& failure, const QString& apiKey);
// The failure with the key masked in every text it carries (a status line or a page may repeat
// the request path), for whoever shows or keeps it.
HttpResult MaskedFailure(HttpResult failure, const QString& apiKey);
// What the window can tell a user to do about a failure, or nothing: the proxy for a proxy's
// failure, the API URL for a connection refused or a host not found, the API key for a 401 or
// 403, the system's trust store for a certificate rejected.
QString FailureHint(const HttpResult& failure);
// What the window, which trusts the system's store alone, advises for a rejected certificate.
QString TrustStoreHint();
// What the window, which takes its proxy from the environment, advises for a proxy's failure.
QString ProxyHint();
QString FailureResultText(const HttpResult& failure);
// A failure's kind in a few words: "HTTP status 500", "socket error 104", "connection closed",
// "read time-out", "TLS", "proxy", ...
QString FailureKindText(const HttpResult& failure);
// Its text on one line: "HTTP/1.1 500 Internal Server Error", "Connection reset by peer.".
QString FailureDetailText(const HttpResult& failure);
