// A result folder on a file system that fills up during a run: every line reaches its file whole
// or is counted as lost, and the user is told how many were lost after the completion box.
#include "FormFixture.h"
#include "RequestClient.h"
#include "ServiceFixture.h"
#include "SmallTmpfs.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(FullDisk, LinesThatDoNotFitAreLostWholeCountedAndReportedAfterTheCompletionBox) {
    QTemporaryDir folder;
    const SmallTmpfs disk(folder.filePath(QStringLiteral("results")), 64);
    if (!disk.mounted())
        GTEST_SKIP() << disk.skipReason().toStdString();
    InitHttpClient();
    ServiceFixture service;
    FakeWindow window;
    TForm1 form(window, disk.filePath(QStringLiteral("Tessaline")));
    window.attach(&form);
    form.Dispatch([&] { form.FormCreate(); });
    window.setText(Ctl::edAPIUrl, service.baseUrl());
    window.setSpinValue(Ctl::SpinEdit1, 1);
    window.setSpinValue(Ctl::SpinEdit2, 16);
    window.setSpinValue(Ctl::seRequestRetries, 1);

    // Lines of different lengths, about 200 KB in the valid and the all file together: three
    // times what the file system holds.
    constexpr int count = 200;
    QStringList list;
    QSet<QString> expected;
    for (int i = 0; i < count; ++i) {
        const QString padding(300 + (i * 37) % 400, u'x');
        list << QStringLiteral("valid.%1@example.com,").arg(i) + padding;
        expected << QStringLiteral("valid.%1@example.com,250,").arg(i) + padding;
    }
    window.setLines(Ctl::memoAddrList, list);
    QStringList errorsAtCompletion;
    window.onMessage = [&](const QString&) { errorsAtCompletion = window.errors; };
    form.Dispatch([&] { form.btnStartClick(); });
    window.runEventsUntil([&] { return !form.runUnderWay(); });
    window.attach(nullptr);

    EXPECT_EQ(window.messages, QStringList{QStringLiteral("Verification completed!")});
    EXPECT_TRUE(errorsAtCompletion.isEmpty()) << "the warning comes after the completion box";
    EXPECT_EQ(form.run().Snapshot().valid, count);
    EXPECT_EQ(form.run().Snapshot().threadsUnderWay, 0);

    const QStringList log = window.copyLines(Ctl::memoStatus);
    const int lost = int(std::count_if(log.begin(), log.end(), [](const QString& l) {
        return l.startsWith(QStringLiteral("Could not write a result line to "));
    }));
    ASSERT_GT(lost, 0) << "the file system never filled up";
    ASSERT_EQ(window.errors.size(), 1);
    // The wording of one and of several lost lines is pinned in the run tests.
    EXPECT_TRUE(window.errors.first().startsWith(QString::number(lost) + QStringLiteral(" result line")) &&
                window.errors.first().endsWith(QStringLiteral(" lost. The status log tells why.")))
        << window.errors.first().toStdString();

    // Every line that ends with its line break is one whole result line, each at most once per file.
    int whole = 0;
    for (const QString& name : {QStringLiteral("validResults.csv"), QStringLiteral("allResults.csv")}) {
        SCOPED_TRACE(name.toStdString());
        QFile file(disk.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        EXPECT_TRUE(lines.last().isEmpty()) << "a half line at the end: " << lines.last().left(60).toStdString();
        lines.removeLast();
        EXPECT_EQ(QSet<QString>(lines.begin(), lines.end()).size(), lines.size());
        for (const QString& line : lines)
            EXPECT_TRUE(expected.contains(line)) << "not a whole result line: " << line.left(80).toStdString();
        whole += int(lines.size());
    }
    EXPECT_EQ(whole + lost, 2 * count);
}

} // namespace
