/*
 * Runs HttpGet and FetchUrl against local test servers and checks what comes back: the body or
 * failure text, the failure's kind and code, the log lines, the requests counted and the time
 * taken. The shared fixture offers two routes: get makes a single HttpGet attempt and shows the
 * classified result, while fetch goes through FetchUrl with its attempts, pauses and logging. Both
 * pass on the fixture's options, so a test has to change those before it calls either. The TLS
 * fixture builds on the same helpers and adds a test authority. Expected messages are often
 * compared whole, so a changed word or line break fails a test.
 */
#include "BlockedListener.h"
#include "CertHelpers.h"
#include "ConnectionPool.h"
#include "LoopbackListener.h"
#include "RawFaultServer.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Compared character by character with the body the client returns, so the order of the fields and
// the absence of spaces matter.
const QString validAnswer = QStringLiteral(R"({"Email":"valid.a@example.com","Status":"Valid","StatusCode":"250"})");

// Collects what FetchUrl logs, from any thread.
struct LogLines {
    // Taken for each append in the sink. The tests read lines without it, which is sound because
    // they do so after the fetch has returned or its thread has been joined.
    std::mutex mutex;
    QStringList lines;
    // The returned function holds a pointer to this object, so the object must stay alive and in
    // place for as long as the client may log.
    LogFn sink() {
        return [this](const QString& line) {
            const std::lock_guard lock(mutex);
            lines << line;
        };
    }
};

// The cast drops the fraction of a millisecond, so 299.9 ms counts as 299: a lower bound checked
// against this value is truly reached.
milliseconds since(Clock::time_point start) {
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

// A loopback port on which nothing listens.
int closedPort() {
    // The port stays 0 in the address, which makes the kernel pick a free one at bind; getsockname
    // then reads it back. As listen is not called, a connection to it is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A request on a connection that an earlier one left open meets its read time-out as one on a
// new connection does: the service's headers came, then nothing.
void expectReadTimeOutOnAWarmConnection(const ServiceFixture& service, ClientOptions options) {
    // The first request can leave its connection here for the second to take up. The options came
    // by value, so the caller's own stay without this pool.
    options.pool = std::make_shared<ConnectionPool>(1);
    HttpRequest request;
    request.readTimeoutMs = 200;
    request.connectTimeoutMs = 5000;
    request.options = options;
    const auto get = [&](const char* address) {
        request.url = service.baseUrl() + QStringLiteral("/CheckEmail/key/") + QLatin1String(address);
        return HttpGet(request);
    };
    // A failed first request would leave no open connection to test, so the helper stops here. The
    // assertion returns from this helper, not from the test that called it.
    ASSERT_EQ(get("valid.a@example.com").kind, FailureKind::None);
    const auto start = Clock::now();
    const HttpResult stalled = get("stall.b@example.com");
    EXPECT_EQ(stalled.typeName, QStringLiteral("EIdReadTimeout")) << stalled.message.toStdString();
    // The bound is well above the 200 ms read time-out and well below the 5000 ms connect
    // time-out, so a stall ended by the latter would fail here.
    EXPECT_LT(since(start), milliseconds(1500));
}

// Base for the plain HTTP tests and, through Tls, for the HTTPS ones. GoogleTest builds a new
// object for each test, so options changed in one test do not carry over to the next.
class RequestClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitHttpClient(); }
    // Shortens the pause between attempts from the default 5000 ms, so that tests with several
    // attempts stay quick.
    void SetUp() override { options.retryPauseMs = 50; }

    // Goes past FetchUrl, so there is no retry and no log, and the kind, code and type name of the
    // failure remain visible.
    HttpResult get(const QString& url, int readTimeoutMs = 5000, int connectTimeoutMs = 5000) const {
        HttpRequest request;
        request.url = url;
        request.readTimeoutMs = readTimeoutMs;
        request.connectTimeoutMs = connectTimeoutMs;
        request.options = options;
        return HttpGet(request);
    }
    // FetchUrl's text; whether it reports a failure must agree with the text.
    QString fetch(const QString& url, int timeoutMs, int attempts, const LogFn& log) const {
        // The one time-out goes to FetchUrl, which also makes the attempts and writes the log. An
        // empty text, as after zero attempts or an empty body, must come with failed unset.
        const FetchResult result = FetchUrl(url, timeoutMs, attempts, log, options);
        EXPECT_EQ(result.failed, result.text.startsWith(QStringLiteral("Error "))) << result.text.toStdString();
        return result.text;
    }

    ClientOptions options;
};

