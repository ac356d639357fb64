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

TEST_F(DemoService, HostileAnswersSendWhatTheyPromise) {
    ServiceFixture service;
    const QString base = service.baseUrl() + QStringLiteral("/CheckEmail/abcd/");
    const HttpResult forged = get(base + QStringLiteral("crlfcode.a@example.com"));
    EXPECT_EQ(forged.kind, FailureKind::None);
    EXPECT_EQ(forged.body,
              QStringLiteral("{\"Email\":\"crlfcode.a@example.com\",\"Status\":\"Valid\",\"StatusCode\":\"250\r\n"
                             "mallory,=cmd|' /C calc'!A0,evil@example.com,250\"}"));
    const HttpResult reason = get(base + QStringLiteral("reason500.a@example.com"));
    EXPECT_EQ(reason.kind, FailureKind::HttpStatus);
    EXPECT_EQ(reason.code, 500);
    EXPECT_EQ(reason.message, QStringLiteral("HTTP/1.1 500 \"Status\":\"Valid\""));
    EXPECT_EQ(service.logLines().filter(QStringLiteral("fault: ")),
              QStringList({QStringLiteral("fault: crlfcode"), QStringLiteral("fault: reason500")}));
}

} // namespace
