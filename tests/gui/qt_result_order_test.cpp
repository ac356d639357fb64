// A run's lines and counts go into the real window together, once per painted frame. What the
// window shows after the run, and what every read of a page returns during it, must be exactly
// what the same calls give one by one; and the run must record what a window without that
// batching records.

#include "FileLines.h"
#include "FormFixture.h"
#include "GuiTestHelpers.h"
#include "Main.h"
#include "QtPieChart.h"
#include "QtPrinters.h"
#include "QtWindow.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QPieSeries>
#include <QPieSlice>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <map>

namespace {

const std::array<Ctl, 4> packedMemos = {Ctl::memoStatus, Ctl::memoValid, Ctl::memoInvalid, Ctl::memoUnknown};

const char* memoName(Ctl memo) {
    switch (memo) {
    case Ctl::memoStatus:
        return "memoStatus";
    case Ctl::memoValid:
        return "memoValid";
    case Ctl::memoInvalid:
        return "memoInvalid";
    default:
        return "memoUnknown";
    }
}

bool isPacked(Ctl memo) {
    return std::find(packedMemos.begin(), packedMemos.end(), memo) != packedMemos.end();
}

// The real window, noting every change of its text boxes in the order the logic makes them, and
// checking at every read of a box that it returns all lines added before the read.
class RecordingWindow : public QtWindow {
public:
    void startRecording() {
        for (Ctl memo : packedMemos)
            expected[memo] = QtWindow::copyLines(memo);
    }

    void addLine(Ctl memo, const QString& text) override {
        expected[memo] << text;
        QtWindow::appendLines(memo, {text});
    }
    void appendLines(Ctl memo, const QStringList& lines) override {
        expected[memo] << lines;
        QtWindow::appendLines(memo, lines);
    }
    void clearLines(Ctl memo) override {
        expected[memo].clear();
        QtWindow::clearLines(memo);
    }
    void setLines(Ctl memo, QStringList lines) override {
        expected[memo] = lines;
        QtWindow::setLines(memo, std::move(lines));
    }
    void showChart(double valid, double invalid, double unknown) override {
        lastChart = {valid, invalid, unknown};
        QtWindow::showChart(valid, invalid, unknown);
    }

    int lineCount(Ctl memo) const override {
        const int count = QtWindow::lineCount(memo);
        checkRead(memo, count == expectedLines(memo).size(), "lineCount");
        return count;
    }
    QString line(Ctl memo, int index) const override {
        const QString text = QtWindow::line(memo, index);
        checkRead(memo, text == expectedLines(memo).value(index), "line");
        return text;
    }
    QStringList copyLines(Ctl memo) const override {
        const QStringList lines = QtWindow::copyLines(memo);
        checkRead(memo, lines == expectedLines(memo), "copyLines");
        return lines;
    }

    QStringList expectedLines(Ctl memo) const {
        const auto found = expected.find(memo);
        return found == expected.end() ? QStringList() : found->second;
    }