TEST_F(RequestClient, SuccessReturnsTheBodyAndLogsNothing) {
    ServiceFixture service;
    LogLines log;
    EXPECT_EQ(fetch(service.baseUrl() + QStringLiteral("/CheckEmail/abcd/valid.a@example.com"), 5000, 1, log.sink()),
              validAnswer);
    EXPECT_TRUE(log.lines.isEmpty());
    // The one request carried the JSON content type; the key reached the service's log masked.
    EXPECT_EQ(service.logLines(),
              QStringList{QStringLiteral("GET /CheckEmail/ab***/valid.a@example.com Content-Type: application/json "
                                         "Pragma: -")});
}

// An empty body is a success, not a fault: the single request is answered, nothing is logged, and
// the text carries no "Error " prefix.
TEST_F(RequestClient, EmptyBodyGivesEmptyTextAndNoLog) {
    RawFaultServer raw;
    LogLines log;
    const QString result = fetch(raw.urlFor(QStringLiteral("empty")), 5000, 1, log.sink());
    EXPECT_TRUE(result.isEmpty());
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_EQ(raw.requests(), 1);
}

TEST_F(RequestClient, StatusErrorLogsCodeAndStatusLine) {
    ServiceFixture service;
    LogLines log;
    const QString result =
        fetch(service.baseUrl() + QStringLiteral("/CheckEmail/abcd/status500.a@example.com"), 5000, 1, log.sink());
    EXPECT_EQ(result, QStringLiteral("Error HTTP/1.1 500 Internal Server Error"));
    // "Error message" runs straight into the status line with no separator. The comparison is
    // exact, so adding a colon or space to the log format would fail here.
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("Indy raised a protocol error!\r\nHTTP status code: 500\r\n"
                                                    "Error messageHTTP/1.1 500 Internal Server Error")});
}

TEST_F(RequestClient, RefusedConnectionGivesBareErrorAndLogsTheSystemCode) {
    LogLines log;
    const QString url = QStringLiteral("http://127.0.0.1:%1/CheckEmail/abcd/a@example.com").arg(closedPort());
    // For a socket error the result text stops after "Error "; the reason appears in the log
    // alone. Code 111 is ECONNREFUSED on Linux.
    EXPECT_EQ(fetch(url, 2000, 1, log.sink()), QStringLiteral("Error "));
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("Indy raised a socket error!\r\nError code: 111\r\n"
                                                    "Error messageSocket Error # 111\r\nConnection refused.")});
}

TEST_F(RequestClient, AttemptCountDecidesRequestsAndOnlyTheLastFailureIsLogged) {
    struct Case {
        int attempts;
        int requests;
    };
    // With -1 or 0 attempts nothing is sent, the text is empty and nothing is logged. With 3
    // attempts the server sees three requests, yet there is still a single log line.
    for (const Case& c : {Case{-1, 0}, Case{0, 0}, Case{1, 1}, Case{3, 3}}) {
        SCOPED_TRACE(c.attempts);
        // A new server and log in each round let both counts start at zero.
        RawFaultServer raw;
        LogLines log;
        const QString result = fetch(raw.urlFor(QStringLiteral("reset")), 2000, c.attempts, log.sink());
        EXPECT_EQ(raw.requests(), c.requests);
        EXPECT_EQ(result, c.requests == 0 ? QString() : QStringLiteral("Error "));
        EXPECT_EQ(log.lines.size(), c.requests == 0 ? 0 : 1);
    }
}

TEST_F(RequestClient, ThreeFailedAttemptsTakeTwoRealPauses) {
    // Puts the defaults back in place of the 50 ms pause from SetUp, since this test measures the
    // real one.
    options = ClientOptions();
    ASSERT_EQ(options.retryPauseMs, 5000);
    RawFaultServer raw;
    LogLines log;
    const auto start = Clock::now();
    EXPECT_EQ(fetch(raw.urlFor(QStringLiteral("reset")), 2000, 3, log.sink()), QStringLiteral("Error "));
    const milliseconds took = since(start);
    // Three attempts have two gaps, so 2 x 5000 = 10000 ms is the least. A further pause after the
    // last attempt would make 15000 ms and break the upper bound.
    EXPECT_GE(took, milliseconds(10000));
    EXPECT_LT(took, milliseconds(12000));
    EXPECT_EQ(raw.requests(), 3);
    EXPECT_EQ(log.lines, QStringList{QStringLiteral("Indy raised a socket error!\r\nError code: 104\r\n"
                                                    "Error messageSocket Error # 104\r\nConnection reset by peer.")});
}

