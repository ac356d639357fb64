// Answers meant to exhaust the client: too large, endless, or trickling. Each attempt must end
// with a failure, in bounded time and memory.
#include "QtPrinters.h"
#include "RawFaultServer.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QFile>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A field of /proc/self/status in KiB, e.g. "VmHWM" (the peak resident size) or "VmRSS".
long long statusKb(const QByteArray& field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = field + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Starts measuring the peak resident size afresh.
bool resetPeak() {
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

class HostileAnswers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitHttpClient(); }

    QString url(const QString& address) const {
        return service.baseUrl() + QStringLiteral("/CheckEmail/abcd/") + address;
    }

    ServiceFixture service;
};

TEST_F(HostileAnswers, HugeAndEndlessAnswersEndAsTooLargeWithoutBeingHeld) {
    for (const QString& address : {QStringLiteral("huge.a@example.com"), QStringLiteral("huge2.a@example.com"),
                                   QStringLiteral("endless.a@example.com")}) {
        SCOPED_TRACE(address.toStdString());
        ASSERT_TRUE(resetPeak());
        const long long before = statusKb("VmRSS");
        HttpRequest request;
        request.url = url(address);
        request.readTimeoutMs = 5000;
        request.connectTimeoutMs = 5000;
        const HttpResult result = HttpGet(request);
        EXPECT_EQ(result.kind, FailureKind::ClientLibrary);
        EXPECT_EQ(result.message, QStringLiteral("Answer too large."));
        EXPECT_EQ(result.typeName, QStringLiteral("EAnswerTooLarge"));
        EXPECT_TRUE(result.body.isEmpty());
        // Nothing near the answer's size was ever held: 300 MB or more was on offer.
        EXPECT_LT(statusKb("VmHWM") - before, 64 * 1024);
    }
}

// libcurl refuses an endless header block itself, long before the bound; it is called too large
// all the same.
TEST(HostileHeaders, EndlessHeadersEndAsTooLarge) {
    InitHttpClient();
    RawFaultServer raw;
    for (const QString& scenario : {QStringLiteral("endlessline"), QStringLiteral("endlessheaders")}) {
        SCOPED_TRACE(scenario.toStdString());
        HttpRequest request;
        request.url = raw.urlFor(scenario);
        request.readTimeoutMs = 5000;
        request.connectTimeoutMs = 5000;
        const HttpResult result = HttpGet(request);
        EXPECT_EQ(result.kind, FailureKind::ClientLibrary);
        EXPECT_EQ(result.message, QStringLiteral("Answer too large."));
        EXPECT_EQ(result.typeName, QStringLiteral("EAnswerTooLarge"));
    }
}

// Once the headers of a failure status have ended, that status is the answer: a body too large or
// too slow to take changes nothing.
TEST(HostileFailureBodies, AFailureStatusWithAHugeOrTricklingBodyIsTheStatusFailure) {
    InitHttpClient();
    RawFaultServer raw;
    for (const QString& scenario : {QStringLiteral("bigstatus500"), QStringLiteral("slowstatus500")}) {
        SCOPED_TRACE(scenario.toStdString());
        HttpRequest request;
        request.url = raw.urlFor(scenario);
        request.readTimeoutMs = 2000;
        request.connectTimeoutMs = 2000;
        request.options.shortestAttemptLimitMs = 0;
        const HttpResult result = HttpGet(request);
        EXPECT_EQ(result.kind, FailureKind::HttpStatus);
        EXPECT_EQ(result.code, 500);
        EXPECT_EQ(result.message, QStringLiteral("HTTP/1.1 500 Internal Server Error"));
    }
}

// An interim answer's headers end too, but the answer is the one after it.
TEST(HostileFailureBodies, AnInterimAnswerIsNotTakenForTheAnswer) {
    InitHttpClient();
    RawFaultServer raw;
    HttpRequest request;
    request.url = raw.urlFor(QStringLiteral("earlyhints"));
    request.readTimeoutMs = 5000;
    request.connectTimeoutMs = 5000;
    const HttpResult result = HttpGet(request);
    EXPECT_EQ(result.kind, FailureKind::None);
    EXPECT_EQ(result.code, 200);
    EXPECT_EQ(result.body, QStringLiteral(R"({"Email":"a@example.com","Status":"Valid","StatusCode":"250"})"));
}

TEST_F(HostileAnswers, TooLargeGivesItsLogLineAndResultText) {
    QStringList log;
    const FetchResult result = FetchUrl(
        url(QStringLiteral("endless.a@example.com")), 5000, 1, [&](const QString& line) { log << line; },
        ClientOptions());
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.text, QStringLiteral("Error Answer too large."));
    EXPECT_EQ(log, QStringList{QStringLiteral("Indy raised an exception!\r\nException class: EAnswerTooLarge\r\n"
                                              "Error message: Answer too large.")});
}

TEST(AttemptLimit, IsFourTimesTheReadTimeOutAndAtLeastTheShortestAndNoneWithoutReadTimeOut) {
    constexpr int programShortest = 30000;
    EXPECT_EQ(ClientOptions().shortestAttemptLimitMs, programShortest);
    struct Case {
        int readTimeoutMs;
        int shortestMs;
        std::int64_t limitMs;
    };
    const Case cases[] = {
        {2000, programShortest, 30000},
        {7500, programShortest, 30000},
        {10000, programShortest, 40000},
        {0, programShortest, 0},
        {-5, programShortest, 0},
        {2000, 0, 8000},
        {std::numeric_limits<int>::max(), programShortest, 4 * std::int64_t(std::numeric_limits<int>::max())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readTimeoutMs);
        EXPECT_EQ(AttemptLimitMs(c.readTimeoutMs, c.shortestMs), c.limitMs);
    }
}

// One byte every 1.5 s never lets a 2 s read time-out fire; the attempt's whole-duration bound
// ends it. With the shortest bound lowered, that is four times the read time-out.
TEST_F(HostileAnswers, TrickleEndsAtTheWholeAttemptBound) {
    HttpRequest request;
    request.url = url(QStringLiteral("trickle.a@example.com"));
    request.readTimeoutMs = 2000;
    request.connectTimeoutMs = 2000;
    request.options.shortestAttemptLimitMs = 0;
    const auto start = Clock::now();
    const HttpResult result = HttpGet(request);
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
    EXPECT_EQ(result.kind, FailureKind::ClientLibrary);
    EXPECT_EQ(result.message, QStringLiteral("Answer took too long."));
    EXPECT_EQ(result.typeName, QStringLiteral("EAnswerTimeout"));
    EXPECT_GE(took, milliseconds(8000));
    EXPECT_LT(took, milliseconds(9000));
}

} // namespace
