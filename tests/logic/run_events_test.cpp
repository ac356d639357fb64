// The order in which the run engine tells what happens, for each way a run can end, as an
// observer of its own (the command line and the window are two such observers).
#include "Continuation.h"
#include "QtPrinters.h"
#include "RunEngine.h"
#include "ServiceFixture.h"
#include "ThreadLimit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace Qt::Literals::StringLiterals;

// Records the engine's news as words; the results apart, since they may come before or after
// the launcher's own lines.
class RecordingHost : public RunHost, public RunObserver {
public:
    explicit RecordingHost(QStringList lines) : lines_(std::move(lines)) {}

    QStringList passLines() const override { return lines_; }

    void runStarting(int lineCount) override { events << u"starting %1"_s.arg(lineCount); }
    void runStarted() override { events << u"started"_s; }
    void passStarted(int pass, int budgetLeft) override { events << u"pass %1, %2 left"_s.arg(pass).arg(budgetLeft); }
    void resultRecorded(const RecordedResult& result) override {
        results << u"%1 in pass %2"_s.arg(result.address).arg(result.pass);
        if (onResult)
            onResult(result);
    }
    void countsChanged(int, int, int) override {}
    void progressChanged(int percent) override { lastProgress = percent; }
    void statusLine(const QString& line, StatusSource) override {
        if (line.startsWith(u"MSG: ****"_s) || line.startsWith(u"MSG: Waiting"_s) || line.contains(u"never asked"_s))
            events << line;
    }
    void rescheduled(const QStringList& lines) override {
        events << u"rescheduled %1"_s.arg(lines.size());
        if (onRescheduled)
            onRescheduled();
    }
    void stopping(bool shown) override { events << (shown ? u"stopping"_s : u"stop noted"_s); }
    void lineLost(const QString&, const QString&) override { events << u"line lost"_s; }
    void runFinished(const RunEnd& end) override {
        static const char* names[] = {"completed", "stopped", "refused", "error"};
        events << u"finished %1"_s.arg(QLatin1String(names[int(end.outcome)]));
        progressAtEnd = lastProgress;
        this->end = end;
        loop.quit();
    }

    QStringList events;
    QStringList results;
    int lastProgress = -1;
    int progressAtEnd = -1;
    RunEnd end;
    std::function<void(const RecordedResult&)> onResult;
    std::function<void()> onRescheduled;
    QEventLoop loop;

private:
    QStringList lines_;
};

class RunEvents : public ::testing::Test {
protected:
    void SetUp() override { InitHttpClient(); }

    // The number of passes includes the first one: settings(2) gives "pass 1, 1 left" and, if an
    // address stays unknown, "pass 2, 0 left".
    RunSettings settings(int passes) const {
        RunSettings s;
        s.unknownRetries = passes;
        s.maxThreads = 4;
        s.requestRetries = 1;
        s.readTimeoutMs = 5000;
        s.apiUrl = service.baseUrl();
        s.apiKey = u"events-key"_s;
        return s;
    }
    // Starts the run and waits for its end; a Stop asked for by a test lands at the next turn.
    void run(RecordingHost& host, RunEngine& engine, int passes) {
        // A refused run can be over when Start returns. Its quit() then came before exec() and has
        // no effect on it, so entering the loop without this test would wait for ever.
        engine.Start(settings(passes));
        if (engine.Snapshot().running())
            host.loop.exec();
    }
    // Posts the Stop instead of calling it, since the tests ask for it inside one of the engine's
    // own callbacks. The engine is captured by reference and must still exist when the event loop
    // gets to the call.
    static void stopSoon(RunEngine& engine) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&engine] { engine.Stop(); }, Qt::QueuedConnection);
    }

    ServiceFixture service;
    QTemporaryDir folder;
    // One address for each kind of answer. Just the unknown one is asked again, so a second pass
    // adds a single result.
    const QStringList list{u"valid.a@example.com"_s, u"unknown.b@example.com"_s, u"invalid.c@example.com"_s};
};

