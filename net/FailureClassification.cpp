#include "FailureClassification.h"

#include "FileIo.h"
#include "ResultField.h"
#include "SecretMask.h"

#include <cerrno>

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <optional>
#include <utility>

namespace {

// libcurl reports no errno for a failed name lookup; this is the code Windows sockets use for it.
constexpr int hostNotFoundCode = 11001;

const QString closedGracefully = QStringLiteral("Connection Closed Gracefully.");

HttpResult failure(FailureKind kind, const QString& message, const QString& typeName = {}, int code = 0) {
    HttpResult result;
    result.kind = kind;
    result.message = message;
    result.typeName = typeName;
    result.code = code;
    return result;
}

HttpResult clientError(const QString& message, const QString& typeName) {
    return failure(FailureKind::ClientLibrary, message, typeName);
}

HttpResult socketError(int code, const QString& description) {
    return failure(FailureKind::SocketError, QStringLiteral("Socket Error # %1\r\n%2").arg(code).arg(description), {},
                   code);
}

// The system's text for an errno, as a sentence: "Connection refused.", "Too many open files.".
QString systemErrorText(int error) {
    return ErrnoText(error) + u'.';
}

bool isTlsFailure(CURLcode code) {
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_USE_SSL_FAILED:
        return true;
    default:
        return false;
    }
}

// The chain ends at an authority the client does not trust, which trusting it would mend. A
// certificate made out for another host, expired or revoked is refused for a cause of its own.
bool isUnknownAuthority(long verifyResult) {
    switch (verifyResult) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
        return true;
    default:
        return false;
    }
}

HttpResult statusFailure(const TransferFacts& facts) {
    HttpResult result =
        failure(FailureKind::HttpStatus, QString::fromLatin1(facts.statusLine), {}, int(facts.httpStatus));
    result.retryAfterMs = facts.retryAfterMs;
    // A 503 without Retry-After is an outage, which is a failure like any other.
    result.slowDown = facts.httpStatus == 429 || (facts.httpStatus == 503 && facts.retryAfterMs >= 0);
    return result;
}

HttpResult timedOut(bool connectPhaseOver) {
    if (!connectPhaseOver)
        return clientError(QStringLiteral("Connect timed out."), QStringLiteral("EIdConnectTimeout"));
    return clientError(QStringLiteral("Read timed out."), QStringLiteral("EIdReadTimeout"));
}

HttpResult proxyError(ProxyFailure step, const QString& message, int code = 0) {
    HttpResult result = clientError(message, QStringLiteral("EProxyError"));
    result.proxyFailure = step;
    result.code = code;
    return result;
}

// Host and port of the request's URL, as libcurl names them in "Failed to connect to HOST port
// PORT".
std::pair<QString, int> urlEndpoint(const QByteArray& url) {
    const QUrl parsed(QString::fromUtf8(url));
    const bool tls = parsed.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0;
    return {parsed.host(), parsed.port(tls ? 443 : 80)};
}

// A failure of the proxy on the way rather than of the service. Its texts are made here from
// what libcurl reported, never the error buffer itself, which may name the URL's path.
std::optional<HttpResult> proxyFailure(const TransferFacts& facts) {
    if (facts.url.isEmpty())
        return std::nullopt;
    const QString buffer = QString::fromUtf8(facts.errorBuffer);
    switch (facts.code) {
    case CURLE_COULDNT_RESOLVE_PROXY: {
        static const QRegularExpression named(QStringLiteral("^Could not resolve proxy: ([^\\s/]+)"));
        const QRegularExpressionMatch match = named.match(buffer);
        return proxyError(ProxyFailure::Unreachable,
                          match.hasMatch() ? QStringLiteral("Could not resolve proxy: %1.").arg(match.captured(1))
                                           : QStringLiteral("Could not resolve the proxy."));
    }
    case CURLE_PROXY:
        return proxyError(ProxyFailure::Failed, QString::fromUtf8(curl_easy_strerror(facts.code)) + u'.');
    case CURLE_COULDNT_CONNECT: {
        // libcurl names the host it could not reach: the proxy's when a proxy was on the way.
        static const QRegularExpression named(QStringLiteral("^Failed to connect to ([^\\s/]+) port (\\d+)"));
        const QRegularExpressionMatch match = named.match(buffer);
        if (!match.hasMatch())
            return std::nullopt;
        const QString host = match.captured(1);
        const int port = match.captured(2).toInt();
        const auto [urlHost, urlPort] = urlEndpoint(facts.url);
        if (host.compare(urlHost, Qt::CaseInsensitive) == 0 && port == urlPort)
            return std::nullopt;
        const int error = facts.osError ? int(facts.osError) : facts.socketOpenError;
        return proxyError(
            ProxyFailure::Unreachable,
            QStringLiteral("Failed to connect to %1 port %2: %3")
                .arg(host)
                .arg(port)
                .arg(error ? systemErrorText(error) : QString::fromUtf8(curl_easy_strerror(facts.code)) + u'.'),
            error);
    }
    default:
        break;
    }
    // Only a proxy answers CONNECT; an answer outside 2xx ends the tunnel before the service.
    if (facts.connectStatus >= 300)
        return proxyError(ProxyFailure::Refused,
                          QStringLiteral("CONNECT tunnel failed, response %1").arg(facts.connectStatus),
                          int(facts.connectStatus));
    return std::nullopt;
}

