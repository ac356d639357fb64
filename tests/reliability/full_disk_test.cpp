// A result folder on a file system that fills up during a run: every line reaches its file whole
// or is counted as lost, and the user is told how many were lost after the completion box. A
// journal that refuses records while the result files still take their lines loses no result of
// the files made at the end.
#include "Continuation.h"
#include "FormFixture.h"
#include "Journal.h"
#include "RequestClient.h"
#include "RunEngine.h"
#include "ServiceFixture.h"
#include "SmallTmpfs.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// A host whose user empties the Unknown page after the first pass, and an observer that only
// waits for the end.
class EmptiedUnknownPage : public RunHost, public RunObserver {
public:
    explicit EmptiedUnknownPage(QStringList lines) : lines_(std::move(lines)) {}
    QStringList passLines() const override { return lines_; }
    QList<NextPassLine> nextPassLines(const QList<int>&) override { return {}; }
    void resultRecorded(const RecordedResult&) override {
        if (onResult)
            onResult();
    }
    void runStarting(int) override {}
    void runStarted() override {}
    void passStarted(int, int) override {}
    void countsChanged(int, int, int) override {}
    void progressChanged(int) override {}
    void statusLine(const QString& line, StatusSource) override { log << line; }
    void rescheduled(const QStringList&) override {}
    void stopping(bool) override {}
    void lineLost(const QString&, const QString&) override {}
    void runFinished(const RunEnd& end) override {
        outcome = end.outcome;
        requests = end.requests;
        lost = end.lostResultLines;
        loop.quit();
    }
    std::function<void()> onResult;
    QStringList log;
    RunOutcome outcome = RunOutcome::Error;
    int requests = -1;
    int lost = -1;
    QEventLoop loop;

private:
    QStringList lines_;
};

// Files of this process may grow to a limit and no further (a quota, a disk that is nearly full):
// a write past it fails with EFBIG instead of a signal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, before_.rlim_max};
        applied_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool applied() const { return applied_; }

private:
    rlimit before_{};
    void (*previousHandler_)(int) = nullptr;
    bool applied_ = false;
};

// The engine on its own, into a folder of its own, over a list of valid addresses.
class Recording : public ::testing::Test {
protected:
    void SetUp() override { InitHttpClient(); }
    static QStringList validAddresses(int count) {
        QStringList list;
        for (int i = 0; i < count; ++i)
            list << QStringLiteral("valid.%1@example.com").arg(i);
        return list;
    }
    RunSettings settings() const {
        RunSettings s;
        s.unknownRetries = 2;
        s.maxThreads = 4;
        s.requestRetries = 1;
        s.readTimeoutMs = 5000;
        s.apiUrl = service.baseUrl();
        s.apiKey = QStringLiteral("full-disk-key");
        s.lineSlot = std::chrono::milliseconds(1);
        return s;
    }
    void run(EmptiedUnknownPage& host, const RunSettings& s) const {
        RunEngine engine(host, host, folder.path());
        engine.Start(s);
        if (engine.Snapshot().running())
            host.loop.exec();
    }
    QString path(const QString& name) const { return QDir(folder.path()).filePath(name); }
    // The lines of a result file, sorted.
    QStringList sortedLines(const QString& name) const {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
    // The result lines the demo service's answers make of the list's addresses, sorted.
    static QStringList sortedAnswers(const QStringList& list) {
        QStringList answers;
        for (const QString& address : list)
            answers << address + (address.startsWith(u'u') ? QStringLiteral(",450") : QStringLiteral(",250"));
        answers.sort();
        return answers;
    }
    // A folder in the file's place takes no line.
    void blockFile(const QString& name) const {
        QFile::remove(path(name));
        QDir(folder.path()).mkdir(name);
    }
    static bool logged(const QStringList& log, const QString& start) {
        return std::any_of(log.begin(), log.end(), [&](const QString& line) { return line.startsWith(start); });
    }

    ServiceFixture service;
    QTemporaryDir folder;
    const QString valid = QStringLiteral("validResults.csv");
};

TEST_F(Recording, ResultsTheJournalRefusedAreInTheFilesMadeAtTheEnd) {
    const QStringList list = validAddresses(30) << QStringLiteral("unknown.x@example.com");
    EmptiedUnknownPage host(list);
    {
        // The journal (about 1,700 bytes) reaches the limit halfway; each result file (under 800) never does.
        const FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.applied());
        run(host, settings());
    }
    EXPECT_EQ(host.outcome, RunOutcome::Completed);
    EXPECT_TRUE(logged(host.log, QStringLiteral("MSG: Could not write to the journal")))
        << "the journal never refused a record";
    // The unknown line was never written to allResults.csv: the end made it from the journal.
    EXPECT_EQ(sortedLines(QStringLiteral("allResults.csv")), sortedAnswers(list));
}