TEST_F(RunEvents, ACompletedRun) {
    RecordingHost host(list);
    RunEngine engine(host, host, folder.path());
    run(host, engine, 2);
    EXPECT_EQ(host.events,
              QStringList({u"starting 3"_s, u"started"_s, u"MSG: **** Here we GO!!! ****."_s, u"pass 1, 1 left"_s,
                           u"MSG: Waiting for all threads.."_s, u"rescheduled 1"_s,
                           u"MSG: **** Rescheduling 1 unknown addresses. Retries =1 ****."_s, u"pass 2, 0 left"_s,
                           u"MSG: Waiting for all threads.."_s, u"finished completed"_s}));
    // Three results in the first pass and one more for the rescheduled address make 4.
    EXPECT_EQ(host.results.size(), 4);
    EXPECT_EQ(host.results.last(), u"unknown.b@example.com in pass 2"_s);
    EXPECT_EQ(host.progressAtEnd, 0);
}

TEST_F(RunEvents, ARunStoppedInItsFirstPass) {
    QStringList many;
    // With 4 threads and 30 lines, a Stop after the first result comes while most of the list is
    // still waiting.
    for (int i = 0; i < 30; ++i)
        many << u"valid.%1@example.com"_s.arg(i);
    RecordingHost host(many);
    RunEngine engine(host, host, folder.path());
    // The hook runs for each result; testing for exactly one asks for a single Stop.
    host.onResult = [&](const RecordedResult&) {
        if (host.results.size() == 1)
            stopSoon(engine);
    };
    run(host, engine, 2);
    EXPECT_EQ(host.events.mid(0, 4),
              QStringList({u"starting 30"_s, u"started"_s, u"MSG: **** Here we GO!!! ****."_s, u"pass 1, 1 left"_s}));
    const QStringList tail = host.events.mid(4);
    ASSERT_GE(tail.size(), 5);
    EXPECT_EQ(tail.mid(0, 4), QStringList({u"stopping"_s, u"MSG: **** Stop button pressed ****."_s,
                                           u"MSG: **** Waiting for all running tasks ****."_s, u"stop noted"_s}));
    EXPECT_TRUE(tail.at(4).endsWith(u"lines of the list were never asked."_s)) << tail.at(4).toStdString();
    EXPECT_EQ(tail.last(), u"finished stopped"_s);
    // No line may drop out of the account: each of the 30 either has a recorded result or is
    // counted as never asked.
    EXPECT_EQ(host.end.neverAskedLines + host.results.size(), 30);
    EXPECT_EQ(host.progressAtEnd, 0);
}

TEST_F(RunEvents, ARunStoppedInALaterPassOrBetweenPasses) {
    for (const bool betweenPasses : {false, true}) {
        SCOPED_TRACE(betweenPasses ? "between passes" : "in pass 2");
        // A folder for each round keeps the files of the first run away from the second.
        QTemporaryDir own;
        RecordingHost host(list);
        RunEngine engine(host, host, own.path());
        if (betweenPasses)
            host.onRescheduled = [&] { stopSoon(engine); };
        else
            host.onResult = [&](const RecordedResult& r) {
                if (r.pass == 2)
                    stopSoon(engine);
            };
        run(host, engine, 3);
        // Whether the last line's slot ends before its result comes is the service's timing.
        host.events.removeAll(u"MSG: Waiting for all threads.."_s);
        QStringList expected{
            u"starting 3"_s,     u"started"_s,       u"MSG: **** Here we GO!!! ****."_s,
            u"pass 1, 2 left"_s, u"rescheduled 1"_s, u"MSG: **** Rescheduling 1 unknown addresses. Retries =2 ****."_s};
        if (!betweenPasses)
            expected << u"pass 2, 1 left"_s;
        // Neither case reports lines that were never asked, because all three addresses have had
        // an answer in pass 1 before the Stop comes.
        expected << u"stopping"_s << u"MSG: **** Stop button pressed ****."_s
                 << u"MSG: **** Waiting for all running tasks ****."_s << u"stop noted"_s << u"finished stopped"_s;
        EXPECT_EQ(host.events, expected);
        EXPECT_EQ(host.results.size(), betweenPasses ? 3 : 4);
    }
}