// A transfer that libcurl ended with an error.
HttpResult curlFailure(const TransferFacts& facts) {
    if (std::optional<HttpResult> proxy = proxyFailure(facts))
        return *proxy;
    const QString curlText = QString::fromUtf8(curl_easy_strerror(facts.code));
    const int osError = int(facts.osError);
    switch (facts.code) {
    case CURLE_OPERATION_TIMEDOUT:
        return timedOut(facts.connectPhaseOver);
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return failure(FailureKind::ClosedGracefully, closedGracefully);
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // A TLS peer that ends the stream without close_notify leaves no errno.
        if (osError == 0)
            return failure(FailureKind::ClosedGracefully, closedGracefully);
        return socketError(osError, systemErrorText(osError));
    case CURLE_COULDNT_CONNECT: {
        // No socket at all (too many open files) leaves libcurl's errno at 0.
        const int error = osError ? osError : facts.socketOpenError;
        return socketError(error, error ? systemErrorText(error) : curlText + u'.');
    }
    case CURLE_COULDNT_RESOLVE_HOST:
        return socketError(hostNotFoundCode, QStringLiteral("Host not found."));
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return clientError(curlText + u'.', QStringLiteral("EUrlError"));
    default:
        break;
    }
    // libcurl may take a close in the middle of the header block for some other error.
    if (!facts.statusLine.isEmpty() && !facts.headersEnded)
        return failure(FailureKind::ClosedGracefully, closedGracefully);
    if (isTlsFailure(facts.code)) {
        const QString detail = QString::fromUtf8(facts.errorBuffer);
        HttpResult result = clientError(detail.isEmpty() ? curlText : detail, QStringLiteral("ETlsError"));
        result.certificateRejected =
            facts.code == CURLE_PEER_FAILED_VERIFICATION && isUnknownAuthority(facts.certificateVerifyResult);
        return result;
    }
    return clientError(curlText + u'.', QStringLiteral("EClientError"));
}

// A transfer that libcurl ended without an error.
HttpResult answered(const TransferFacts& facts) {
    // libcurl may take a close in the middle of the header block for the end of the answer.
    if (!facts.headersEnded)
        return failure(FailureKind::ClosedGracefully, closedGracefully);
    if (facts.httpStatus < 200 || facts.httpStatus > 299)
        return statusFailure(facts);
    HttpResult result;
    result.code = int(facts.httpStatus);
    return result;
}

} // namespace

HttpResult ClassifyTransfer(const TransferFacts& facts) {
    if (facts.tlsMissing)
        return clientError(QStringLiteral("Could not load SSL library."), QStringLiteral("ETlsError"));
    // The status line came first: the client stops reading such an answer once its headers have
    // ended, and what happened to its body does not change it.
    if (facts.headersEnded && IsFailureStatus(facts.httpStatus))
        return statusFailure(facts);
    // Checked before anything else: the client, or libcurl in the header block, cut such an
    // answer off.
    if (facts.answerBytes > MaxAnswerBytes ||
        (facts.code != CURLE_OK && !facts.headersEnded && facts.bytesReceived >= HeaderBlockRefusedBytes))
        return clientError(QStringLiteral("Answer too large."), QStringLiteral("EAnswerTooLarge"));
    switch (facts.end) {
    case TransferEnd::ReadTimeOut:
        return timedOut(true);
    case TransferEnd::AttemptTimeOut:
        if (!facts.connectPhaseOver)
            return timedOut(false);
        return clientError(QStringLiteral("Answer took too long."), QStringLiteral("EAnswerTimeout"));
    case TransferEnd::Finished:
        break;
    }
    return facts.code == CURLE_OK ? answered(facts) : curlFailure(facts);
}

