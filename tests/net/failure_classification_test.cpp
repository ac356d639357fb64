// What libcurl and the socket report, sorted into the five failure kinds with their log line and
// result text; no socket needed.
#include "FailureClassification.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

// libcurl's error buffer may name the URL; only TLS failures may pass it on.
const QByteArray bufferNamingTheKey = "Failed to connect to 127.0.0.1 port 80: /CheckEmail/Secret-Key-77/a@example.com";

// An answer whose headers have ended; code and end keep their defaults, so a case changes only
// what went wrong afterwards. The error buffer holds the key even here, so a message or log line
// built from it would fail the exact comparisons in the table.
TransferFacts answeredWith(long status, const QByteArray& statusLine) {
    TransferFacts facts;
    facts.connectPhaseOver = true;
    facts.httpStatus = status;
    facts.statusLine = statusLine;
    facts.headersEnded = true;
    facts.answerBytes = 200;
    facts.errorBuffer = bufferNamingTheKey;
    return facts;
}

// A transfer that libcurl itself gave up, with no status line and no finished headers. Pass
// connected as false for failures before the connection stood: the same CURLE_OPERATION_TIMEDOUT
// is expected as "Connect timed out." with false and as "Read timed out." with true.
TransferFacts curlFailed(CURLcode code, long osError = 0, bool connected = true) {
    TransferFacts facts;
    facts.code = code;
    facts.osError = osError;
    facts.connectPhaseOver = connected;
    facts.errorBuffer = bufferNamingTheKey;
    return facts;
}

// No socket could be opened; libcurl then reports no errno of its own.
TransferFacts noSocket(int error) {
    // osError stays 0, so the expected code can come only from socketOpenError: EMFILE set there
    // must come out as Socket Error # 24, not as # 0, which is the result when neither field holds
    // an errno.
    TransferFacts facts = curlFailed(CURLE_COULDNT_CONNECT, 0, false);
    facts.socketOpenError = error;
    return facts;
}

// A 500 whose headers had ended, and then what became of its body.
TransferFacts failureStatusThen(CURLcode code, TransferEnd end = TransferEnd::Finished) {
    // The status is expected to win over whatever code and end say, so each case built on this
    // must come out as HttpStatus 500 with the status line as its message.
    TransferFacts facts = answeredWith(500, "HTTP/1.1 500 Internal Server Error");
    facts.code = code;
    facts.end = end;
    return facts;
}

// For transfers stopped by a time bound and not by a libcurl error: code is left at its default,
// so end has to decide. For AttemptTimeOut, connected then picks between EAnswerTimeout (true) and
// EIdConnectTimeout (false).
TransferFacts ended(TransferEnd end, bool connected) {
    TransferFacts facts;
    facts.end = end;
    facts.connectPhaseOver = connected;
    return facts;
}