// The pass budget set to 0 while the run is between two passes: no further pass starts, and the
// unknown line's last result is in allResults.csv as a run that ends there must leave it.
TEST_F(RunEvents, ABudgetSetToNoneBetweenPassesStartsNoFurtherPass) {
    RecordingHost host(list);
    RunEngine engine(host, host, folder.path());
    host.onRescheduled = [&] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&engine] { engine.SetPassBudget(0); }, Qt::QueuedConnection);
    };
    run(host, engine, 3);
    host.events.removeAll(u"MSG: Waiting for all threads.."_s);
    EXPECT_EQ(host.events,
              QStringList({u"starting 3"_s, u"started"_s, u"MSG: **** Here we GO!!! ****."_s, u"pass 1, 2 left"_s,
                           u"rescheduled 1"_s, u"MSG: **** Rescheduling 1 unknown addresses. Retries =2 ****."_s,
                           u"finished completed"_s}));
    EXPECT_EQ(host.results.size(), 3);
    EXPECT_EQ(engine.Snapshot().budgetLeft, 0);
    QFile all(QDir(folder.path()).filePath(u"allResults.csv"_s));
    ASSERT_TRUE(all.open(QIODevice::ReadOnly));
    EXPECT_TRUE(all.readAll().contains("unknown.b@example.com,")) << "the unknown line's result is in no file of all";
}

// A continued run whose budget the user raises during its first pass: the further passes ask
// what the raised budget leaves them, as in a run that continues nothing.
TEST_F(RunEvents, ABudgetRaisedInAContinuedRunGivesItsPassesTheirLines) {
    {
        RecordingHost earlier(list);
        RunEngine engine(earlier, earlier, folder.path());
        run(earlier, engine, 1);
        ASSERT_EQ(earlier.results.size(), 3);
    }
    RecordingHost host(list);
    RunEngine engine(host, host, folder.path());
    host.onResult = [&](const RecordedResult& r) {
        if (r.pass == 1)
            engine.SetPassBudget(2); // two more passes may start: three in all
    };
    RunSettings s = settings(2);
    s.keepResultFiles = true;
    s.continuation = std::make_shared<const Continuation>(folder.path(), list);
    engine.Start(s);
    if (engine.Snapshot().running())
        host.loop.exec();
    // The unknown line used one pass of the earlier run: two of this one's three are left to it.
    EXPECT_EQ(host.results, QStringList({u"unknown.b@example.com in pass 1"_s, u"unknown.b@example.com in pass 2"_s}));
}

