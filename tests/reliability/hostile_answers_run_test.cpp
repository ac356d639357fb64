// Runs against a service whose answers are hostile: whatever a failed request's text holds, it
// gives no verdict, and no answer can hold the run for ever.
#include "FormFixture.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

class HostileRun : public ::testing::Test {
protected:
    void SetUp() override {
        InitHttpClient();
        f.form->clientOptions.retryPauseMs = 50;
        f.create();
        ASSERT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString();
        f.useService(service.baseUrl(), QStringLiteral("hostile-key"));
        f.setParameters(1, 10, 2, 1);
    }

    void run(const QStringList& list) {
        f.window.setLines(Ctl::memoAddrList, list);
        f.startAndWait();
    }
    QStringList fileLines(const QString& name) const { return f.fileLines(name); }

    ServiceFixture service;
    FormFixture f;
};

TEST_F(HostileRun, FailedRequestsGiveNoVerdictWhateverTheirTextHolds) {
    run({QStringLiteral("reason500.a@example.com"), QStringLiteral("huge.a@example.com"),
         QStringLiteral("endless.a@example.com")});
    EXPECT_EQ(f.window.messageHeads(), QStringList{QStringLiteral("Verification completed!")});
    EXPECT_EQ(f.form->run().Snapshot().valid, 0);
    EXPECT_EQ(f.form->run().Snapshot().unknown, 3);
    EXPECT_TRUE(fileLines(QStringLiteral("validResults.csv")).isEmpty());
    QStringList unknown = fileLines(QStringLiteral("unknownResults.csv"));
    unknown.sort();
    EXPECT_EQ(unknown,
              QStringList({QStringLiteral("endless.a@example.com,Error Answer too large."),
                           QStringLiteral("huge.a@example.com,Error Answer too large."),
                           // The failure's text is one quoted field of the line.
                           QStringLiteral(R"(reason500.a@example.com,"Error HTTP/1.1 500 ""Status"":""Valid""")")}));
}

// A trickle slower than the read time-out can notice no longer holds the run: after Stop, the
// run ends once the attempt's whole-duration bound has passed.
TEST_F(HostileRun, TrickleCannotHoldTheRunAfterStop) {
    f.form->clientOptions.shortestAttemptLimitMs = 0; // four times the 2 s read time-out
    bool stopped = false;
    f.window.afterTurn = [&] {
        if (!stopped && f.form->run().Snapshot().threadsUnderWay > 0) {
            stopped = true;
            f.form->Dispatch([this] { f.form->btnStopClick(); });
        }
    };
    const auto start = std::chrono::steady_clock::now();
    run({QStringLiteral("trickle.a@example.com")});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(stopped);
    EXPECT_EQ(f.window.messageHeads(), QStringList{QStringLiteral("Verification completed!")});
    EXPECT_EQ(f.form->run().Snapshot().threadsUnderWay, 0);
    EXPECT_EQ(fileLines(QStringLiteral("unknownResults.csv")),
              QStringList{QStringLiteral("trickle.a@example.com,Error Answer took too long.")});
    // The whole answer would have taken over 100 s.
    EXPECT_LT(took, std::chrono::seconds(30));
}

} // namespace