// A run that completed with lines its result file could not take, and that could not make that
// file again at its end either: its journal does not say it completed, so a continued run makes
// the file from it, asking nothing again.
TEST_F(Recording, ACompletedRunWhoseFileCouldNotBeMadeIsContinuedToMakeIt) {
    const QStringList list = validAddresses(12);
    {
        EmptiedUnknownPage host(list);
        int results = 0;
        host.onResult = [&] {
            if (++results == 4)
                blockFile(valid);
        };
        run(host, settings());
        ASSERT_EQ(host.outcome, RunOutcome::Completed);
    }
    QString error;
    const std::optional<Journal::Contents> journal = Journal::read(folder.path(), {}, &error);
    ASSERT_TRUE(journal) << error.toStdString();
    EXPECT_FALSE(journal->completed) << "validResults.csv lacks lines the journal holds";

    ASSERT_TRUE(QDir(path(valid)).removeRecursively());
    EmptiedUnknownPage host(list);
    RunSettings s = settings();
    s.keepResultFiles = true;
    s.continuation = std::make_shared<const Continuation>(folder.path(), list);
    run(host, s);
    EXPECT_EQ(host.outcome, RunOutcome::Completed);
    EXPECT_EQ(host.requests, 0);
    EXPECT_EQ(sortedLines(valid), sortedAnswers(list));
}

// Lines a result file could not take for a while (a folder put in its place, then gone) are in
// the file made from the journal at the end: the run does not tell them lost.
TEST_F(Recording, LinesTheFileMadeAtTheEndHoldsAreNotToldLost) {
    const QStringList list = validAddresses(12);
    EmptiedUnknownPage host(list);
    int results = 0;
    host.onResult = [&] {
        if (++results == 3)
            blockFile(valid);
        else if (results == 7)
            QDir(path(valid)).removeRecursively();
    };
    run(host, settings());
    ASSERT_EQ(host.outcome, RunOutcome::Completed);
    ASSERT_TRUE(logged(host.log, QStringLiteral("Could not write a result line to "))) << "no line was refused";
    EXPECT_EQ(sortedLines(valid), sortedAnswers(list));
    EXPECT_EQ(host.lost, 0);
}

// A program killed while it made a result file from the journal leaves its new file beside it: the
// next run into the folder removes it, and nothing else.
TEST_F(Recording, TheNewFileOfAKilledRemakeGoesWithTheNextRun) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const QString left = QStringLiteral("allResults.csv.new-%1-k3x9").arg(child);
    const QString other = QStringLiteral("mine.csv.new-%1-k3x9").arg(child);
    for (const QString& name : {left, other}) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("valid.0@example.com,250\r\nvalid.1@exa");
    }
    EmptiedUnknownPage host(validAddresses(1));
    run(host, settings());
    EXPECT_EQ(host.outcome, RunOutcome::Completed);
    EXPECT_FALSE(QFile::exists(path(left)));
    EXPECT_TRUE(QFile::exists(path(other)));
}

} // namespace
