// The demo service's own promises that the client's tests rely on: what it logs and what its
// hostile answers send.
#include "QtPrinters.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

namespace {

class DemoService : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitHttpClient(); }

    static HttpResult get(const QString& url) {
        HttpRequest request;
        request.url = url;
        request.readTimeoutMs = 5000;
        request.connectTimeoutMs = 5000;
        return HttpGet(request);
    }
};

TEST_F(DemoService, LogMasksTheKeyWhereverItStandsInThePath) {
    const QString key = QStringLiteral("Zq7kXw93-secret");
    ServiceFixture service;
    const QStringList paths = {
        QStringLiteral("/CheckEmail/") + key + QStringLiteral("/valid.a@example.com"),
        QStringLiteral("//CheckEmail/") + key + QStringLiteral("/valid.a@example.com"),
        QStringLiteral("/api/CheckEmail/") + key + QStringLiteral("/valid.a@example.com"),
        QStringLiteral("/a/b/CheckEmail/") + key + QStringLiteral("/TokenInfo"),
        QStringLiteral("/api/v2//CheckEmail/") + key,
    };
    for (const QString& path : paths)
        get(service.baseUrl() + path);
    const QStringList log = service.logLines();
    ASSERT_EQ(log.size(), paths.size());
    for (const QString& line : log) {
        EXPECT_FALSE(line.contains(QStringLiteral("Zq7kXw93"))) << line.toStdString();
        EXPECT_TRUE(line.contains(QStringLiteral("/CheckEmail/Zq***"))) << line.toStdString();
    }
    EXPECT_EQ(log.at(2), QStringLiteral("GET /api/CheckEmail/Zq***/valid.a@example.com Content-Type: - Pragma: -"));
}

} // namespace