TEST(FailureClassification, FactsGiveKindCodeMessageTypeLogLineAndResultText) {
    const QString closed = QStringLiteral("Connection Closed Gracefully.");
    const QString closedLog = QStringLiteral("Indy reports, that connection was closed gracefully!");
    // The return type is spelled out because, where Qt is set to build strings lazily, + yields a
    // QStringBuilder that may refer to temporaries already gone when the caller reads it.
    const auto clientLog = [](const QString& type, const QString& message) -> QString {
        return QStringLiteral("Indy raised an exception!\r\nException class: ") + type +
               QStringLiteral("\r\nError message: ") + message;
    };
    // The first arg fills both places marked %1, and the second then takes %2. With 104 and
    // "Connection reset by peer." the number appears after "Error code: " and again after "Socket
    // Error # ".
    const auto socketLog = [](int code, const QString& text) -> QString {
        return QStringLiteral("Indy raised a socket error!\r\nError code: %1\r\nError messageSocket Error # %1\r\n%2")
            .arg(code)
            .arg(text);
    };

    // Shared by the cases in which a 500 arrived and its body then failed. They must log exactly
    // what a complete 500 logs, with no trace of what happened to the body.
    const QString status500Log = QStringLiteral(
        "Indy raised a protocol error!\r\nHTTP status code: 500\r\nError messageHTTP/1.1 500 Internal Server Error");
    const QString status500Text = QStringLiteral("Error HTTP/1.1 500 Internal Server Error");

    // A status line of 200 is not enough for success: until headersEnded is set there is no
    // answer, so this is expected as a graceful close with code 0, not as 200.
    TransferFacts headersUnfinished = answeredWith(200, "HTTP/1.1 200 OK");
    headersUnfinished.headersEnded = false;
    // The status line and the 2000 bytes show that an answer had begun but its headers never
    // ended, hence a graceful close. The same CURLE_WRITE_ERROR without them is the plain
    // EClientError at the end of the table.
    TransferFacts cutInHeaders = curlFailed(CURLE_WRITE_ERROR);
    cutInHeaders.statusLine = "HTTP/1.1 200 OK";
    cutInHeaders.bytesReceived = 2000;
    // Here the headers never ended either, but 300 * 1024 = 307200 bytes had come in, so the
    // expected result is "Answer too large." and not a graceful close. answerBytes is not set:
    // bytesReceived has to show the size.
    TransferFacts headerBlockRefused = curlFailed(CURLE_RECV_ERROR);
    headerBlockRefused.statusLine = "HTTP/1.1 200 OK";
    headerBlockRefused.bytesReceived = 300 * 1024;
    // One byte past the bound turns CURLE_WRITE_ERROR from EClientError into EAnswerTooLarge.
    // Together with justFits this pins the edge: MaxAnswerBytes is still accepted, MaxAnswerBytes
    // + 1 is not.
    TransferFacts tooLarge = curlFailed(CURLE_WRITE_ERROR);
    tooLarge.answerBytes = MaxAnswerBytes + 1;
    TransferFacts justFits = answeredWith(200, "HTTP/1.1 200 OK");
    justFits.answerBytes = MaxAnswerBytes;
    TransferFacts untrusted = curlFailed(CURLE_PEER_FAILED_VERIFICATION, 0, false);
    untrusted.tls = true;
    // Replaces the text naming the key, since this case expects the buffer to become the message
    // word for word.
    untrusted.errorBuffer = "SSL certificate problem: self-signed certificate";
    TransferFacts untrustedWithoutText = untrusted;
    // With nothing in the buffer, the message has to fall back to libcurl's general text for the
    // error code, "SSL peer certificate or SSH remote key was not OK".
    untrustedWithoutText.errorBuffer.clear();
    // Only the connect's own failure may take the errno of opening a socket.
    TransferFacts tlsEndAfterAFailedSocket = curlFailed(CURLE_RECV_ERROR, 0);
    // This can happen when one address family cannot be opened and another then connects. The
    // later receive error has osError 0, so it must stay a graceful close and not turn into a
    // socket error with this stale errno.
    tlsEndAfterAFailedSocket.socketOpenError = EAFNOSUPPORT;
    TransferFacts failureStatusTooLarge = failureStatusThen(CURLE_WRITE_ERROR);
    // The same size and code without a status give EAnswerTooLarge; after a 500 whose headers have
    // ended, the result stays the status failure.
    failureStatusTooLarge.answerBytes = MaxAnswerBytes + 1;
    TransferFacts failureStatusReset = failureStatusThen(CURLE_RECV_ERROR);
    // Without the status this errno gives Socket Error # 104; here the code must remain 500.
    failureStatusReset.osError = ECONNRESET;
    // An interim answer is not the answer: the close that follows it decides.
    TransferFacts interimThenClosed = answeredWith(100, "HTTP/1.1 100 Continue");
    // answeredWith marks the headers as ended, so that flag alone must not make the 100 count: the
    // result is expected to be ClosedGracefully with code 0, neither a success nor an HttpStatus
    // of 100.
    interimThenClosed.code = CURLE_GOT_NOTHING;
    // No libcurl code is set: tlsMissing has to be enough to give ETlsError, even though code
    // still has its default value.
    TransferFacts tlsMissing;
    tlsMissing.tls = true;
    tlsMissing.tlsMissing = true;

    // One row of the table. The rows are filled by position, so a new or moved member means
    // changing each row; {} stands for an empty string.
    struct Case {
        const char* what;
        TransferFacts facts;
        FailureKind kind;
        // What this holds depends on the kind: the HTTP status for None and HttpStatus, the errno
        // for SocketError, and 0 for ClosedGracefully and for the ClientLibrary rows. A host that
        // is not found has no errno, and its row expects the fixed number 11001.
        int code;
        QString message;
        // Filled for the ClientLibrary rows and empty for the others; it is the name shown after
        // "Exception class: " in the log line.
        QString typeName;
        QString log; // empty for a success
        // "Error " followed by the message, except for SocketError, where it is "Error " alone and
        // the details appear only in the log line.
        QString resultText;
    };
    // The socket rows write the errno both as a macro and as digits within the text (ECONNRESET
    // and 104, ECONNREFUSED and 111). Those digits are the Linux values, so the rows hold only
    // where the macros have the same numbers.
    const Case cases[] = {
        {"200", answeredWith(200, "HTTP/1.1 200 OK"), FailureKind::None, 200, {}, {}, {}, {}},
        {"an answer of exactly the largest size", justFits, FailureKind::None, 200, {}, {}, {}, {}},
        {"500",
         answeredWith(500, "HTTP/1.1 500 Internal Server Error"),
         FailureKind::HttpStatus,
         500,
         QStringLiteral("HTTP/1.1 500 Internal Server Error"),
         {},
         QStringLiteral("Indy raised a protocol error!\r\nHTTP status code: 500\r\nError messageHTTP/1.1 500 Internal "
                        "Server Error"),
         QStringLiteral("Error HTTP/1.1 500 Internal Server Error")},
        {"500 whose reason is a verdict marker",
         answeredWith(500, "HTTP/1.1 500 \"Status\":\"Valid\""),
         FailureKind::HttpStatus,
         500,
         QStringLiteral("HTTP/1.1 500 \"Status\":\"Valid\""),
         {},
         QStringLiteral("Indy raised a protocol error!\r\nHTTP status code: 500\r\nError messageHTTP/1.1 500 "
                        "\"Status\":\"Valid\""),
         QStringLiteral("Error HTTP/1.1 500 \"Status\":\"Valid\"")},
        {"302, not followed",
         answeredWith(302, "HTTP/1.1 302 Found"),
         FailureKind::HttpStatus,
         302,
         QStringLiteral("HTTP/1.1 302 Found"),
         {},
         QStringLiteral("Indy raised a protocol error!\r\nHTTP status code: 302\r\nError messageHTTP/1.1 302 Found"),
         QStringLiteral("Error HTTP/1.1 302 Found")},
        {"500 whose body went past the largest size",
         failureStatusTooLarge,
         FailureKind::HttpStatus,
         500,
         QStringLiteral("HTTP/1.1 500 Internal Server Error"),
         {},
         status500Log,
         status500Text},
        {"500 whose body trickled past the whole-attempt bound",
         failureStatusThen(CURLE_OK, TransferEnd::AttemptTimeOut),
         FailureKind::HttpStatus,
         500,
         QStringLiteral("HTTP/1.1 500 Internal Server Error"),
         {},
         status500Log,
         status500Text},
        {"500 whose body stopped coming",
         failureStatusThen(CURLE_OK, TransferEnd::ReadTimeOut),
         FailureKind::HttpStatus,
         500,
         QStringLiteral("HTTP/1.1 500 Internal Server Error"),
         {},
         status500Log,
         status500Text},
        {"500 whose body was cut by a reset",
         failureStatusReset,
         FailureKind::HttpStatus,
         500,
         QStringLiteral("HTTP/1.1 500 Internal Server Error"),
         {},
         status500Log,
         status500Text},
        {"500 whose body was cut short",
         failureStatusThen(CURLE_PARTIAL_FILE),
         FailureKind::HttpStatus,
         500,
         QStringLiteral("HTTP/1.1 500 Internal Server Error"),
         {},
         status500Log,
         status500Text},
        {"500 whose body the client did not read",
         failureStatusThen(CURLE_WRITE_ERROR),
         FailureKind::HttpStatus,
         500,
         QStringLiteral("HTTP/1.1 500 Internal Server Error"),
         {},
         status500Log,
         status500Text},
        {"interim answer, then a close",
         interimThenClosed,
         FailureKind::ClosedGracefully,
         0,
         closed,
         {},
         closedLog,
         QStringLiteral("Error ") + closed},
        {"end taken inside the headers",
         headersUnfinished,
         FailureKind::ClosedGracefully,
         0,
         closed,
         {},
         closedLog,
         QStringLiteral("Error ") + closed},
        {"another error inside the headers",
         cutInHeaders,
         FailureKind::ClosedGracefully,
         0,
         closed,
         {},
         closedLog,
         QStringLiteral("Error ") + closed},
        {"nothing received",
         curlFailed(CURLE_GOT_NOTHING),
         FailureKind::ClosedGracefully,
         0,
         closed,
         {},
         closedLog,
         QStringLiteral("Error ") + closed},
        {"body shorter than announced",
         curlFailed(CURLE_PARTIAL_FILE),
         FailureKind::ClosedGracefully,
         0,
         closed,
         {},
         closedLog,
         QStringLiteral("Error ") + closed},
        {"TLS end without close_notify",
         tlsEndAfterAFailedSocket,
         FailureKind::ClosedGracefully,
         0,
         closed,
         {},
         closedLog,
         QStringLiteral("Error ") + closed},
        {"reset",
         curlFailed(CURLE_RECV_ERROR, ECONNRESET),
         FailureKind::SocketError,
         ECONNRESET,
         QStringLiteral("Socket Error # 104\r\nConnection reset by peer."),
         {},
         socketLog(104, QStringLiteral("Connection reset by peer.")),
         QStringLiteral("Error ")},
        {"refused",
         curlFailed(CURLE_COULDNT_CONNECT, ECONNREFUSED, false),
         FailureKind::SocketError,
         ECONNREFUSED,
         QStringLiteral("Socket Error # 111\r\nConnection refused."),
         {},
         socketLog(111, QStringLiteral("Connection refused.")),
         QStringLiteral("Error ")},
        {"no connection, no errno",
         curlFailed(CURLE_COULDNT_CONNECT, 0, false),
         FailureKind::SocketError,
         0,
         QStringLiteral("Socket Error # 0\r\nCouldn't connect to server."),
         {},
         socketLog(0, QStringLiteral("Couldn't connect to server.")),
         QStringLiteral("Error ")},
        {"the process's descriptors used up",
         noSocket(EMFILE),
         FailureKind::SocketError,
         EMFILE,
         QStringLiteral("Socket Error # 24\r\nToo many open files."),
         {},
         socketLog(24, QStringLiteral("Too many open files.")),
         QStringLiteral("Error ")},
        {"the system's descriptors used up",
         noSocket(ENFILE),
         FailureKind::SocketError,
         ENFILE,
         QStringLiteral("Socket Error # 23\r\nToo many open files in system."),
         {},
         socketLog(23, QStringLiteral("Too many open files in system.")),
         QStringLiteral("Error ")},
        {"host not found",
         curlFailed(CURLE_COULDNT_RESOLVE_HOST, 0, false),
         FailureKind::SocketError,
         11001,
         QStringLiteral("Socket Error # 11001\r\nHost not found."),
         {},
         socketLog(11001, QStringLiteral("Host not found.")),
         QStringLiteral("Error ")},
        {"libcurl's connect time-out", curlFailed(CURLE_OPERATION_TIMEDOUT, 0, false), FailureKind::ClientLibrary, 0,
         QStringLiteral("Connect timed out."), QStringLiteral("EIdConnectTimeout"),
         clientLog(QStringLiteral("EIdConnectTimeout"), QStringLiteral("Connect timed out.")),
         QStringLiteral("Error Connect timed out.")},
        {"libcurl's time-out after connecting", curlFailed(CURLE_OPERATION_TIMEDOUT), FailureKind::ClientLibrary, 0,
         QStringLiteral("Read timed out."), QStringLiteral("EIdReadTimeout"),
         clientLog(QStringLiteral("EIdReadTimeout"), QStringLiteral("Read timed out.")),
         QStringLiteral("Error Read timed out.")},
        {"read time-out", ended(TransferEnd::ReadTimeOut, true), FailureKind::ClientLibrary, 0,
         QStringLiteral("Read timed out."), QStringLiteral("EIdReadTimeout"),
         clientLog(QStringLiteral("EIdReadTimeout"), QStringLiteral("Read timed out.")),
         QStringLiteral("Error Read timed out.")},
        {"whole-attempt bound after connecting", ended(TransferEnd::AttemptTimeOut, true), FailureKind::ClientLibrary,
         0, QStringLiteral("Answer took too long."), QStringLiteral("EAnswerTimeout"),
         clientLog(QStringLiteral("EAnswerTimeout"), QStringLiteral("Answer took too long.")),
         QStringLiteral("Error Answer took too long.")},
        {"whole-attempt bound while connecting", ended(TransferEnd::AttemptTimeOut, false), FailureKind::ClientLibrary,
         0, QStringLiteral("Connect timed out."), QStringLiteral("EIdConnectTimeout"),
         clientLog(QStringLiteral("EIdConnectTimeout"), QStringLiteral("Connect timed out.")),
         QStringLiteral("Error Connect timed out.")},
        {"answer too large", tooLarge, FailureKind::ClientLibrary, 0, QStringLiteral("Answer too large."),
         QStringLiteral("EAnswerTooLarge"),
         clientLog(QStringLiteral("EAnswerTooLarge"), QStringLiteral("Answer too large.")),
         QStringLiteral("Error Answer too large.")},
        {"header block refused by libcurl", headerBlockRefused, FailureKind::ClientLibrary, 0,
         QStringLiteral("Answer too large."), QStringLiteral("EAnswerTooLarge"),
         clientLog(QStringLiteral("EAnswerTooLarge"), QStringLiteral("Answer too large.")),
         QStringLiteral("Error Answer too large.")},
        {"bad URL", curlFailed(CURLE_URL_MALFORMAT, 0, false), FailureKind::ClientLibrary, 0,
         QStringLiteral("URL using bad/illegal format or missing URL."), QStringLiteral("EUrlError"),
         clientLog(QStringLiteral("EUrlError"), QStringLiteral("URL using bad/illegal format or missing URL.")),
         QStringLiteral("Error URL using bad/illegal format or missing URL.")},
        {"unsupported scheme", curlFailed(CURLE_UNSUPPORTED_PROTOCOL, 0, false), FailureKind::ClientLibrary, 0,
         QStringLiteral("Unsupported protocol."), QStringLiteral("EUrlError"),
         clientLog(QStringLiteral("EUrlError"), QStringLiteral("Unsupported protocol.")),
         QStringLiteral("Error Unsupported protocol.")},
        {"untrusted certificate", untrusted, FailureKind::ClientLibrary, 0,
         QStringLiteral("SSL certificate problem: self-signed certificate"), QStringLiteral("ETlsError"),
         clientLog(QStringLiteral("ETlsError"), QStringLiteral("SSL certificate problem: self-signed certificate")),
         QStringLiteral("Error SSL certificate problem: self-signed certificate")},
        {"TLS failure without detail", untrustedWithoutText, FailureKind::ClientLibrary, 0,
         QStringLiteral("SSL peer certificate or SSH remote key was not OK"), QStringLiteral("ETlsError"),
         clientLog(QStringLiteral("ETlsError"), QStringLiteral("SSL peer certificate or SSH remote key was not OK")),
         QStringLiteral("Error SSL peer certificate or SSH remote key was not OK")},
        {"no TLS in libcurl", tlsMissing, FailureKind::ClientLibrary, 0, QStringLiteral("Could not load SSL library."),
         QStringLiteral("ETlsError"),
         clientLog(QStringLiteral("ETlsError"), QStringLiteral("Could not load SSL library.")),
         QStringLiteral("Error Could not load SSL library.")},
        {"any other libcurl error", curlFailed(CURLE_WRITE_ERROR), FailureKind::ClientLibrary, 0,
         QStringLiteral("Failed writing received data to disk/application."), QStringLiteral("EClientError"),
         clientLog(QStringLiteral("EClientError"), QStringLiteral("Failed writing received data to disk/application.")),
         QStringLiteral("Error Failed writing received data to disk/application.")},
    };
    for (const Case& c : cases) {
        // Names the row in failure output; without it a failed check would point only at the
        // shared line in the loop.
        SCOPED_TRACE(c.what);
        const HttpResult result = ClassifyTransfer(c.facts);
        // EXPECT and not ASSERT, so one wrong row does not hide the rows after it.
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.typeName, c.typeName);
        // A success has no log line or result text, so neither function is called with one here.
        if (c.kind == FailureKind::None)
            continue;
        EXPECT_EQ(FailureLogMessage(result), c.log);
        EXPECT_EQ(FailureResultText(result), c.resultText);
    }
}