// The thread cap changed during a pass: a raise lets the lines it held back go at once, without
// waiting for a worker to end; a cut holds the next lines until the workers under way are fewer.
TEST_F(RunEvents, AThreadCapChangedDuringAPassAppliesAtOnce) {
    ServiceFixture slow({u"--latency-ms"_s, u"400"_s});
    struct Case {
        int lines, capAtStart, capAfter;
        QList<int> underWayAtEachResult;
    };
    for (const Case& c : {Case{4, 1, 4, {4, 3, 2, 1}}, Case{8, 4, 1, {4, 3, 2, 1, 1, 1, 1, 1}}}) {
        SCOPED_TRACE(c.capAfter);
        QStringList lines;
        for (int i = 0; i < c.lines; ++i)
            lines << u"valid.%1@example.com"_s.arg(i);
        QTemporaryDir own;
        RecordingHost host(lines);
        RunEngine engine(host, host, own.path());
        QList<int> underWay;
        host.onResult = [&](const RecordedResult&) { underWay << engine.Snapshot().threadsUnderWay; };
        RunSettings s = settings(1);
        s.apiUrl = slow.baseUrl();
        s.maxThreads = c.capAtStart;
        s.lineSlot = std::chrono::milliseconds(1);
        engine.Start(s);
        while (engine.Snapshot().threadsUnderWay < c.capAtStart)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The next line's slot comes meanwhile, and the cap holds it back.
        QDeadlineTimer meanwhile(50);
        while (!meanwhile.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(engine.Snapshot().linesTaken, c.capAtStart);
        engine.SetThreadCap(c.capAfter);
        host.loop.exec();
        EXPECT_EQ(host.events.last(), u"finished completed"_s);
        EXPECT_EQ(underWay, c.underWayAtEachResult);
    }
}

TEST_F(RunEvents, ARefusedRunTouchesNothing) {
    RecordingHost holder(QStringList(300, u"no address"_s));
    RunEngine running(holder, holder, folder.path());
    running.Start(settings(1)); // a pass of three seconds holds the folder
    ASSERT_TRUE(running.Snapshot().running());
    RecordingHost host(list);
    RunEngine engine(host, host, folder.path());
    run(host, engine, 1);
    EXPECT_EQ(host.events, QStringList({u"starting 3"_s, u"finished refused"_s}));
    // The holder is named as it wrote itself into the lock file.
    EXPECT_TRUE(
        host.end.message.startsWith(u"Another copy of the program is running a verification in this folder: "_s))
        << host.end.message.toStdString();
    EXPECT_TRUE(host.end.message.contains(u" (PID %1) on "_s.arg(::getpid()))) << host.end.message.toStdString();
    running.Stop();
    if (running.Snapshot().running())
        holder.loop.exec();
}

TEST_F(RunEvents, AnErrorEndsTheRunAfterTheWorkersUnderWay) {
    // The delay of 300 ms keeps the first worker under way while the thread limit is put in place
    // and the second line comes up.
    ServiceFixture slow({u"--latency-ms"_s, u"300"_s});
    RecordingHost host(list);
    RunEngine engine(host, host, folder.path());
    ThreadLimit limit;
    bool limited = false;
    // Once the first worker runs, the system refuses every further thread.
    RunSettings s = settings(1);
    s.apiUrl = slow.baseUrl();
    engine.Start(s);
    QCoreApplication::processEvents(); // the first line's slot
    if (engine.Snapshot().threadsUnderWay == 1)
        limited = limit.apply();
    // The run is waited for even if no limit could be set, so that the skip below does not leave
    // it behind.
    if (engine.Snapshot().running())
        host.loop.exec();
    if (!limited)
        GTEST_SKIP() << "no task-count control group to refuse a thread here";
    EXPECT_EQ(host.events.last(), u"finished error"_s);
    EXPECT_EQ(host.end.message, u"Cannot start a worker thread: Resource temporarily unavailable"_s);
    // The worker already under way still delivers its result. The line whose thread was refused
    // and the one after it make up the 2 never asked.
    EXPECT_EQ(host.results, QStringList{u"valid.a@example.com in pass 1"_s});
    EXPECT_EQ(host.end.neverAskedLines, 2);
}

// An error while a result is recorded (here the observer's) ends the run with it, once, after the
// workers under way, whose results are still recorded; the one that failed counts as ended too.
TEST_F(RunEvents, AnErrorInAResultsRecordingEndsTheRunOnce) {
    // Answers that come after the last line's slot: the last result is the one that ends the run.
    ServiceFixture slow({u"--latency-ms"_s, u"100"_s});
    for (const int failing : {1, 3}) {
        SCOPED_TRACE(failing == 3 ? "the last result" : "the first result");
        QTemporaryDir own;
        RecordingHost host(list);
        RunEngine engine(host, host, own.path());
        host.onResult = [&](const RecordedResult&) {
            if (host.results.size() == failing)
                throw std::runtime_error("the page is full");
        };
        RunSettings s = settings(1);
        s.apiUrl = slow.baseUrl();
        engine.Start(s);
        if (engine.Snapshot().running())
            host.loop.exec();
        EXPECT_EQ(host.events.filter(QRegularExpression(u"^finished"_s)), QStringList{u"finished error"_s});
        EXPECT_EQ(host.end.message, u"the page is full"_s);
        EXPECT_EQ(host.end.requests, host.results.size()); // every worker's result taken once
        EXPECT_GE(host.results.size(), failing);
        EXPECT_EQ(engine.Snapshot().threadsUnderWay, 0);
        EXPECT_FALSE(engine.Snapshot().running());
    }
}

} // namespace