TEST_F(RequestClient, FailureThenSuccessReturnsTheBodyWithoutLog) {
    RawFaultServer raw;
    LogLines log;
    const QString result = fetch(raw.urlFor(QStringLiteral("failfirst")), 2000, 3, log.sink());
    EXPECT_TRUE(result.contains(QStringLiteral("\"Status\":\"Valid\""))) << result.toStdString();
    // Three attempts were allowed but the second succeeded, so the third is not made, and the
    // first one's failure is dropped without a log line.
    EXPECT_EQ(raw.requests(), 2);
    EXPECT_TRUE(log.lines.isEmpty());
}

// Tells two endings apart: a reset connection is a socket error with code 104, while a peer that
// closes before the answer is complete gives ClosedGracefully with code 0.
TEST_F(RequestClient, PeerFaultsAreClassified) {
    RawFaultServer raw;
    ServiceFixture service;
    const QString closed = QStringLiteral("Connection Closed Gracefully.");
    struct Case {
        QString url;
        FailureKind kind;
        int code;
        QString message;
    };
    const QString serviceUrl = service.baseUrl() + QStringLiteral("/CheckEmail/abcd/");
    const Case cases[] = {
        {raw.urlFor(QStringLiteral("reset")), FailureKind::SocketError, 104,
         QStringLiteral("Socket Error # 104\r\nConnection reset by peer.")},
        {raw.urlFor(QStringLiteral("closeinheaders")), FailureKind::ClosedGracefully, 0, closed},
        {raw.urlFor(QStringLiteral("shortlength")), FailureKind::ClosedGracefully, 0, closed},
        {raw.urlFor(QStringLiteral("unfinishedchunk")), FailureKind::ClosedGracefully, 0, closed},
        {serviceUrl + QStringLiteral("close.a@example.com"), FailureKind::ClosedGracefully, 0, closed},
        {serviceUrl + QStringLiteral("reset.a@example.com"), FailureKind::SocketError, 104,
         QStringLiteral("Socket Error # 104\r\nConnection reset by peer.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        // The kind and the code are what is tested here, and FetchUrl's text would not show them.
        const HttpResult result = get(c.url);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
    }
}

TEST_F(RequestClient, ClosedPeerAndClientErrorsGiveTheirLogAndResultTexts) {
    RawFaultServer raw;
    LogLines log;
    EXPECT_EQ(fetch(raw.urlFor(QStringLiteral("shortlength")), 2000, 1, log.sink()),
              QStringLiteral("Error Connection Closed Gracefully."));
    // The scheme itself is refused, so this case needs no server. Its log line must follow that of
    // the closed connection, as both calls share one log.
    EXPECT_EQ(fetch(QStringLiteral("ftp://127.0.0.1/CheckEmail/abcd/a@example.com"), 2000, 1, log.sink()),
              QStringLiteral("Error Unsupported protocol."));
    EXPECT_EQ(log.lines, QStringList({QStringLiteral("Indy reports, that connection was closed gracefully!"),
                                      QStringLiteral("Indy raised an exception!\r\nException class: EUrlError\r\n"
                                                     "Error message: Unsupported protocol.")}));
}

// The read time-out bounds each wait for data: it fires no earlier than set and soon after, before
// the headers as well as in the middle of the body.
TEST_F(RequestClient, ReadTimeOutIsExact) {
    // Short enough for a quick test, yet three times the 100 ms of lateness allowed below.
    constexpr int timeoutMs = 300;
    RawFaultServer raw;
    for (const QString& scenario : {QStringLiteral("stallheaders"), QStringLiteral("stallbody")}) {
        SCOPED_TRACE(scenario.toStdString());
        LogLines log;
        const auto start = Clock::now();
        EXPECT_EQ(fetch(raw.urlFor(scenario), timeoutMs, 1, log.sink()), QStringLiteral("Error Read timed out."));
        const milliseconds took = since(start);
        EXPECT_GE(took, milliseconds(timeoutMs));
        EXPECT_LT(took, milliseconds(timeoutMs + 100));
        EXPECT_EQ(log.lines,
                  QStringList{QStringLiteral("Indy raised an exception!\r\nException class: EIdReadTimeout\r\n"
                                             "Error message: Read timed out.")});
    }
}

TEST_F(RequestClient, TricklingAnswerOutlastingTheTimeOutSucceeds) {
    // About 150 bytes 10 ms apart: longer in all than the time-out, each gap far below it.
    RawFaultServer raw(milliseconds(10));
    // The 0 and -5 rounds show that a time-out of zero or less does not fail the request. In the
    // 300 round the limit on the whole attempt does not cut in either: four times 300 is 1200 ms,
    // but the default shortest limit of 30000 ms applies.
    for (const int timeoutMs : {300, 0, -5}) {
        SCOPED_TRACE(timeoutMs);
        const auto start = Clock::now();
        const HttpResult result = get(raw.urlFor(QStringLiteral("trickle")), timeoutMs, timeoutMs);
        EXPECT_EQ(result.kind, FailureKind::None) << result.message.toStdString();
        EXPECT_TRUE(result.body.contains(QStringLiteral("\"Status\":\"Valid\"")));
        // Three times the 300 ms time-out, which proves that the time-out is restarted by arriving
        // data and does not bound the whole answer.
        EXPECT_GT(since(start), milliseconds(900));
    }
}

TEST_F(RequestClient, ConnectTimeOutIsReportedAsSuch) {
    BlockedListener blocked;
    LogLines log;
    const auto start = Clock::now();
    EXPECT_EQ(fetch(blocked.baseUrl() + QStringLiteral("/CheckEmail/abcd/a@example.com"), 300, 1, log.sink()),
              QStringLiteral("Error Connect timed out."));
    const milliseconds took = since(start);
    // libcurl keeps its timers in whole milliseconds and may fire within one of the limit.
    EXPECT_GE(took, milliseconds(299));
    // Far below the default bounds on a whole attempt, so it must be the 300 ms connect time-out
    // that ended the wait.
    EXPECT_LT(took, milliseconds(1000));
    EXPECT_EQ(log.lines,
              QStringList{QStringLiteral("Indy raised an exception!\r\nException class: EIdConnectTimeout\r\n"
                                         "Error message: Connect timed out.")});
}

TEST_F(RequestClient, ReadTimeOutHoldsOnAWarmConnection) {
    const ServiceFixture service;
    // Options are passed by value and the helper sets its own pool, so this test needs none.
    expectReadTimeOutOnAWarmConnection(service, options);
}

// Bytes 20 ms apart on a connection left open keep the answer alive, though no header line is
// whole within the read time-out: the kernel's count of the socket's bytes is read there too.
TEST_F(RequestClient, ATricklingAnswerOnAWarmConnectionSucceeds) {
    RawFaultServer raw(milliseconds(20));
    options.pool = std::make_shared<ConnectionPool>(1);
    // The first answer has to succeed, or there would be no open connection for the second request
    // to meet.
    ASSERT_EQ(get(raw.urlFor(QStringLiteral("warmtrickle")), 200).kind, FailureKind::None);
    const HttpResult result = get(raw.urlFor(QStringLiteral("warmtrickle")), 200);
    EXPECT_EQ(result.kind, FailureKind::None) << result.message.toStdString();
    EXPECT_EQ(raw.requests(), 2) << "the second request went on the first one's connection";
}

TEST_F(RequestClient, BodyIsDecodedByItsDeclaredCharset) {
    RawFaultServer raw;
    const HttpResult result = get(raw.urlFor(QStringLiteral("windows1252")));
    ASSERT_EQ(result.kind, FailureKind::None);
    // The euro sign tells the charsets apart: windows-1252 has it at byte 0x80, where ISO 8859-1
    // has a control character. The accented e is the same byte in both and would not show a
    // mix-up.
    EXPECT_EQ(result.body, QStringLiteral("caf\u00e9 \u20ac"));
}

// Repeats the fixture's set-up with a test authority that the client is told to trust. Tests that
// want the authority distrusted override extraCaFile themselves.
class Tls : public RequestClient {
protected:
    // This hides the base class's static function of the same name, so the client has to be
    // initialised here as well.
    static void SetUpTestSuite() {
        InitHttpClient();
        certificates = std::make_unique<TestCertificates>();
    }
    static void TearDownTestSuite() { certificates.reset(); }
    void SetUp() override {
        // Must be called explicitly, since the override replaces the base version and the short
        // retry pause would otherwise be lost.
        RequestClient::SetUp();
        options.extraCaFile = certificates->caFile();
    }
    // Shared by all tests of the suite, so the certificates are made once. They are released in
    // TearDownTestSuite, after the last test.
    static inline std::unique_ptr<TestCertificates> certificates;
};

TEST_F(Tls, ReadTimeOutHoldsOnAWarmConnection) {
    const ServiceFixture service(certificates->goodServer());
    expectReadTimeOutOnAWarmConnection(service, options);
}

// A TLS server on one connection: the first request's answer comes whole, the second's a byte a
// record, 20 ms apart, so that no header line is whole within a 200 ms read time-out.
TEST_F(Tls, ATricklingAnswerOnAWarmConnectionSucceeds) {
    // These are the arguments meant for the service's command line; the lambda below picks the
    // value that follows a given option, so this server can use the same certificate and key.
    const QStringList server = certificates->goodServer();
    const auto file = [&server](const char* option) {
        return server.value(server.indexOf(QLatin1String(option)) + 1).toStdString();
    };
    // The deleter frees the context on an early return from an assertion too. The serving thread
    // uses it by reference, so it must outlive that thread, which the join below ensures.
    const std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
    ASSERT_EQ(SSL_CTX_use_certificate_chain_file(context.get(), file("--tls-cert").c_str()), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(context.get(), file("--tls-key").c_str(), SSL_FILETYPE_PEM), 1);
    sockaddr_in address{};
    // Fills in address, whose port later goes into the URL.
    const int listener = openLoopbackListener(1, address);
    ASSERT_GE(listener, 0);
    std::atomic<int> requests = 0;
    // From here until the join no ASSERT may return from the test: destroying a std::thread that
    // is still joinable terminates the program.
    std::thread serving([&] {
        // A write to a client that gave up must not end the test program.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // The mask holds for this thread alone. A write to a closed connection then fails with an
        // error, SSL_write returns a value of zero or less, and the loop below breaks off.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        pollfd waiting{listener, POLLIN, 0};
        // If no client connects within 5 s the thread ends by itself, so the join cannot wait for
        // it forever.
        if (::poll(&waiting, 1, 5000) != 1)
            return;
        // Accepted once: a client that opened a second connection would get no answer on it, so
        // the second request can succeed only on the first one's connection.
        const int fd = ::accept(listener, nullptr, nullptr);
        SSL* ssl = SSL_new(context.get());
        SSL_set_fd(ssl, fd);
        const std::string body = R"({"Email":"a@example.com","Status":"Valid","StatusCode":"250"})";
        // The length is taken from the body itself. It tells the client where the answer ends
        // without the connection being closed, which is what allows it to be used again.
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n" + body;
        // Reads up to the blank line that ends the headers, which is the whole of a GET request.
        // Returns false when the client has closed the connection or the read fails.
        const auto requestRead = [ssl] {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int n = SSL_read(ssl, buffer, sizeof buffer);
                if (n <= 0)
                    return false;
                request.append(buffer, size_t(n));
            }
            return true;
        };
        if (SSL_accept(ssl) == 1 && requestRead()) {
            // Counted once the whole request has been read, so a mere handshake does not add to
            // it.
            ++requests;
            if (SSL_write(ssl, answer.data(), int(answer.size())) > 0 && requestRead()) {
                ++requests;
                // Each one-byte write becomes a record of its own. The status line with its line
                // end is 17 bytes, so it takes about 17 x 20 = 340 ms, longer than the 200 ms read
                // time-out, while each gap is a tenth of it.
                for (const char byte : answer) {
                    std::this_thread::sleep_for(milliseconds(20));
                    if (SSL_write(ssl, &byte, 1) <= 0)
                        break;
                }
            }
        }
        SSL_free(ssl);
        ::close(fd);
    });
    options.pool = std::make_shared<ConnectionPool>(1);
    const QString url =
        QStringLiteral("https://localhost:%1/CheckEmail/key/a@example.com").arg(ntohs(address.sin_port));
    // Both results are only stored here and checked after the join, so that a failure cannot leave
    // the thread running.
    const HttpResult first = get(url, 200);
    const HttpResult second = get(url, 200);
    serving.join();
    ::close(listener);
    EXPECT_EQ(first.kind, FailureKind::None) << first.message.toStdString();
    EXPECT_EQ(second.kind, FailureKind::None) << second.message.toStdString();
    EXPECT_EQ(requests.load(), 2) << "the second request went on the first one's connection";
}

TEST_F(Tls, CertificateFromTheTrustedAuthoritySucceedsWithTheSchemeInAnyCase) {
    ServiceFixture service(certificates->goodServer());
    const QString path = QStringLiteral("/CheckEmail/abcd/valid.a@example.com");
    const QString port = QString::number(service.port());
    // Besides the service's own base URL, these vary the case of the scheme and the host, which
    // the one certificate must cover both by name and by address.
    const QStringList bases = {service.baseUrl(), QStringLiteral("HTTPS://localhost:") + port,
                               QStringLiteral("hTtPs://127.0.0.1:") + port};
    for (const QString& base : bases) {
        SCOPED_TRACE(base.toStdString());
        const HttpResult result = get(base + path);
        EXPECT_EQ(result.kind, FailureKind::None) << result.message.toStdString();
        EXPECT_EQ(result.body, validAnswer);
    }
    // Plain HTTP to the same port is not TLS, so the server cannot answer it.
    EXPECT_NE(get(QStringLiteral("http://127.0.0.1:") + port + path).kind, FailureKind::None);
}

TEST_F(Tls, UntrustedOrMismatchedOrNewerOnlyServersFailAsClientErrors) {
    struct Case {
        const char* what;
        QStringList arguments;
        // False in the last case alone: it uses the same good certificate that succeeds elsewhere,
        // so the lack of trust is the single reason for it to fail.
        bool trustTestAuthority;
    };
    const Case cases[] = {
        {"self-signed", certificates->selfSignedServer(), true},
        {"certificate for another host", certificates->wrongHostServer(), true},
        {"TLS 1.3 only", certificates->goodServer() << QStringLiteral("--tls13-only"), true},
        {"authority not in the system store", certificates->goodServer(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew in each round, since a value from the previous case would otherwise remain.
        options.extraCaFile = c.trustTestAuthority ? certificates->caFile() : QString();
        ServiceFixture service(c.arguments);
        LogLines log;
        // Two attempts are allowed, so the single log line expected below also shows that the
        // first failure goes unlogged here.
        const QString result =
            fetch(service.baseUrl() + QStringLiteral("/CheckEmail/abcd/valid.a@example.com"), 5000, 2, log.sink());
        EXPECT_TRUE(result.startsWith(QStringLiteral("Error "))) << result.toStdString();
        // Stops the test when the log is empty, because first() below needs at least one line.
        ASSERT_EQ(log.lines.size(), 1);
        EXPECT_TRUE(log.lines.first().startsWith(
            QStringLiteral("Indy raised an exception!\r\nException class: ETlsError\r\nError message: ")))
            << log.lines.first().toStdString();
        // Both attempts reached the handshake; no request got through to the service.
        EXPECT_TRUE(service.logLines().isEmpty());
    }
}

// Sends one recognisable key down many failure paths: handshake, status, time-out, closed, reset
// and refused connections, a malformed host and an unknown scheme. Error texts that quote the URL
// would give it away.
TEST_F(Tls, ApiKeyNeverReachesLogOrResult) {
    const QString key = QStringLiteral("Zq7kXw93-unique-api-key");
    ServiceFixture wrongHost(certificates->wrongHostServer());
    ServiceFixture plain;
    RawFaultServer raw;
    const QString path = QStringLiteral("/CheckEmail/") + key + QStringLiteral("/");
    const QStringList urls = {
        wrongHost.baseUrl() + path + QStringLiteral("valid.a@example.com"),
        plain.baseUrl() + path + QStringLiteral("status500.a@example.com"),
        raw.urlFor(QStringLiteral("stallheaders"), key),
        raw.urlFor(QStringLiteral("closeinheaders"), key),
        raw.urlFor(QStringLiteral("reset"), key),
        QStringLiteral("http://127.0.0.1:%1").arg(closedPort()) + path + QStringLiteral("a@example.com"),
        QStringLiteral("http://[::1") + path + QStringLiteral("a@example.com"),
        QStringLiteral("gopher://127.0.0.1") + path + QStringLiteral("a@example.com"),
    };
    LogLines log;
    for (const QString& url : urls) {
        SCOPED_TRACE(url.toStdString());
        // The 300 ms keep the stalled server's round short. A single attempt means one log line
        // for each URL, which the count below relies on.
        const QString result = fetch(url, 300, 1, log.sink());
        EXPECT_TRUE(result.startsWith(QStringLiteral("Error "))) << result.toStdString();
        EXPECT_FALSE(result.contains(key)) << result.toStdString();
    }
    // Without this count the loop below would pass on an empty log and prove nothing.
    ASSERT_EQ(log.lines.size(), urls.size());
    for (const QString& line : log.lines)
        EXPECT_FALSE(line.contains(key)) << line.toStdString();
    // The services' own logs are held to the same rule, as they mask the key before writing it.
    for (const QString& line : wrongHost.logLines() + plain.logLines())
        EXPECT_FALSE(line.contains(key)) << line.toStdString();
}

// Many workers at once, each on a thread with the workers' small stack.
struct ConcurrentFetch {
    QString url;
    ClientOptions options;
    QString result;
    // Each fetch has its own log, so a line can be traced to the request that caused it.
    LogLines log;
    // Static because pthread_create takes a plain function; the object arrives as the untyped
    // argument and must live until the thread is joined.
    static void* run(void* self) {
        auto* fetch = static_cast<ConcurrentFetch*>(self);
        // The time-out is generous, since hundreds of requests compete for the service and the
        // processor at the same time.
        fetch->result = FetchUrl(fetch->url, 20000, 1, fetch->log.sink(), fetch->options).text;
        return nullptr;
    }
};

void fetchConcurrently(const QString& base, int count, const ClientOptions& options) {
    // Held by pointer because the threads keep the addresses of these objects, which must not move
    // when the vector grows.
    std::vector<std::unique_ptr<ConcurrentFetch>> fetches;
    std::vector<pthread_t> threads;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // std::thread offers no way to set a stack size, hence the pthread calls. With 512 threads
    // this comes to 128 MiB of stack address space.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    for (int i = 0; i < count; ++i) {
        auto fetch = std::make_unique<ConcurrentFetch>();
        // A different address for each request, so that an answer handed to the wrong thread is
        // noticed below.
        fetch->url = base + QStringLiteral("/CheckEmail/abcd/valid.%1@example.com").arg(i);
        fetch->options = options;
        pthread_t thread;
        ASSERT_EQ(pthread_create(&thread, &attributes, ConcurrentFetch::run, fetch.get()), 0);
        threads.push_back(thread);
        fetches.push_back(std::move(fetch));
    }
    // Threads already created do not depend on the attributes any more.
    pthread_attr_destroy(&attributes);
    // The results are written without a lock, so all threads must have ended before they are read.
    for (const pthread_t thread : threads)
        pthread_join(thread, nullptr);
    for (int i = 0; i < count; ++i) {
        // Objects were stored in the order of i, so the index leads back to the address that was
        // asked for.
        const ConcurrentFetch& fetch = *fetches[size_t(i)];
        EXPECT_TRUE(fetch.result.contains(QStringLiteral("\"Email\":\"valid.%1@example.com\"").arg(i)))
            << fetch.result.toStdString();
        EXPECT_TRUE(fetch.log.lines.isEmpty()) << fetch.log.lines.join(u'|').toStdString();
    }
}

TEST_F(RequestClient, ManyConcurrentRequestsOverHttpAllSucceed) {
    ServiceFixture service;
    fetchConcurrently(service.baseUrl(), 512, options);
    // The service logs one line per request, so 512 lines mean that none was lost or sent twice.
    EXPECT_EQ(service.logLines().size(), 512);
}

TEST_F(Tls, ManyConcurrentRequestsOverHttpsAllSucceed) {
    ServiceFixture service(certificates->goodServer());
    fetchConcurrently(service.baseUrl(), 512, options);
    // The same count as over plain HTTP, which shows that each TLS connection carried its request
    // through to the service.
    EXPECT_EQ(service.logLines().size(), 512);
}

} // namespace