    std::map<Ctl, QStringList> expected;
    std::array<double, 3> lastChart{};
    mutable std::map<Ctl, int> reads;
    mutable QStringList wrongReads;

private:
    void checkRead(Ctl memo, bool right, const char* what) const {
        if (!isPacked(memo) || expected.find(memo) == expected.end())
            return;
        ++reads[memo];
        if (!right)
            wrongReads << QStringLiteral("%1 of %2 after %3 lines")
                              .arg(QLatin1String(what), QLatin1String(memoName(memo)))
                              .arg(expectedLines(memo).size());
    }
};

QStringList sorted(QStringList lines) {
    lines.sort();
    return lines;
}

// What two runs of the same list have in common in their status logs: every result's line, with the
// response time that starts it ("s ", ".1s ", "2.3s " and so on) taken out, and every other kind of
// line, however often it came (the run adds "Waiting for all threads" as long as it waits).
QStringList comparableStatusLines(const QStringList& lines) {
    static const QRegularExpression responseTime(QStringLiteral("^MSG: [0-9]*[.,]?[0-9]*s \\{"));
    QStringList results;
    QStringList others;
    for (const QString& line : lines) {
        if (responseTime.match(line).hasMatch())
            results << QString(line).replace(responseTime, QStringLiteral("MSG: {"));
        else if (!others.contains(line))
            others << line;
    }
    results.sort();
    others.sort();
    return results + others;
}

const QStringList resultFiles = {QStringLiteral("validResults.csv"), QStringLiteral("invalidResults.csv"),
                                 QStringLiteral("unknownResults.csv"), QStringLiteral("allResults.csv")};

TEST(QtResultOrder, BatchedWindowShowsWhatTheLinesAddedOneByOneGive) {
    InitHttpClient();
    ServiceFixture service({QStringLiteral("--latency-ms"), QStringLiteral("20")});
    QStringList list{QStringLiteral("Name,Email,Company")};
    const char* kinds[] = {"valid", "Invalid", "unknown"};
    for (int i = 0; i < 240; ++i)
        list << QStringLiteral("n%1,%2.%1@example.com,c%1").arg(i).arg(QLatin1String(kinds[i % 3]));
    const auto setUp = [&](WindowOps& window) {
        window.setText(Ctl::edAPIUrl, service.baseUrl());
        window.setText(Ctl::edAPIKey, QStringLiteral("order-key"));
        window.setSpinValue(Ctl::SpinEdit1, 2); // a second pass over the Unknown page
        window.setSpinValue(Ctl::SpinEdit2, 64);
        window.setSpinValue(Ctl::seRequestRetries, 1);
        window.setLines(Ctl::memoAddrList, list);
    };

    // The window that adds each line at once.
    FormFixture plain;
    plain.create();
    setUp(plain.window);
    plain.startAndWait();
    ASSERT_EQ(plain.window.messages, QStringList{QStringLiteral("Verification completed!")});

    // The real window, shown offscreen.
    QTemporaryDir dir;
    RecordingWindow window;
    TForm1 form(window, dir.filePath(QStringLiteral("Tessaline")));
    window.attach(&form);
    form.Dispatch([&form] { form.FormCreate(); });
    window.show();
    setUp(window);
    window.startRecording();
    SeenBox box;
    answerNextBox(box);
    form.Dispatch([&form] { form.btnStartClick(); });
    // The closing box opens from the event loop once the run has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.seen; }, 60000));
    ASSERT_FALSE(form.run().Snapshot().running());
    EXPECT_EQ(box.text, QStringLiteral("Verification completed!"));

    // Every read during the run saw every line added before it, and the second pass took the
    // first pass's unknown lines as the window without batching did.
    EXPECT_TRUE(window.wrongReads.isEmpty()) << window.wrongReads.join(u'\n').toStdString();
    EXPECT_EQ(sorted(window.copyLines(Ctl::memoAddrList)), sorted(plain.window.copyLines(Ctl::memoAddrList)));

    // What each page shows once it is shown and the window has painted, without a read taking the
    // lines in. (A page out of view takes its lines in when it is shown.)
    for (Ctl memo : packedMemos) {
        SCOPED_TRACE(memoName(memo));
        window.selectPage(int(std::find(packedMemos.begin(), packedMemos.end(), memo) - packedMemos.begin()));
        auto* box = window.findChild<QPlainTextEdit*>(QString::fromLatin1(memoName(memo)));
        const QStringList expected = window.expectedLines(memo);
        EXPECT_TRUE(waitFor([&] { return box->toPlainText().split(u'\n', Qt::SkipEmptyParts) == expected; }))
            << "shown " << box->toPlainText().count(u'\n') + 1 << " lines of " << expected.size();
        EXPECT_EQ(window.QtWindow::copyLines(memo), expected);
    }
    auto* chart = window.findChild<QtPieChart*>(QStringLiteral("Chart1"));
    const auto& [valid, invalid, unknown] = window.lastChart;
    EXPECT_EQ(chart->countsText(),
              QStringLiteral("%1 Valid, %2 Invalid, %3 Unknown").arg(valid).arg(invalid).arg(unknown));
    EXPECT_TRUE(waitFor([&] {
        const QList<QPieSlice*> slices = chart->series()->slices();
        return slices.at(0)->value() == valid && slices.at(1)->value() == invalid && slices.at(2)->value() == unknown;
    }));

    // The same results as the window without batching: pages, counts, files and status lines.
    EXPECT_EQ(form.run().Snapshot().valid, plain.form->run().Snapshot().valid);
    EXPECT_EQ(form.run().Snapshot().invalid, plain.form->run().Snapshot().invalid);
    EXPECT_EQ(form.run().Snapshot().unknown, plain.form->run().Snapshot().unknown);
    EXPECT_EQ(form.run().Snapshot().valid, 80);
    EXPECT_EQ(comparableStatusLines(window.expectedLines(Ctl::memoStatus)),
              comparableStatusLines(plain.window.copyLines(Ctl::memoStatus)));
    for (Ctl memo : {Ctl::memoValid, Ctl::memoInvalid, Ctl::memoUnknown}) {
        SCOPED_TRACE(memoName(memo));
        EXPECT_EQ(sorted(window.expectedLines(memo)), sorted(plain.window.copyLines(memo)));
    }
    for (const QString& name : resultFiles) {
        SCOPED_TRACE(name.toStdString());
        const QStringList lines = FileLines(dir.filePath(name));
        EXPECT_FALSE(lines.isEmpty());
        EXPECT_EQ(sorted(lines), sorted(FileLines(plain.path(name))));
    }
    window.attach(nullptr);
}

} // namespace
