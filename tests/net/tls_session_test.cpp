// The warm connections and TLS sessions of a pool: a later request goes out on the connection an
// earlier one left open, a new connection resumes the session, and neither a kept connection nor
// a kept session lets a request through that a full handshake would refuse.

#include "CertHelpers.h"
#include "ConnectionPool.h"
#include "DelayLink.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <memory>

namespace {

const QString path = QStringLiteral("/CheckEmail/abcd/valid.a@example.com");

class TlsSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        InitHttpClient();
        certificates = std::make_unique<TestCertificates>();
    }
    static void TearDownTestSuite() { certificates.reset(); }

    // Through the pool every request of a test shares; it goes before the service, which waits
    // for the connections left open when it stops.
    static HttpResult get(const QString& url, const QString& caFile, const std::shared_ptr<ConnectionPool>& pool) {
        HttpRequest request;
        request.url = url;
        request.readTimeoutMs = 5000;
        request.connectTimeoutMs = 5000;
        request.options.extraCaFile = caFile;
        request.options.pool = pool;
        return HttpGet(request);
    }
    static void expectTlsFailure(const HttpResult& result) {
        EXPECT_EQ(result.kind, FailureKind::ClientLibrary) << result.message.toStdString();
        EXPECT_EQ(result.typeName, QStringLiteral("ETlsError")) << result.message.toStdString();
    }
    static QString url(const QString& host, int port) {
        return QStringLiteral("https://%1:%2").arg(host).arg(port) + path;
    }

    static inline std::unique_ptr<TestCertificates> certificates;
};

TEST_F(TlsSession, LaterRequestsGoOutOnTheConnectionTheFirstLeftOpen) {
    ServiceFixture service(certificates->goodServer());
    DelayLink link(service.port());
    const auto pool = std::make_shared<ConnectionPool>(4);
    const QString url = QStringLiteral("https://localhost:%1").arg(link.port()) + path;
    const long resumedBefore = ResumedTlsHandshakes();
    for (int i = 0; i < 4; ++i) {
        const HttpResult result = get(url, certificates->caFile(), pool);
        EXPECT_EQ(result.kind, FailureKind::None) << result.message.toStdString();
    }
    EXPECT_EQ(service.logLines().size(), 4);
    EXPECT_EQ(link.connectionsAccepted(), 1);
    EXPECT_EQ(ResumedTlsHandshakes() - resumedBefore, 0);
}

TEST_F(TlsSession, ConnectionsAfterTheFirstResumeItsSessionWhenTheServerClosesEach) {
    ServiceFixture service(certificates->goodServer() << QStringLiteral("--keep-alive-s") << QStringLiteral("0"));
    DelayLink link(service.port());
    const auto pool = std::make_shared<ConnectionPool>(4);
    const QString url = QStringLiteral("https://localhost:%1").arg(link.port()) + path;
    ASSERT_EQ(get(url, certificates->caFile(), pool).kind, FailureKind::None);
    const long resumedBefore = ResumedTlsHandshakes();
    for (int i = 0; i < 3; ++i) {
        const HttpResult result = get(url, certificates->caFile(), pool);
        EXPECT_EQ(result.kind, FailureKind::None) << result.message.toStdString();
    }
    EXPECT_EQ(ResumedTlsHandshakes() - resumedBefore, 3);
    EXPECT_EQ(link.connectionsAccepted(), 4);
}

// A name of this machine, other than "localhost", that leads to 127.0.0.1; empty when there is none.
QString otherNameOfLoopback() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || QByteArray(name) == "localhost")
        return {};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0)
        return {};
    const bool loopback = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    freeaddrinfo(found);
    return loopback ? QString::fromLocal8Bit(name) : QString();
}

TEST_F(TlsSession, AnotherNameForTheSameServerIsStillRefused) {
    // The machine's own name reaches the same server, but the certificate does not carry it.
    const QString otherName = otherNameOfLoopback();
    if (otherName.isEmpty())
        GTEST_SKIP() << "the machine's name does not lead to 127.0.0.1";
    ServiceFixture service(certificates->goodServer());
    const auto pool = std::make_shared<ConnectionPool>(4);
    ASSERT_EQ(get(url(QStringLiteral("localhost"), service.port()), certificates->caFile(), pool).kind,
              FailureKind::None);
    // Twice: the first refusal may have left a session of its own behind.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        expectTlsFailure(get(url(otherName, service.port()), certificates->caFile(), pool));
    }
    EXPECT_EQ(get(url(QStringLiteral("localhost"), service.port()), certificates->caFile(), pool).kind,
              FailureKind::None);
    EXPECT_EQ(service.logLines().size(), 2);
}

TEST_F(TlsSession, AnotherServerOnTheSameAddressWithABadCertificateIsRefused) {
    struct Case {
        const char* what;
        QStringList arguments;
    };
    const Case cases[] = {
        {"self-signed", certificates->selfSignedServer()},
        {"certificate for another host", certificates->wrongHostServer()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int port = 0;
        const auto pool = std::make_shared<ConnectionPool>(4);
        {
            // It closes the connection left open soon, so that it stops without a long wait.
            ServiceFixture good(certificates->goodServer() << QStringLiteral("--keep-alive-s") << QStringLiteral("1"));
            port = good.port();
            ASSERT_EQ(get(url(QStringLiteral("localhost"), port), certificates->caFile(), pool).kind,
                      FailureKind::None);
            ASSERT_EQ(get(url(QStringLiteral("localhost"), port), certificates->caFile(), pool).kind,
                      FailureKind::None);
        }
        // The later option wins over the fixture's own "--port 0".
        ServiceFixture bad(QStringList(c.arguments) << QStringLiteral("--port") << QString::number(port));
        ASSERT_EQ(bad.port(), port);
        expectTlsFailure(get(url(QStringLiteral("localhost"), port), certificates->caFile(), pool));
        EXPECT_TRUE(bad.logLines().isEmpty());
    }
}

TEST_F(TlsSession, AConnectionOrSessionVerifiedAgainstOneTrustStoreIsNotUsedUnderAnother) {
    // The server would take the open connection and resume the session; only a full verification
    // against the system's roots, which do not hold the test authority, refuses it.
    ServiceFixture service(certificates->goodServer());
    const auto pool = std::make_shared<ConnectionPool>(4);
    ASSERT_EQ(get(service.baseUrl() + path, certificates->caFile(), pool).kind, FailureKind::None);
    ASSERT_EQ(get(service.baseUrl() + path, certificates->caFile(), pool).kind, FailureKind::None);
    expectTlsFailure(get(service.baseUrl() + path, QString(), pool));
    EXPECT_EQ(service.logLines().size(), 2);
}

} // namespace