// The log line is a fixed sentence without the message, while the result text does carry it.
// Someone reading only the log cannot tell two such failures apart.
TEST(FailureClassification, AnyOtherErrorIsKindFiveWithItsMessage) {
    const HttpResult result = UnexpectedFailure(QStringLiteral("libcurl's curl_multi_init failed: no handle"));
    EXPECT_EQ(result.kind, FailureKind::Other);
    EXPECT_EQ(FailureLogMessage(result), QStringLiteral("Exception has been raised!"));
    EXPECT_EQ(FailureResultText(result), QStringLiteral("Error libcurl's curl_multi_init failed: no handle"));
}

} // namespace

namespace {

// A connection through a proxy: libcurl names the proxy in its text; the buffer may hold more.
TransferFacts throughProxy(CURLcode code, const QByteArray& buffer, long osError = 0) {
    // connectPhaseOver is false, as the failure comes before the service is reached. The buffer is
    // passed in because its text matters here: it says which host failed, and url gives the
    // service's own host, verify.invalid, to hold it against.
    TransferFacts facts = curlFailed(code, osError, false);
    facts.url = "http://verify.invalid/CheckEmail/Secret-Key-77/a@example.com";
    facts.errorBuffer = buffer;
    return facts;
}

// Covers the three ways a proxy can fail (unreachable, refusing, broken handshake), then a failure
// of the service itself, which must not be blamed on a proxy.
TEST(FailureClassification, AProxyThatFailsIsToldApartWithLibcurlsWords) {
    const QString key = QStringLiteral("Secret-Key-77");
    // Nothing listens where the proxy should be.
    HttpResult unreachable = ClassifyTransfer(throughProxy(
        CURLE_COULDNT_CONNECT,
        "Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server /CheckEmail/Secret-Key-77",
        ECONNREFUSED));
    EXPECT_EQ(unreachable.kind, FailureKind::ClientLibrary);
    EXPECT_EQ(unreachable.typeName, QStringLiteral("EProxyError"));
    EXPECT_EQ(unreachable.proxyFailure, ProxyFailure::Unreachable);
    // Only the host and port are kept from the buffer. "after 0 ms: Couldn't connect to server"
    // and the path with the key are dropped, and the ending comes from the errno: ECONNREFUSED
    // gives "Connection refused."
    EXPECT_EQ(unreachable.message, QStringLiteral("Failed to connect to 127.0.0.1 port 1: Connection refused."));
    EXPECT_EQ(FailureResultText(unreachable),
              QStringLiteral("Error Failed to connect to 127.0.0.1 port 1: Connection refused."));

    // The proxy's name cannot be resolved.
    const HttpResult unresolved =
        ClassifyTransfer(throughProxy(CURLE_COULDNT_RESOLVE_PROXY, "Could not resolve proxy: proxy.invalid"));
    // Another libcurl code and no errno, yet the same Unreachable: either way no connection to the
    // proxy was made. The buffer's text is kept here, with a full stop added.
    EXPECT_EQ(unresolved.proxyFailure, ProxyFailure::Unreachable);
    EXPECT_EQ(unresolved.message, QStringLiteral("Could not resolve proxy: proxy.invalid."));

    // CONNECT answered with 403: curl's own words, where the client said "Connection Closed Gracefully."
    TransferFacts forbidden = throughProxy(CURLE_RECV_ERROR, "CONNECT tunnel failed, response 403");
    // An https address, because CONNECT is what a client sends to have an HTTP proxy open a tunnel
    // for TLS.
    forbidden.url = "https://verify.invalid/CheckEmail/Secret-Key-77/a@example.com";
    // This tells a refusal from a lost connection: in the table above, CURLE_RECV_ERROR without an
    // errno is a graceful close. The status is also expected as the result's code, 403.
    forbidden.connectStatus = 403;
    const HttpResult refused = ClassifyTransfer(forbidden);
    EXPECT_EQ(refused.proxyFailure, ProxyFailure::Refused);
    EXPECT_EQ(refused.code, 403);
    // Unlike the unresolved name, this text is expected without an added full stop.
    EXPECT_EQ(refused.message, QStringLiteral("CONNECT tunnel failed, response 403"));
    EXPECT_EQ(FailureLogMessage(refused), QStringLiteral("Indy raised an exception!\r\nException class: "
                                                         "EProxyError\r\nError message: CONNECT tunnel failed, "
                                                         "response 403"));

    // A SOCKS handshake that fails.
    const HttpResult handshake = ClassifyTransfer(throughProxy(CURLE_PROXY, "SOCKS5 reply has wrong version"));
    EXPECT_EQ(handshake.proxyFailure, ProxyFailure::Failed);
    // The buffer's "SOCKS5 reply has wrong version" is not passed on; a general text takes its
    // place.
    EXPECT_EQ(handshake.message, QStringLiteral("proxy handshake error."));

    // The unreachable case matters most, as its buffer holds the key; the others carry it in their
    // url, which must not reach the message either.
    for (const HttpResult& result : {unreachable, unresolved, refused, handshake})
        EXPECT_FALSE(result.message.contains(key)) << result.message.toStdString();

    // The service itself refusing, with or without a proxy set: the socket error as before.
    const HttpResult service = ClassifyTransfer(throughProxy(
        CURLE_COULDNT_CONNECT, "Failed to connect to verify.invalid port 80 after 0 ms: Couldn't connect to server",
        ECONNREFUSED));
    EXPECT_EQ(service.kind, FailureKind::SocketError);
    EXPECT_EQ(service.proxyFailure, ProxyFailure::None);
    EXPECT_EQ(service.code, ECONNREFUSED);
}

} // namespace