HttpResult UnexpectedFailure(const QString& message) {
    return failure(FailureKind::Other, message);
}

QString FailureLogMessage(const HttpResult& failure) {
    switch (failure.kind) {
    case FailureKind::HttpStatus:
        // The status line is the server's text: it must not add lines of its own to the log.
        return QStringLiteral("Indy raised a protocol error!\r\nHTTP status code: ") + QString::number(failure.code) +
               QStringLiteral("\r\nError message") + BlankControls(failure.message);
    case FailureKind::ClosedGracefully:
        return QStringLiteral("Indy reports, that connection was closed gracefully!");
    case FailureKind::SocketError:
        return QStringLiteral("Indy raised a socket error!\r\nError code: ") + QString::number(failure.code) +
               QStringLiteral("\r\nError message") + failure.message;
    case FailureKind::ClientLibrary:
        return QStringLiteral("Indy raised an exception!\r\nException class: ") + failure.typeName +
               QStringLiteral("\r\nError message: ") + failure.message;
    case FailureKind::None:
    case FailureKind::Other:
        break;
    }
    return QStringLiteral("Exception has been raised!");
}

QString FailureResultText(const HttpResult& failure) {
    // A socket error's code and message stay in the log only.
    if (failure.kind == FailureKind::SocketError)
        return QStringLiteral("Error ");
    return QStringLiteral("Error ") + failure.message;
}

QString FailureReason(const HttpResult& failure, const QString& apiKey) {
    const QString reason = failure.message.isEmpty() ? FailureLogMessage(failure) : failure.message;
    return MaskSecret(reason, apiKey).replace(QStringLiteral("\r\n"), QStringLiteral(" "));
}

HttpResult MaskedFailure(HttpResult failure, const QString& apiKey) {
    failure.message = MaskSecret(failure.message, apiKey);
    failure.body = MaskSecret(failure.body, apiKey);
    failure.typeName = MaskSecret(failure.typeName, apiKey);
    return failure;
}

QString FailureHint(const HttpResult& failure) {
    // The proxy's own failure says nothing of the service's URL.
    if (failure.proxyFailure != ProxyFailure::None)
        return ProxyHint();
    const bool wrongPlace =
        failure.kind == FailureKind::SocketError && (failure.code == ECONNREFUSED || failure.code == hostNotFoundCode);
    if (wrongPlace)
        return QStringLiteral("Check the API URL on the Parameters page.");
    if (failure.kind == FailureKind::HttpStatus && (failure.code == 401 || failure.code == 403))
        return QStringLiteral("Check the API key on the Parameters page.");
    if (failure.certificateRejected)
        return TrustStoreHint();
    return QString();
}

QString ProxyHint() {
    return QStringLiteral("Check the proxy that http_proxy, https_proxy or all_proxy names.");
}

QString TrustStoreHint() {
    return QStringLiteral("The service's certificate is not trusted: add the certificate of the authority that "
                          "signed it to the system's trust store.");
}

QString FailureKindText(const HttpResult& failure) {
    switch (failure.kind) {
    case FailureKind::HttpStatus:
        return QStringLiteral("HTTP status %1").arg(failure.code);
    case FailureKind::ClosedGracefully:
        return QStringLiteral("connection closed");
    case FailureKind::SocketError:
        return QStringLiteral("socket error %1").arg(failure.code);
    case FailureKind::ClientLibrary: {
        static const QHash<QString, QString> names{
            {QStringLiteral("EIdReadTimeout"), QStringLiteral("read time-out")},
            {QStringLiteral("EIdConnectTimeout"), QStringLiteral("connect time-out")},
            {QStringLiteral("EAnswerTimeout"), QStringLiteral("answer too slow")},
            {QStringLiteral("EAnswerTooLarge"), QStringLiteral("answer too large")},
            {QStringLiteral("ETlsError"), QStringLiteral("TLS")},
            {QStringLiteral("EUrlError"), QStringLiteral("URL")},
            {QStringLiteral("EProxyError"), QStringLiteral("proxy")},
        };
        return names.value(failure.typeName, QStringLiteral("client error"));
    }
    case FailureKind::None:
    case FailureKind::Other:
        break;
    }
    return QStringLiteral("error");
}

QString FailureDetailText(const HttpResult& failure) {
    // A socket error's message is "Socket Error # N" and the system's text on a line of its own.
    QString text =
        failure.kind == FailureKind::SocketError ? failure.message.section(QStringLiteral("\r\n"), 1) : failure.message;
    if (text.isEmpty())
        text = failure.message;
    return BlankControls(text).simplified();
}
