// A long run against a service that answers with a seeded mix of good answers and faults: every
// started worker must be recorded exactly once, whatever became of its requests.
#include "FormFixture.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int addressCount = 5000;

QString addressOf(int i) {
    return QStringLiteral("user%1@example.com").arg(i);
}

// The address of a result line "address,code..." as written by this test's plain-address list.
QString addressInResultLine(const QString& line) {
    return line.section(u',', 0, 0);
}

TEST(FaultMix, EveryStartedWorkerIsRecordedExactlyOnce) {
    InitHttpClient();
    // Stalls outlast the read time-out; the drip stays under it, so slow answers arrive whole.
    ServiceFixture service({QStringLiteral("--fault-mix"), QStringLiteral("20240611"), QStringLiteral("--stall-ms"),
                            QStringLiteral("2500"), QStringLiteral("--drip-ms"), QStringLiteral("100")});
    FormFixture f;
    f.create();
    f.form->clientOptions.retryPauseMs = 20;
    // What is checked here holds at any pace: a short line slot keeps 5,000 lines x 2 passes from
    // taking the window's 100 lines a second (and puts more workers under way at once).
    f.form->lineSlot = std::chrono::milliseconds(1);
    ASSERT_TRUE(f.window.errors.isEmpty());
    f.useService(service.baseUrl(), QStringLiteral("fault-mix-key"));
    f.setParameters(2, 512, 1, 2);
    QStringList list;
    for (int i = 0; i < addressCount; ++i)
        list << addressOf(i);
    f.window.setLines(Ctl::memoAddrList, list);

    // The first pass's totals, taken when its launcher has returned.
    int firstPassRecorded = -1;
    int firstPassUnknown = -1;
    int mostOutstanding = 0;
    f.window.afterTurn = [&] {
        mostOutstanding = std::max(mostOutstanding, f.form->run().Snapshot().threadsUnderWay);
        if (firstPassRecorded < 0 && !f.form->run().Snapshot().working() &&
            f.form->run().Snapshot().unknown + f.form->run().Snapshot().valid + f.form->run().Snapshot().invalid > 0) {
            firstPassRecorded =
                f.form->run().Snapshot().valid + f.form->run().Snapshot().invalid + f.form->run().Snapshot().unknown;
            firstPassUnknown = f.form->run().Snapshot().unknown;
        }
    };
    f.startAndWait();

    ASSERT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString();
    EXPECT_EQ(f.window.messageHeads(), QStringList{QStringLiteral("Verification completed!")});
    EXPECT_EQ(f.form->run().Snapshot().threadsUnderWay, 0);
    EXPECT_FALSE(f.form->run().Snapshot().running());
    EXPECT_LE(mostOutstanding, 512);

    // Pass 1 recorded every address once; pass 2 every address that pass 1 left unknown.
    EXPECT_EQ(firstPassRecorded, addressCount);
    ASSERT_GT(firstPassUnknown, 0); // the faults make addresses unknown
    const QStringList log = f.window.copyLines(Ctl::memoStatus);
    EXPECT_TRUE(log.contains(
        QStringLiteral("MSG: **** Rescheduling %1 unknown addresses. Retries =1 ****.").arg(firstPassUnknown)));
    EXPECT_EQ(f.window.lineCount(Ctl::memoAddrList), firstPassUnknown);
    const int settled = f.form->run().Snapshot().valid + f.form->run().Snapshot().invalid;
    EXPECT_EQ(settled + f.form->run().Snapshot().unknown, addressCount);

    // Pages, counters and files agree, and every address stands in exactly one of the verdict files.
    const QStringList valid = f.fileLines(QStringLiteral("validResults.csv"));
    const QStringList invalid = f.fileLines(QStringLiteral("invalidResults.csv"));
    const QStringList unknown = f.fileLines(QStringLiteral("unknownResults.csv"));
    const QStringList all = f.fileLines(QStringLiteral("allResults.csv"));
    EXPECT_EQ(f.window.lineCount(Ctl::memoValid), f.form->run().Snapshot().valid);
    EXPECT_EQ(f.window.lineCount(Ctl::memoInvalid), f.form->run().Snapshot().invalid);
    EXPECT_EQ(f.window.lineCount(Ctl::memoUnknown), f.form->run().Snapshot().unknown);
    EXPECT_EQ(valid.size(), f.form->run().Snapshot().valid);
    EXPECT_EQ(invalid.size(), f.form->run().Snapshot().invalid);
    EXPECT_EQ(unknown.size(), f.form->run().Snapshot().unknown);
    EXPECT_EQ(all.size(), addressCount); // the last pass also writes its unknown lines there
    QHash<QString, int> seen;
    for (const QStringList* lines : {&valid, &invalid, &unknown})
        for (const QString& line : *lines)
            ++seen[addressInResultLine(line)];
    int duplicates = 0;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        duplicates += it.value() > 1 ? 1 : 0;
    EXPECT_EQ(seen.size(), addressCount);
    EXPECT_EQ(duplicates, 0);
    const QRegularExpression resultLine(QStringLiteral(R"(^user\d+@example\.com,(250|550|450|Error( .*)?)$)"));
    for (const QString& line : all)
        ASSERT_TRUE(resultLine.match(line).hasMatch()) << line.toStdString();

    // Totals for the record.
    const QStringList serviceLog = service.logLines();
    const QStringList requests = serviceLog.filter(QStringLiteral("GET /CheckEmail/"));
    const qsizetype faults = serviceLog.filter(QRegularExpression(QStringLiteral("^fault: "))).size();
    EXPECT_GT(faults, 0);
    int failedWorkers = 0;
    for (const QString& line : log)
        failedWorkers += line.startsWith(QStringLiteral("MSG: ")) ? 0 : 1;
    const int linesLost = addressCount - int(seen.size()) + duplicates;
    std::printf(
        "fault mix: %d addresses, 2 passes, %d requests served, %d faults injected, %d workers ended in a failure, "
        "%d results recorded (%d settled, %d unknown at the end), %d outstanding at most, lines lost %d\n",
        addressCount, int(requests.size()), int(faults), failedWorkers, firstPassRecorded + firstPassUnknown, settled,
        f.form->run().Snapshot().unknown, mostOutstanding, linesLost);
}

} // namespace
