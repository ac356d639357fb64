// A service that asks to slow down: what the client reads from its answer, that FetchUrl hands
// such an answer back at once, and the waits and pace the gate derives from it.
#include "QtPrinters.h"
#include "RequestClient.h"
#include "RetryAfter.h"
#include "ServiceFixture.h"
#include "SlowDownGate.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(RetryAfter, ReadsSecondsAndEveryHttpDateForm) {
    const std::time_t now = 1445412480; // Wed, 21 Oct 2015 07:28:00 GMT
    struct Case {
        const char* value;
        int expectedMs;
    };
    const Case cases[] = {
        {"120", 120000},
        {" 0 ", 0},
        {"Wed, 21 Oct 2015 07:28:30 GMT", 30000},
        {"Wednesday, 21-Oct-15 07:29:00 GMT", 60000},
        {"Wed Oct 21 07:28:05 2015", 5000},
        {"Tue, 20 Oct 2015 07:28:00 GMT", 0}, // already past
        {"99999999999999999999", LongestRetryAfterMs},
        {"7200", LongestRetryAfterMs},
        {"", -1},
        {"-5", -1},
        {"1.5", -1},
        {"soon", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RetryAfterMs(QByteArray(c.value), now), c.expectedMs) << c.value;
}

// A 429 or a 503 with Retry-After ends FetchUrl after its first attempt, whatever attempts were
// allowed and however long its pause: the service saw one request.
TEST(SlowDown, FetchUrlGivesASlowDownBackAfterOneAttempt) {
    InitHttpClient();
    ServiceFixture service({QStringLiteral("--rate-limit"), QStringLiteral("1:3")});
    const QString base = service.baseUrl() + QStringLiteral("/CheckEmail/abcd/");
    ClientOptions options;
    options.retryPauseMs = 600000;
    QStringList logged;
    const LogFn log = [&](const QString& line) { logged << line; };
    EXPECT_FALSE(FetchUrl(base + QStringLiteral("valid.a@example.com"), 5000, 5, log, options).failed);
    const FetchResult refused = FetchUrl(base + QStringLiteral("valid.b@example.com"), 5000, 5, log, options);
    EXPECT_TRUE(refused.failed);
    EXPECT_TRUE(refused.slowDown);
    EXPECT_EQ(refused.retryAfterMs, 3000);
    EXPECT_EQ(refused.text, QStringLiteral("Error HTTP/1.1 429 Too Many Requests"));
    EXPECT_TRUE(logged.isEmpty()) << logged.join(u'\n').toStdString();
    EXPECT_EQ(service.logLines().filter(QStringLiteral("GET ")).size(), 2);
}

// An outage (a 503 without Retry-After) stays a failure that uses the attempts as before.
TEST(SlowDown, AnOutageIsAFailureNotASlowDown) {
    InitHttpClient();
    ServiceFixture service({QStringLiteral("--fail-after"), QStringLiteral("0")});
    ClientOptions options;
    options.retryPauseMs = 0;
    QStringList logged;
    const FetchResult result = FetchUrl(
        service.baseUrl() + QStringLiteral("/CheckEmail/abcd/valid.a@example.com"), 5000, 2,
        [&](const QString& line) { logged << line; }, options);
    EXPECT_TRUE(result.failed);
    EXPECT_FALSE(result.slowDown);
    EXPECT_EQ(logged.size(), 1);
    EXPECT_EQ(service.logLines().filter(QStringLiteral("GET ")).size(), 2);
}

TEST(SlowDownGate, WaitsDoubleFromOneSecondUpToAMinuteWithoutRetryAfter) {
    SlowDownGate gate;
    auto now = SlowDownGate::Clock::now();
    QList<int> waits;
    for (int i = 0; i < 9; ++i) {
        const int wait = gate.noteSlowDown(-1, now);
        waits << wait;
        EXPECT_EQ(gate.pauseUntil(), now + std::chrono::milliseconds(wait));
        now = gate.pauseUntil();
    }
    EXPECT_EQ(waits, QList<int>({1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000, 60000}));
    gate.noteAnswer();
    EXPECT_EQ(gate.noteSlowDown(-1, now), 1000);
}

TEST(SlowDownGate, TheNamedWaitIsKeptAndAnswersInsideAWaitDoNotLengthenIt) {
    SlowDownGate gate;
    const auto start = SlowDownGate::Clock::now();
    EXPECT_EQ(gate.noteSlowDown(5000, start), 5000);
    // Requests sent before the wait began come back during it.
    EXPECT_EQ(gate.noteSlowDown(-1, start + 10ms), 0);
    EXPECT_EQ(gate.noteSlowDown(2000, start + 20ms), 0);
    EXPECT_EQ(gate.pauseUntil(), start + 5000ms);
    EXPECT_EQ(gate.noteSlowDown(60000, start + 30ms), 60000);
    EXPECT_EQ(gate.pauseUntil(), start + 60030ms);
    // A named wait does not count towards the doubling.
    EXPECT_EQ(gate.noteSlowDown(-1, start + 60030ms), 1000);
}

TEST(SlowDownGate, PaceHalvesOncePerWaitAndComesBackSlowly) {
    SlowDownGate gate;
    auto now = SlowDownGate::Clock::now();
    EXPECT_EQ(gate.pace(), 1.0);
    for (const double expected : {0.5, 0.25, 0.125}) {
        gate.noteSlowDown(1000, now);
        gate.noteSlowDown(1000, now + 1ms); // the same wait
        EXPECT_EQ(gate.pace(), expected);
        now += 2000ms;
    }
    // The last wait came at 0.25: quick steps up to 0.85 of that, small ones beyond.
    for (int i = 0; i < 22; ++i)
        gate.noteAnswer();
    EXPECT_EQ(gate.pace(), 0.125 + 22 * SlowDownGate::PaceStep);
    gate.noteAnswer(); // from below 0.2125 still
    gate.noteAnswer();
    EXPECT_EQ(gate.pace(), 0.125 + 23 * SlowDownGate::PaceStep + SlowDownGate::CautiousPaceStep);
    for (int i = 0; i < 4000; ++i)
        gate.noteAnswer();
    EXPECT_EQ(gate.pace(), 1.0);
    for (int i = 0; i < 20; ++i, now += 2000ms)
        gate.noteSlowDown(1000, now);
    EXPECT_EQ(gate.pace(), SlowDownGate::SlowestPace);
}

// The answers of requests that were all under way when the first came back: one wait begins,
// and the pace is halved once.
TEST(SlowDownGate, ManyAnswersAtOnceStartOneWait) {
    SlowDownGate gate;
    const auto now = SlowDownGate::Clock::now();
    int started = 0;
    for (int i = 0; i < 8000; ++i)
        if (gate.noteSlowDown(-1, now) > 0)
            ++started;
    EXPECT_EQ(started, 1);
    EXPECT_EQ(gate.pauseUntil(), now + 1000ms);
    EXPECT_EQ(gate.pace(), 0.5);
}

} // namespace
