// TLS sessions resumed across the client's fresh connections: they are resumed, and a cached
// session never lets a connection through that a full handshake would refuse.

#include "CertHelpers.h"
#include "RequestClient.h"
#include "ServiceFixture.h"
#include "TlsSessionCache.h"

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

    static HttpResult get(const QString& url, const QString& caFile) {
        HttpRequest request;
        request.url = url;
        request.readTimeoutMs = 5000;
        request.connectTimeoutMs = 5000;
        request.options.extraCaFile = caFile;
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

TEST_F(TlsSession, LaterConnectionsToTheSameServerResumeTheFirstSession) {
    ServiceFixture service(certificates->goodServer());
    ASSERT_EQ(get(service.baseUrl() + path, certificates->caFile()).kind, FailureKind::None);
    const long resumedBefore = ResumedTlsHandshakes();
    for (int i = 0; i < 3; ++i) {
        const HttpResult result = get(service.baseUrl() + path, certificates->caFile());
        EXPECT_EQ(result.kind, FailureKind::None) << result.message.toStdString();
    }
    EXPECT_EQ(ResumedTlsHandshakes() - resumedBefore, 3);
    // Each of them was a connection of its own.
    EXPECT_EQ(service.logLines().size(), 4);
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
    ASSERT_EQ(get(url(QStringLiteral("localhost"), service.port()), certificates->caFile()).kind, FailureKind::None);
    // Twice: the first refusal may have left a session of its own behind.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        expectTlsFailure(get(url(otherName, service.port()), certificates->caFile()));
    }
    EXPECT_EQ(get(url(QStringLiteral("localhost"), service.port()), certificates->caFile()).kind, FailureKind::None);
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
        {
            ServiceFixture good(certificates->goodServer());
            port = good.port();
            ASSERT_EQ(get(url(QStringLiteral("localhost"), port), certificates->caFile()).kind, FailureKind::None);
            ASSERT_EQ(get(url(QStringLiteral("localhost"), port), certificates->caFile()).kind, FailureKind::None);
        }
        // The later option wins over the fixture's own "--port 0".
        ServiceFixture bad(QStringList(c.arguments) << QStringLiteral("--port") << QString::number(port));
        ASSERT_EQ(bad.port(), port);
        expectTlsFailure(get(url(QStringLiteral("localhost"), port), certificates->caFile()));
        EXPECT_TRUE(bad.logLines().isEmpty());
    }
}

TEST_F(TlsSession, ASessionVerifiedAgainstOneTrustStoreIsNotOfferedUnderAnother) {
    // The server would resume the session; only a full verification against the system's roots,
    // which do not hold the test authority, refuses it.
    ServiceFixture service(certificates->goodServer());
    ASSERT_EQ(get(service.baseUrl() + path, certificates->caFile()).kind, FailureKind::None);
    ASSERT_EQ(get(service.baseUrl() + path, certificates->caFile()).kind, FailureKind::None);
    expectTlsFailure(get(service.baseUrl() + path, QString()));
    EXPECT_EQ(service.logLines().size(), 2);
}

} // namespace
