#include "AnswerServer.h"
#include "CertHelpers.h"
#include "FormFixture.h"
#include "Journal.h"
#include "RawFaultServer.h"
#include "RequestClient.h"
#include "ServiceFixture.h"
#include "ThreadLimit.h"
#include "WorkerTexts.h"

#include <QDir>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// What the list header "Name,Email,Company" becomes in the result files: StatusCode is put in
// after the address column and the other columns are in small letters, while Email keeps its
// capital.
const QString header = QStringLiteral("name,Email,StatusCode,company");
// Must be the very name the program locks, since two tests take or probe this lock from another
// process.
const QString lockFile = QStringLiteral(".Tessaline.lock");

// A window on the fake toolkit, pointed at a demo service on loopback.
class Run : public ::testing::Test {
protected:
    // The short retry pause is set before the form is created. A failed assertion here keeps the
    // test body from running on a window that did not come up properly.
    void SetUp() override {
        InitHttpClient();
        f.form->clientOptions.retryPauseMs = 50;
        f.create();
        ASSERT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString();
        f.useService(service.baseUrl(), QStringLiteral("run-test-key"));
        setParameters(2, 10);
    }

    // The number of passes includes the first, so the 2 from SetUp allows one repeat for unknown
    // addresses. By default a request gets one attempt and 5 seconds to answer.
    void setParameters(int passes, int threads, int readTimeoutSeconds = 5, int attempts = 1) {
        f.setParameters(passes, threads, readTimeoutSeconds, attempts);
    }
    void setList(const QStringList& lines) { f.window.setLines(Ctl::memoAddrList, lines); }
    void start() { f.startAndWait(); }
    void stop() {
        f.form->Dispatch([this] { f.form->btnStopClick(); });
    }
    // Adds up the lines that have a result at present. An address that stays unknown through two
    // passes still counts once, not once for each time it was asked.
    int results() const {
        return f.form->run().Snapshot().valid + f.form->run().Snapshot().invalid + f.form->run().Snapshot().unknown;
    }
    QStringList status() const { return f.window.copyLines(Ctl::memoStatus); }
    int statusLinesStartingWith(const QString& prefix) const {
        const QStringList lines = status();
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); }));
    }
    // Every recorded result shows once in its page, its counter and its file.
    void expectPagesCountersAndFilesAgree() const {
        // Meant for the time after a run: while one is under way, the counters are still moving
        // and the idle state checked below does not hold.
        EXPECT_EQ(f.window.lineCount(Ctl::memoValid), f.form->run().Snapshot().valid);
        EXPECT_EQ(f.window.lineCount(Ctl::memoInvalid), f.form->run().Snapshot().invalid);
        EXPECT_EQ(f.window.lineCount(Ctl::memoUnknown), f.form->run().Snapshot().unknown);
        // The header goes into all three files or none, so the first file decides for the others.
        // value(0) gives an empty string for an empty file, which counts as no header. With a
        // header and 2 valid results the valid file must have 3 lines.
        const int headerLines = f.fileLines(QStringLiteral("validResults.csv")).value(0) == header ? 1 : 0;
        EXPECT_EQ(f.fileLines(QStringLiteral("validResults.csv")).size(), f.form->run().Snapshot().valid + headerLines);
        EXPECT_EQ(f.fileLines(QStringLiteral("invalidResults.csv")).size(),
                  f.form->run().Snapshot().invalid + headerLines);
        EXPECT_EQ(f.fileLines(QStringLiteral("unknownResults.csv")).size(),
                  f.form->run().Snapshot().unknown + headerLines);
        // The rest is the idle window: no worker left, Start, Import and Clear open to the user,
        // Stop and the timer off.
        EXPECT_EQ(f.form->run().Snapshot().threadsUnderWay, 0);
        EXPECT_FALSE(f.form->run().Snapshot().working());
        EXPECT_FALSE(f.form->run().Snapshot().running());
        EXPECT_TRUE(f.window.isEnabled(Ctl::btnStart));
        EXPECT_TRUE(f.window.isEnabled(Ctl::btnImport));
        EXPECT_TRUE(f.window.isEnabled(Ctl::btnClear));
        EXPECT_FALSE(f.window.isEnabled(Ctl::btnStop));
        EXPECT_FALSE(f.window.isEnabled(Ctl::Timer1));
    }

    ServiceFixture service;
    FormFixture f;
};

TEST_F(Run, HeaderAddressAndLineWithoutAddress) {
    setList({QStringLiteral("Name,Email,Company"), QStringLiteral("Ada Lovelace,Valid.Ada@Example.com,Engines"),
             QStringLiteral("no address here")});
    start();
    EXPECT_EQ(f.window.messages, QStringList{QStringLiteral("Verification completed!")});
    // Three lines went in but the total is 2, and with a single valid result the line without an
    // address leaves nothing in the pages or files.
    EXPECT_EQ(f.form->run().Snapshot().total, 2);
    EXPECT_EQ(f.form->run().Snapshot().valid, 1);
    // The budget was 2 and the first pass has used one. No address stayed unknown, so the other is
    // left over.
    EXPECT_EQ(f.window.text(Ctl::NumRetrLeftLabel), QStringLiteral("1"));
    // The page shows the address and its code alone, while the files keep the line's other columns
    // around them, in small letters.
    EXPECT_EQ(f.window.copyLines(Ctl::memoValid), QStringList{QStringLiteral("valid.ada@example.com,250")});
    const QString line = QStringLiteral("ada lovelace,valid.ada@example.com,250,engines");
    EXPECT_EQ(f.fileLines(QStringLiteral("validResults.csv")), QStringList({header, line}));
    EXPECT_EQ(f.fileLines(QStringLiteral("allResults.csv")), QStringList({header, line}));
    EXPECT_EQ(f.fileLines(QStringLiteral("invalidResults.csv")), QStringList{header});
    EXPECT_EQ(f.fileLines(QStringLiteral("unknownResults.csv")), QStringList{header});
    EXPECT_EQ(f.readFile(QStringLiteral("validResults.csv")),
              (header + QStringLiteral("\r\n") + line + QStringLiteral("\r\n")).toUtf8());
    // The result may arrive before or after the launcher's waiting line.
    QStringList log = status();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log.takeFirst(), QStringLiteral("MSG: **** Here we GO!!! ****."));
    // removeAll both checks that the waiting line came exactly once and takes it out, which leaves
    // the result line as the first entry wherever the two stood.
    EXPECT_EQ(log.removeAll(QStringLiteral("MSG: Waiting for all threads..")), 1);
    // The time may be written with a point or a comma, without a leading digit, or as a whole
    // number, so the pattern holds under any of these regional forms.
    const QRegularExpression resultLine(
        QStringLiteral(R"(^MSG: (\d*[.,]?\d)?s \{.*"Status":"Valid".*"StatusCode":"250"\}\.$)"));
    EXPECT_TRUE(resultLine.match(log.first()).hasMatch()) << log.first().toStdString();
    EXPECT_EQ(f.window.progressPosition(), 0);
    expectPagesCountersAndFilesAgree();
}

// The threads of this process, as the system counts them.
int processThreads() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Workers post their result and end: none waits for the main thread, not even the last one while
// the closing box is up (which opens from the event loop, after the engine's transition).
TEST_F(Run, EveryWorkerHasEndedWhileTheClosingBoxIsUp) {
    // Answers that come after the last line's slot: the last result ends the run.
    ServiceFixture slow({QStringLiteral("--latency-ms"), QStringLiteral("100")});
    f.useService(slow.baseUrl(), QStringLiteral("run-test-key"));
    setList({QStringLiteral("valid.a@example.com"), QStringLiteral("invalid.b@example.com"),
             QStringLiteral("valid.c@example.com")});
    const int threadsBefore = processThreads();
    int threadsAtBox = -1;
    bool idleAtBox = false;
    f.window.onMessage = [&](const QString&) {
        idleAtBox = !f.form->run().Snapshot().running();
        // A worker that has posted may still be on its way out of its thread.
        for (int round = 0; round < 200 && processThreads() > threadsBefore; ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        threadsAtBox = processThreads();
    };
    start();
    EXPECT_EQ(f.window.messages, QStringList{QStringLiteral("Verification completed!")});
    EXPECT_TRUE(idleAtBox);
    EXPECT_LE(threadsAtBox, threadsBefore);
}

TEST_F(Run, PassBudgetDecidesHowOftenUnknownAddressesAreAskedAgain) {
    struct Case {
        int budget;
        QStringList retriesLeftShown;
        int reschedulingLines;
    };
    for (const Case& c : {Case{0, {}, 0}, Case{1, {QStringLiteral("0")}, 0},
                          Case{3, {QStringLiteral("2"), QStringLiteral("1"), QStringLiteral("0")}, 2}}) {
        FormFixture g;
        g.create();
        g.window.setText(Ctl::edAPIUrl, service.baseUrl());
        g.window.setText(Ctl::edAPIKey, QStringLiteral("k"));
        g.window.setSpinValue(Ctl::SpinEdit1, c.budget);
        g.window.setLines(Ctl::memoAddrList,
                          {QStringLiteral("Name,Email,Company"), QStringLiteral("Un Known,unknown.u@example.com,X"),
                           QStringLiteral("Val Id,valid.v@example.com,Y")});
        QStringList shown;
        g.window.afterTurn = [&] {
            const QString now = g.window.text(Ctl::NumRetrLeftLabel);
            if (g.form->run().Snapshot().working() && (shown.isEmpty() || shown.last() != now))
                shown << now;
        };
        g.startAndWait();
        SCOPED_TRACE(c.budget);
        EXPECT_EQ(g.window.messages, QStringList{QStringLiteral("Verification completed!")});
        EXPECT_EQ(shown, c.retriesLeftShown);
        const QStringList log = g.window.copyLines(Ctl::memoStatus);
        const auto rescheduling = std::count_if(log.begin(), log.end(), [](const QString& l) {
            return l.startsWith(QStringLiteral("MSG: **** Rescheduling "));
        });
        EXPECT_EQ(rescheduling, c.reschedulingLines);
        const QString unknownLine = QStringLiteral("un known,unknown.u@example.com,");
        const QStringList unknownFile = g.fileLines(QStringLiteral("unknownResults.csv"));
        const QStringList allFile = g.fileLines(QStringLiteral("allResults.csv"));
        if (c.budget == 0) {
            EXPECT_EQ(unknownFile, QStringList{header});
            EXPECT_EQ(allFile, QStringList{header});
            EXPECT_EQ(g.window.text(Ctl::NumRetrLeftLabel), QStringLiteral("3")); // not changed
            continue;
        }
        ASSERT_EQ(unknownFile.size(), 2);
        EXPECT_TRUE(unknownFile.at(1).startsWith(unknownLine)) << unknownFile.at(1).toStdString();
        ASSERT_EQ(allFile.size(), 3) << allFile.join(u'|').toStdString();
        EXPECT_EQ(
            std::count_if(allFile.begin(), allFile.end(), [&](const QString& l) { return l.startsWith(unknownLine); }),
            1);
        if (c.budget == 3) {
            EXPECT_TRUE(log.contains(QStringLiteral("MSG: **** Rescheduling 1 unknown addresses. Retries =2 ****.")));
            EXPECT_TRUE(log.contains(QStringLiteral("MSG: **** Rescheduling 1 unknown addresses. Retries =1 ****.")));
        }
    }
}

TEST_F(Run, EveryAddressSettledInTheFirstPassEndsTheRun) {
    setParameters(5, 10);
    setList({QStringLiteral("valid.a@example.com"), QStringLiteral("invalid.b@example.com"),
             QStringLiteral("valid.a@example.com")});
    start();
    EXPECT_EQ(f.form->run().Snapshot().valid, 2); // the same address twice is verified twice
    EXPECT_EQ(f.form->run().Snapshot().invalid, 1);
    EXPECT_EQ(statusLinesStartingWith(QStringLiteral("MSG: **** Rescheduling")), 0);
    // One pass of the five was used; the other four are not run, since nothing is left to ask
    // again.
    EXPECT_EQ(f.window.text(Ctl::NumRetrLeftLabel), QStringLiteral("4"));
    EXPECT_EQ(f.fileLines(QStringLiteral("allResults.csv")).size(), 3);
    expectPagesCountersAndFilesAgree();
}

TEST_F(Run, StopDuringAPassStartsNoFurtherWorkerAndRecordsThoseRunning) {
    setParameters(3, 4);
    QStringList list;
    for (int i = 0; i < 40; ++i)
        list << QStringLiteral("unknown.%1@example.com").arg(i);
    setList(list);
    int startedWhenStopped = -1;
    f.window.afterTurn = [&] {
        if (startedWhenStopped < 0 && results() >= 3) {
            stop();
            startedWhenStopped = results() + f.form->run().Snapshot().threadsUnderWay;
        }
    };
    start();
    EXPECT_TRUE(status().contains(QStringLiteral("MSG: **** Stop button pressed ****.")));
    EXPECT_TRUE(status().contains(QStringLiteral("MSG: **** Waiting for all running tasks ****.")));
    EXPECT_LT(results(), 40);
    // The line being processed when Stop came may still start one more worker.
    EXPECT_LE(results(), startedWhenStopped + 1);
    EXPECT_EQ(statusLinesStartingWith(QStringLiteral("MSG: **** Rescheduling")), 0);
    EXPECT_FALSE(f.window.isVisible(Ctl::Label12));
    // After Stop the budget is 0, so later unknown results also reach allResults.csv.
    EXPECT_GT(f.fileLines(QStringLiteral("allResults.csv")).size(), 0);
    ASSERT_EQ(f.window.messages.size(), 1);
    EXPECT_TRUE(
        f.window.messages.first().startsWith(QStringLiteral("Verification completed!\n\nThe run was stopped.\n")));
    EXPECT_TRUE(f.window.messages.first().endsWith(QStringLiteral(" lines of the list were never asked.")));
    expectPagesCountersAndFilesAgree();
    // A reader hears the stop, and the progress line keeps the pass and the lines it took.
    EXPECT_EQ(f.window.news.value(f.window.news.size() - 1),
              QStringLiteral("Run stopped: 0 valid, 0 invalid, %1 unknown").arg(results()));
    EXPECT_TRUE(
        f.window.text(Ctl::ProgressLine).startsWith(QStringLiteral("Pass 1 of 3 · %1 of 40 lines").arg(results())))
        << f.window.text(Ctl::ProgressLine).toStdString();
}

TEST_F(Run, StopWhileTheThrottleWaitsLeavesAfterTheNextResult) {
    ServiceFixture slow({QStringLiteral("--latency-ms"), QStringLiteral("300")});
    f.window.setText(Ctl::edAPIUrl, slow.baseUrl());
    setParameters(2, 2);
    setList({QStringLiteral("valid.1@example.com"), QStringLiteral("valid.2@example.com"),
             QStringLiteral("valid.3@example.com"), QStringLiteral("valid.4@example.com")});
    bool stopped = false;
    f.window.afterTurn = [&] {
        if (!stopped && f.form->run().Snapshot().threadsUnderWay == 2) {
            stopped = true;
            stop();
        }
    };
    start();
    EXPECT_TRUE(stopped);
    EXPECT_EQ(results(), 2);
    expectPagesCountersAndFilesAgree();
}

// Runs only under German regional settings (the run_test_regional entry sets LC_ALL).
TEST_F(Run, AResultTimeShowsTheRegionalDecimalSeparator) {
    if (QLocale::system().decimalPoint() != QStringLiteral(","))
        GTEST_SKIP() << "needs a decimal comma in the regional settings, such as LC_ALL=de_DE.UTF-8";
    // The delay makes the time long enough to have a decimal to show, since the pattern below
    // insists on a comma with one digit after it.
    ServiceFixture slow({QStringLiteral("--latency-ms"), QStringLiteral("150")});
    f.window.setText(Ctl::edAPIUrl, slow.baseUrl());
    setList({QStringLiteral("valid.1@example.com")});
    start();
    const QStringList lines = status();
    const QRegularExpression resultLine(QStringLiteral(R"(^MSG: \d*,\ds \{.*"Status":"Valid".*\}\.$)"));
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return resultLine.match(l).hasMatch(); }), 1)
        << lines.join(u'\n').toStdString();
}

TEST_F(Run, StopBetweenPassesStartsNoFurtherPass) {
    setParameters(5, 10);
    setList({QStringLiteral("unknown.x@example.com")});
    bool stopped = false;
    f.window.afterTurn = [&] {
        if (!stopped && !f.form->run().Snapshot().working() && f.form->run().Snapshot().unknown == 1) {
            stopped = true;
            stop();
        }
    };
    start();
    EXPECT_TRUE(stopped);
    const QStringList log = status();
    const auto asked = std::count_if(
        log.begin(), log.end(), [](const QString& l) { return l.contains(QStringLiteral("\"Status\":\"Unknown\"")); });
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.form->run().Snapshot().unknown, 1);
    EXPECT_EQ(f.window.text(Ctl::NumRetrLeftLabel), QStringLiteral("4"));
}

// Stop just as the first pass has ended and its unknown line is rescheduled: the line waits with
// its first result, which is written once to each file that takes it.
TEST_F(Run, StopAsTheFirstPassEndsWritesEachUnknownLineOnce) {
    setParameters(2, 10);
    const QString longLine(300, QLatin1Char('x'));
    setList({QStringLiteral("Carried,unknown.carried@example.com"), longLine, longLine, longLine, longLine});
    bool stopped = false;
    f.window.afterTurn = [&] {
        if (!stopped && status().value(status().size() - 1).startsWith(QStringLiteral("MSG: **** Rescheduling"))) {
            stopped = true;
            stop();
        }
    };
    start();
    ASSERT_TRUE(stopped);
    const auto linesOf = [&](const QString& file) {
        const QStringList lines = f.fileLines(file);
        return std::count_if(lines.begin(), lines.end(),
                             [](const QString& l) { return l.startsWith(QStringLiteral("carried,unknown.carried@")); });
    };
    EXPECT_EQ(linesOf(QStringLiteral("unknownResults.csv")), 1);
    EXPECT_EQ(linesOf(QStringLiteral("allResults.csv")), 1);
}

TEST_F(Run, RaisingThePassBudgetDuringTheLastPassAddsPasses) {
    setParameters(1, 10);
    setList({QStringLiteral("flaky2.x@example.com")});
    bool raised = false;
    f.window.afterTurn = [&] {
        if (!raised && f.form->run().Snapshot().working()) {
            raised = true;
            f.window.setSpinValue(Ctl::SpinEdit1, 2);
        }
    };
    start();
    EXPECT_EQ(statusLinesStartingWith(QStringLiteral("MSG: **** Rescheduling 1 unknown addresses. Retries =2")), 1);
    EXPECT_EQ(f.form->run().Snapshot().valid, 1); // asked three times: unknown, unknown, valid
    expectPagesCountersAndFilesAgree();
}

TEST_F(Run, MaxThreadsIsReadAtEveryThrottleTest) {
    ServiceFixture slow({QStringLiteral("--latency-ms"), QStringLiteral("100")});
    f.window.setText(Ctl::edAPIUrl, slow.baseUrl());
    setParameters(1, 1);
    QStringList list;
    for (int i = 0; i < 12; ++i)
        list << QStringLiteral("valid.%1@example.com").arg(i);
    setList(list);
    int most = 0;
    int mostAfterLowering = 0;
    f.window.afterTurn = [&] {
        if (results() == 2 && f.window.spinValue(Ctl::SpinEdit2) == 1)
            f.window.setSpinValue(Ctl::SpinEdit2, 4); // raised while the throttle waits
        if (results() == 8 && f.window.spinValue(Ctl::SpinEdit2) == 4)
            f.window.setSpinValue(Ctl::SpinEdit2, 1); // lowered below the number outstanding
        most = std::max(most, f.form->run().Snapshot().threadsUnderWay);
        if (results() >= 8 + 4)
            mostAfterLowering = std::max(mostAfterLowering, f.form->run().Snapshot().threadsUnderWay);
    };
    start();
    EXPECT_EQ(f.form->run().Snapshot().valid, 12);
    EXPECT_GE(most, 3);
    EXPECT_LE(most, 4);
    expectPagesCountersAndFilesAgree();
}

TEST_F(Run, OneThreadRunsTheWorkersStrictlyOneAfterTheOther) {
    setParameters(1, 1);
    QStringList list;
    for (int i = 0; i < 6; ++i)
        list << QStringLiteral("valid.%1@example.com").arg(i);
    setList(list);
    int most = 0;
    f.window.afterTurn = [&] { most = std::max(most, f.form->run().Snapshot().threadsUnderWay); };
    start();
    EXPECT_EQ(most, 1);
    EXPECT_EQ(f.form->run().Snapshot().valid, 6);
    // The service saw the requests one at a time, in list order.
    EXPECT_EQ(f.fileLines(QStringLiteral("validResults.csv")).first(), QStringLiteral("valid.0@example.com,250"));
    EXPECT_EQ(f.fileLines(QStringLiteral("validResults.csv")).last(), QStringLiteral("valid.5@example.com,250"));
}

TEST_F(Run, AFileDroppedDuringAPassIsNotVerifiedInThatPass) {
    setParameters(1, 10);
    setList({QStringLiteral("valid.a@example.com"), QStringLiteral("valid.b@example.com")});
    const QString dropped = f.writeFile(QStringLiteral("more.txt"), "valid.c@example.com\nvalid.d@example.com\n");
    bool dropDone = false;
    f.window.afterTurn = [&] {
        if (!dropDone && f.form->run().Snapshot().working()) {
            dropDone = true;
            f.window.dropFiles({dropped});
        }
    };
    start();
    EXPECT_EQ(f.form->run().Snapshot().valid, 2);
    EXPECT_EQ(f.window.lineCount(Ctl::memoAddrList), 4);
    EXPECT_EQ(f.window.text(Ctl::NumEmailsLabel), QStringLiteral("4"));
}

TEST_F(Run, ASecondRunStartsItsPagesFilesAndCountersOver) {
    setList({QStringLiteral("Name,Email,Company"), QStringLiteral("a,valid.a@example.com,x"),
             QStringLiteral("b,invalid.b@example.com,y")});
    start();
    const int logLinesAfterFirst = int(status().size());
    // The second list has no header, so a header left in any file would come from the first run.
    setList({QStringLiteral("valid.c@example.com")});
    start();
    EXPECT_EQ(f.window.copyLines(Ctl::memoValid), QStringList{QStringLiteral("valid.c@example.com,250")});
    EXPECT_EQ(f.window.lineCount(Ctl::memoInvalid), 0);
    EXPECT_EQ(f.fileLines(QStringLiteral("validResults.csv")), QStringList{QStringLiteral("valid.c@example.com,250")});
    EXPECT_TRUE(f.fileLines(QStringLiteral("invalidResults.csv")).isEmpty());
    // The status log is the exception: it is carried on from run to run, while pages, counters and
    // files start over.
    EXPECT_GT(status().size(), logLinesAfterFirst);
    EXPECT_EQ(f.window.messages.size(), 2);
    expectPagesCountersAndFilesAgree();
}

// "Ask each address once": one request per distinct address in each pass, yet every line gets
// its own result line; unchecked, each line is asked.
TEST_F(Run, AskEachAddressOnceAsksEachDistinctAddressOncePerPass) {
    const auto asked = [this](const QString& address) {
        const QStringList log = service.logLines();
        // The address is matched with the slash before it and the space after it, so that a longer
        // address ending or beginning the same way is not counted.
        return std::count_if(log.begin(), log.end(), [&](const QString& line) {
            return line.startsWith(QStringLiteral("GET /CheckEmail/")) &&
                   line.contains(QLatin1Char('/') + address + QLatin1Char(' '));
        });
    };
    struct Case {
        bool once;
        long validRequests, unknownRequests; // the unknown address is asked in both passes
    };
    // The valid address stands on three lines, one of them in capitals, and the unknown one on
    // two. Asked once each, that is 1 request and, over two passes, 2; asked for each line, it is
    // 3 and 2 x 2 = 4.
    for (const Case& c : {Case{true, 1, 2}, Case{false, 3, 4}}) {
        SCOPED_TRACE(c.once);
        // The service's log goes on growing over both rounds, so the requests of one run are the
        // difference between two counts.
        const long validBefore = asked(QStringLiteral("valid.x@example.com"));
        const long unknownBefore = asked(QStringLiteral("unknown.u@example.com"));
        // A run leaves the unknown lines in the list: each run gets the whole list afresh.
        setList({QStringLiteral("Name,Email,Company"), QStringLiteral("Ada,valid.x@example.com,A"),
                 QStringLiteral("Bob,Valid.X@Example.com,B"), QStringLiteral("Cy,valid.x@example.com,C"),
                 QStringLiteral("Di,unknown.u@example.com,D"), QStringLiteral("Ed,unknown.u@example.com,E")});
        f.window.setChecked(Ctl::cbAskEachAddressOnce, c.once);
        start();
        EXPECT_EQ(asked(QStringLiteral("valid.x@example.com")) - validBefore, c.validRequests);
        EXPECT_EQ(asked(QStringLiteral("unknown.u@example.com")) - unknownBefore, c.unknownRequests);
        // The order in which several workers finish is not fixed, so the lines are sorted. The
        // header then comes last, as "name" sorts after the names used here.
        QStringList valid = f.fileLines(QStringLiteral("validResults.csv"));
        valid.sort();
        EXPECT_EQ(valid, QStringList({QStringLiteral("ada,valid.x@example.com,250,a"),
                                      QStringLiteral("bob,valid.x@example.com,250,b"),
                                      QStringLiteral("cy,valid.x@example.com,250,c"), header}));
        QStringList unknown = f.fileLines(QStringLiteral("unknownResults.csv"));
        unknown.sort();
        EXPECT_EQ(unknown, QStringList({QStringLiteral("di,unknown.u@example.com,450,d"),
                                        QStringLiteral("ed,unknown.u@example.com,450,e"), header}));
        expectPagesCountersAndFilesAgree();
    }
}

// The question before continuing a run over the same list is modal: a Start that reaches the
// window while it is up starts no run of its own, and Cancel starts none either.
TEST_F(Run, AStartWhileTheContinueQuestionIsUpStartsNothing) {
    const QStringList list{QStringLiteral("valid.a@example.com"), QStringLiteral("invalid.b@example.com")};
    setList(list);
    Journal journal; // of a run over this list that never completed
    QString error;
    ASSERT_TRUE(journal.create(f.dir.path(), {Journal::ListDigest(list), list.size(), 1}, QString(), &error))
        << error.toStdString();
    journal.close();
    int nestedStarts = 0;
    bool runningInside = false;
    f.window.onQuestion = [&](const QString&) {
        if (nestedStarts++ > 0)
            return;
        f.form->Dispatch([this] { f.form->btnStartClick(); });
        runningInside = f.form->run().Snapshot().running();
    };
    start(); // no answer scripted: Cancel
    EXPECT_EQ(f.window.questions.size(), 1);
    EXPECT_FALSE(runningInside);
    EXPECT_FALSE(f.form->run().Snapshot().running());
    EXPECT_TRUE(f.window.messages.isEmpty()) << f.window.messages.join(u'\n').toStdString();
    EXPECT_TRUE(f.window.isEnabled(Ctl::btnStart));
    for (const QString& line : service.logLines())
        EXPECT_FALSE(line.startsWith(QStringLiteral("GET /CheckEmail/"))) << line.toStdString();
}

// A worker's log lines and its result go through one queue: in the log, every failed request's
// own account comes before its result's line.
TEST_F(Run, AWorkersLogLinesComeBeforeItsResultLine) {
    f.window.setText(Ctl::edAPIUrl, QStringLiteral("http://127.0.0.1:1"));
    setParameters(1, 10);
    QStringList list;
    for (int i = 0; i < 20; ++i)
        list << QStringLiteral("valid.%1@example.com").arg(i);
    setList(list);
    start();
    int accounts = 0;
    int results = 0;
    const QRegularExpression resultLine(QStringLiteral(R"(^MSG: (\d*[.,]?\d)?s Error)"));
    for (const QString& line : status()) {
        if (line.startsWith(QStringLiteral("Indy raised a socket error!")))
            ++accounts;
        else if (resultLine.match(line).hasMatch())
            EXPECT_LE(++results, accounts) << line.toStdString();
    }
    EXPECT_EQ(results, 20);
    EXPECT_EQ(accounts, 20);
}

TEST_F(Run, AServiceThatFailsEveryRequestLeavesEveryAddressUnknownWithItsError) {
    // Nothing listens on this port, so each connection is refused at once and no answer ever
    // comes.
    f.window.setText(Ctl::edAPIUrl, QStringLiteral("http://127.0.0.1:1"));
    setParameters(1, 10);
    setList({QStringLiteral("valid.a@example.com"), QStringLiteral("valid.b@example.com")});
    start();
    EXPECT_EQ(f.form->run().Snapshot().unknown, 2);
    // One attempt and one pass for each of the two addresses give two error lines. In the files
    // the word Error takes the place of the status code.
    EXPECT_EQ(statusLinesStartingWith(QStringLiteral("Indy raised a socket error!")), 2);
    const QStringList unknown = f.fileLines(QStringLiteral("unknownResults.csv"));
    ASSERT_EQ(unknown.size(), 2);
    for (const QString& line : unknown)
        EXPECT_TRUE(line.endsWith(QStringLiteral(",Error"))) << line.toStdString();
    EXPECT_EQ(f.fileLines(QStringLiteral("allResults.csv")).size(), 2);
    expectPagesCountersAndFilesAgree();
}

TEST_F(Run, TheClosingBoxCountsOneAddressAndOneRequestInTheSingular) {
    f.window.setText(Ctl::edAPIUrl, QStringLiteral("http://127.0.0.1:1"));
    setParameters(1, 10);
    setList({QStringLiteral("valid.a@example.com")});
    start();
    ASSERT_EQ(f.window.messages.size(), 1);
    const QString box = f.window.messages.first();
    EXPECT_TRUE(box.contains(QStringLiteral("\n1 of 1 request failed; the most frequent reason: ")))
        << box.toStdString();
    EXPECT_TRUE(box.contains(QStringLiteral("\n1 address got no answer from the service: its last request failed.")))
        << box.toStdString();
}

// The closing box's reason ends in what to do about it: the URL where nothing answers, the system's
// trust store where the service's authority is unknown to it.
TEST_F(Run, TheClosingBoxSaysWhatToDoAboutTheMostFrequentFailure) {
    const TestCertificates certificates;
    ServiceFixture untrusted(certificates.goodServer());
    ServiceFixture otherHost(certificates.wrongHostServer());
    const QString urlHint = QStringLiteral("Check the API URL on the Parameters page.");
    const QString trustHint = QStringLiteral("The service's certificate is not trusted: add the certificate of the "
                                             "authority that signed it to the system's trust store.");
    const QString proxyHint = QStringLiteral("Check the proxy that http_proxy, https_proxy or all_proxy names.");
    struct Case {
        const char* why;
        QString url;
        QString extraCa;
        QString hint;
        QString proxy;
    };
    const Case cases[] = {
        {"nothing listens", QStringLiteral("http://127.0.0.1:1"), QString(), urlHint},
        {"an authority the system does not know", untrusted.baseUrl(), QString(), trustHint},
        {"a certificate for another host", otherHost.baseUrl(), certificates.caFile(), QString()},
        {"a proxy that cannot be reached", service.baseUrl(), QString(), proxyHint,
         QStringLiteral("http://127.0.0.1:1")},
    };
    setParameters(1, 10);
    setList({QStringLiteral("valid.a@example.com")});
    f.window.questionAnswer = 1; // each run starts over: the one before left its address unanswered
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        f.form->clientOptions.extraCaFile = c.extraCa;
        f.form->clientOptions.proxy = c.proxy;
        f.window.setText(Ctl::edAPIUrl, c.url);
        f.window.messages.clear();
        start();
        ASSERT_EQ(f.window.messages.size(), 1);
        const QString box = f.window.messages.first();
        const QString reason = box.section(QStringLiteral("the most frequent reason: "), 1).section(u'\n', 0, 0);
        ASSERT_FALSE(reason.isEmpty()) << box.toStdString();
        if (c.hint.isEmpty()) {
            EXPECT_FALSE(reason.contains(urlHint) || reason.contains(trustHint) || reason.contains(proxyHint))
                << reason.toStdString();
        } else {
            EXPECT_TRUE(reason.endsWith(u' ' + c.hint)) << reason.toStdString();
        }
    }
}

// A gateway whose status line and page repeat the request path: the key is in no line of the
// status log, no page, no box and no file, as it stands or percent-encoded.
TEST_F(Run, AStatusLineThatRepeatsThePathLeavesTheKeyInNoText) {
    const RawFaultServer raw;
    f.useService(raw.baseUrl(), QStringLiteral("Zq7 secret/key"));
    setParameters(1, 10);
    setList({QStringLiteral("echostatus.a@example.com")});
    start();
    ASSERT_EQ(f.form->run().Snapshot().unknown, 1);
    QStringList texts = f.window.messages;
    for (const Ctl page : {Ctl::memoStatus, Ctl::memoUnknown, Ctl::memoValid, Ctl::memoInvalid})
        texts << f.window.copyLines(page);
    for (const QString& file : {ValidResultsFile, InvalidResultsFile, UnknownResultsFile, AllResultsFile})
        texts << f.fileLines(file);
    EXPECT_TRUE(texts.filter(QStringLiteral("HTTP/1.1 500 /CheckEmail/")).size() > 0)
        << texts.join(u'\n').toStdString();
    EXPECT_EQ(texts.filter(QStringLiteral("secret")), QStringList());
    EXPECT_EQ(texts.filter(QStringLiteral("Zq7%20")), QStringList());
}

TEST_F(Run, AResultFileThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
    setParameters(1, 10);
    setList({QStringLiteral("valid.a@example.com"), QStringLiteral("invalid.b@example.com"),
             QStringLiteral("valid.c@example.com")});
    // A folder of that name cannot be opened as a file, so each write to it fails. It has to be
    // there before the run starts.
    QDir(f.dir.path()).mkdir(QStringLiteral("validResults.csv")); // a folder where the file should be
    start();
    EXPECT_EQ(f.form->run().Snapshot().valid, 2);
    EXPECT_EQ(f.form->run().Snapshot().invalid, 1);
    EXPECT_EQ(statusLinesStartingWith(QStringLiteral("Could not write a result line to ") +
                                      f.path(QStringLiteral("validResults.csv"))),
              2);
    // The other files are not affected: the two valid results missing from their own file still
    // reach allResults.csv, which makes 3 lines there with the invalid one.
    EXPECT_EQ(f.fileLines(QStringLiteral("invalidResults.csv")).size(), 1);
    EXPECT_EQ(f.fileLines(QStringLiteral("allResults.csv")).size(), 3);
    EXPECT_EQ(f.window.messages, QStringList{QStringLiteral("Verification completed!")});
    // Lost lines are reported in an error box of their own, beside the usual closing box.
    EXPECT_EQ(f.window.errors, QStringList{QStringLiteral(
                                   "2 result lines could not be written and are lost. The status log tells why.")});
}

TEST_F(Run, AHeaderLineThatCannotBeWrittenCountsAsLost) {
    setParameters(1, 10);
    // The only address is invalid, so the header is the one line due for the blocked file, and the
    // count of lost lines must be 1.
    setList({QStringLiteral("Name,Email,Company"), QStringLiteral("Ada,invalid.ada@example.com,Engines")});
    QDir(f.dir.path()).mkdir(QStringLiteral("validResults.csv"));
    start();
    EXPECT_EQ(f.form->run().Snapshot().invalid, 1);
    EXPECT_EQ(statusLinesStartingWith(QStringLiteral("Could not write a result line to ") +
                                      f.path(QStringLiteral("validResults.csv"))),
              1);
    EXPECT_EQ(f.window.errors,
              QStringList{QStringLiteral("1 result line could not be written and is lost. The status log tells why.")});
}

// A status code that holds a line break, commas, quotes and a formula cannot forge a row: it is one
// field of its own line, in the files and on the page.
TEST_F(Run, AHostileStatusCodeStaysOneFieldOfItsResultLine) {
    // The same answer goes out for whatever is asked. It has a raw line break inside the status
    // code, which would start a new row if it were written as it came.
    AnswerServer server([](const QByteArray&) {
        return QByteArray(
            "{\"Status\":\"Valid\",\"StatusCode\":\"250\r\nmallory,=cmd|' /C calc'!A0,evil@example.com,250\"}");
    });
    f.window.setText(Ctl::edAPIUrl, server.baseUrl());
    setParameters(1, 10);
    setList({QStringLiteral("Name,Email,Company"), QStringLiteral("Ada,Valid.Ada@Example.com,Engines")});
    start();
    // The carriage return and the line feed each become a space, hence the two spaces, and the
    // commas put the whole field in quotes.
    const QString field = QStringLiteral(R"("250  mallory,=cmd|' /C calc'!A0,evil@example.com,250")");
    EXPECT_EQ(
        f.readFile(QStringLiteral("validResults.csv")),
        (header + QStringLiteral("\r\nada,valid.ada@example.com,") + field + QStringLiteral(",engines\r\n")).toUtf8());
    EXPECT_EQ(f.readFile(QStringLiteral("allResults.csv")), f.readFile(QStringLiteral("validResults.csv")));
    EXPECT_EQ(f.window.copyLines(Ctl::memoValid), QStringList{QStringLiteral("valid.ada@example.com,") + field});
    expectPagesCountersAndFilesAgree();
}

// A very long answer: the status log shows its start with a mark, the result file keeps all of it.
TEST_F(Run, AVeryLongAnswerIsShortenedInTheStatusLogAndKeptWholeInTheResultFile) {
    // Plain text with no status in it, so the address counts as unknown and the answer itself is
    // written where the code would stand. It is declared before the server, whose handler refers
    // to it.
    const QByteArray answer(200'000, 'y');
    AnswerServer server([&](const QByteArray&) { return answer; });
    f.window.setText(Ctl::edAPIUrl, server.baseUrl());
    setParameters(1, 10);
    setList({QStringLiteral("unknown.long@example.com")});
    start();
    EXPECT_EQ(f.readFile(QStringLiteral("unknownResults.csv")), "unknown.long@example.com," + answer + "\r\n");
    const QStringList log = status();
    const auto resultLine = std::find_if(log.begin(), log.end(), [](const QString& l) { return l.contains(u"s yyy"); });
    ASSERT_NE(resultLine, log.end());
    const QRegularExpression shortened(
        QStringLiteral(R"(^MSG: (\d*[.,]?\d)?s (y+)\x{2026} \[(\d+) more characters\]\.$)"));
    const QRegularExpressionMatch match = shortened.match(*resultLine);
    ASSERT_TRUE(match.hasMatch()) << resultLine->left(100).toStdString() << " ... "
                                  << resultLine->right(60).toStdString();
    // The shown part is the time, the two characters "s " and the letters before the ellipsis. The
    // limit applies to all of it, not to the answer alone.
    const qsizetype shown = match.capturedLength(1) + 2 + match.capturedLength(2);
    EXPECT_LE(shown, 10'000);
    // Nothing goes uncounted: shown and hidden characters add up to the full text. With a time of
    // three characters that is 3 + 2 + 200,000 = 200,005.
    EXPECT_EQ(shown + match.captured(3).toLongLong(), match.capturedLength(1) + 2 + answer.size());
}

// Another copy of the program running a verification in the same folder holds its lock: a Start
// here deletes nothing and says why.
TEST_F(Run, StartWhileAnotherProgramRunsInTheFolderDeletesNothing) {
    const QString files[] = {QStringLiteral("validResults.csv"), QStringLiteral("invalidResults.csv"),
                             QStringLiteral("unknownResults.csv"), QStringLiteral("allResults.csv")};
    for (const QString& name : files)
        f.writeFile(name, "the other run's line\r\n");
    // One process that holds the lock itself, so that killing it releases the lock.
    QProcess other;
    // The shell opens the lock file as descriptor 9, locks it and says so, then turns into sleep,
    // which inherits the descriptor and so keeps the lock. Waiting for its output makes sure that
    // the lock is taken before Start is pressed.
    other.start(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral(R"(exec 9>>"$0" && flock -n 9 && echo held && exec sleep 60)"),
                 f.path(lockFile)});
    ASSERT_TRUE(other.waitForReadyRead(10'000)) << "the other process did not take the lock";
    setParameters(1, 10);
    setList({QStringLiteral("valid.a@example.com")});
    start();
    EXPECT_EQ(f.window.messages,
              QStringList{QStringLiteral("Another copy of the program is running a verification in this folder.")});
    for (const QString& name : files)
        EXPECT_EQ(f.readFile(name), QByteArray("the other run's line\r\n")) << name.toStdString();
    // The refused run wrote nothing to the log, and the buttons are back to their idle state.
    EXPECT_TRUE(status().isEmpty());
    EXPECT_TRUE(f.window.isEnabled(Ctl::btnStart));
    EXPECT_FALSE(f.window.isEnabled(Ctl::btnStop));
    EXPECT_FALSE(f.window.isEnabled(Ctl::Timer1));
    EXPECT_FALSE(f.form->run().Snapshot().running());
    other.kill();
    // The lock is released when the process ends, so the second Start has to wait for that and not
    // just for the kill to be sent.
    other.waitForFinished();

    // Once the other program has ended, Start runs as usual.
    f.window.messages.clear();
    start();
    EXPECT_EQ(f.window.messages, QStringList{QStringLiteral("Verification completed!")});
    EXPECT_EQ(f.fileLines(QStringLiteral("validResults.csv")), QStringList{QStringLiteral("valid.a@example.com,250")});
}

// The run is over when its closing box shows: the files are complete and the lock is free again.
TEST_F(Run, ARunHoldsTheFolderLockUntilItsEnd) {
    // flock -n fails (exit code 1) while another process holds the lock.
    const auto heldByTheRun = [&] {
        return QProcess::execute(QStringLiteral("flock"),
                                 {QStringLiteral("-n"), f.path(lockFile), QStringLiteral("true")}) == 1;
    };
    setParameters(1, 10);
    setList({QStringLiteral("valid.a@example.com"), QStringLiteral("invalid.b@example.com")});
    QList<bool> held;
    f.window.afterTurn = [&] {
        if (held.isEmpty() && f.form->run().Snapshot().threadsUnderWay > 0)
            held << heldByTheRun();
    };
    f.window.onMessage = [&](const QString&) { held << heldByTheRun(); };
    start();
    EXPECT_EQ(held, QList<bool>({true, false}));
}

TEST_F(Run, CloseIsRefusedWhileAPassRunsAndCarriedOutWhenTheRunEnds) {
    setParameters(3, 10);
    setList({QStringLiteral("unknown.a@example.com")});
    QList<bool> answers;
    f.window.afterTurn = [&] {
        if (f.form->run().Snapshot().working() && answers.isEmpty())
            answers << f.form->FormCloseQuery();
        if (!f.form->run().Snapshot().working() && f.form->run().Snapshot().running() && answers.size() == 1)
            answers << f.form->FormCloseQuery();
    };
    start();
    EXPECT_EQ(answers, QList<bool>({false, false}));
    EXPECT_TRUE(f.window.messages.contains(QStringLiteral("Stop process before close program")));
    EXPECT_EQ(f.window.messages.last(), QStringLiteral("Verification completed!"));
    EXPECT_EQ(f.window.closeRequests, 1); // the accepted close, carried out after the run
    EXPECT_TRUE(f.form->FormCloseQuery());
}

TEST_F(Run, AnErrorInsideARunRestoresTheIdleWindowAfterTheWorkersAreRecorded) {
    setParameters(1, 10);
    setList({QStringLiteral("valid.a@example.com"), QStringLiteral("valid.b@example.com"),
             QStringLiteral("valid.c@example.com")});
    ThreadLimit limit;
    bool limited = false;
    f.window.afterTurn = [&] {
        if (!limited && f.form->run().Snapshot().threadsUnderWay == 1)
            limited = limit.apply();
    };
    start();
    if (!limited)
        GTEST_SKIP() << "no task-count control group to refuse a thread here";
    // The error, and what it left unasked.
    EXPECT_EQ(f.window.errors, QStringList{QStringLiteral("Cannot start a worker thread: Resource temporarily "
                                                          "unavailable\n\n2 lines of the list were never asked.")});
    EXPECT_FALSE(f.window.messages.contains(QStringLiteral("Verification completed!")));
    EXPECT_EQ(f.form->run().Snapshot().valid, 1);
    expectPagesCountersAndFilesAgree();
}

// A close accepted while the run driver is active, then an error inside the run: the window closes
// after the error box.
TEST_F(Run, ACloseHeldDuringARunIsCarriedOutAfterTheErrorBoxOfAnErrorInsideIt) {
    class Window : public FakeWindow {
    public:
        void closeWindow() override {
            errorsAtClose = int(errors.size());
            FakeWindow::closeWindow();
        }
        int errorsAtClose = -1;
    };
    QTemporaryDir dir;
    Window window;
    TForm1 form(window, dir.filePath(QStringLiteral("Tessaline")));
    window.attach(&form);
    form.Dispatch([&] { form.FormCreate(); });
    // The worker under way when the error comes takes a while, so the close lands in between.
    ServiceFixture slow({QStringLiteral("--latency-ms"), QStringLiteral("300")});
    window.setText(Ctl::edAPIUrl, slow.baseUrl());
    window.setSpinValue(Ctl::SpinEdit1, 1);
    window.setLines(Ctl::memoAddrList, {QStringLiteral("valid.a@example.com"), QStringLiteral("valid.b@example.com")});
    QList<bool> closeAnswers;
    ThreadLimit limit;
    bool limited = false;
    window.afterTurn = [&] {
        if (closeAnswers.isEmpty() && form.run().Snapshot().running() && !form.run().Snapshot().working())
            closeAnswers << form.FormCloseQuery();
        if (!limited && form.run().Snapshot().threadsUnderWay == 1)
            limited = limit.apply();
    };
    form.Dispatch([&] { form.btnStartClick(); });
    window.runEventsUntil([&] { return !form.runUnderWay(); });
    window.attach(nullptr);
    if (!limited)
        GTEST_SKIP() << "no task-count control group to refuse a thread here";
    EXPECT_EQ(closeAnswers, QList<bool>{false});
    EXPECT_EQ(window.errors, QStringList{QStringLiteral("Cannot start a worker thread: Resource temporarily "
                                                        "unavailable\n\n1 line of the list was never asked.")});
    EXPECT_EQ(window.closeRequests, 1);
    EXPECT_EQ(window.errorsAtClose, 1);
}

TEST_F(Run, AnEmptyListDoesNothingButShowTheCount) {
    // Nothing to verify means that no run begins: there is no closing box, Start stays open and a
    // close is allowed at once.
    setList({});
    start();
    EXPECT_TRUE(f.window.messages.isEmpty());
    EXPECT_TRUE(f.window.isEnabled(Ctl::btnStart));
    EXPECT_EQ(f.window.text(Ctl::NumEmailsLabel), QStringLiteral("0"));
    EXPECT_TRUE(f.form->FormCloseQuery());
}

} // namespace

// The pause after each line keeps a pass to at most 100 lines a second, counted from the pass's
// first line; a line held up for longer than its slot does not let the next lines catch up.
TEST_F(Run, LinesStartAtMostOnePerTenMillisecondsAndDoNotCatchUpAfterAStall) {
    using Clock = std::chrono::steady_clock;
    const int lineCount = 30, stalledLine = 10;
    setParameters(1, 10);
    setList(QStringList(lineCount, QStringLiteral("no address on this line")));
    // The time each line was taken, as seen between two turns of the event loop.
    std::vector<Clock::time_point> turnTimes;
    f.window.afterTurn = [&] {
        const RunSnapshot run = f.form->run().Snapshot();
        if (!run.working() || run.linesTaken <= int(turnTimes.size()))
            return;
        turnTimes.push_back(Clock::now());
        if (turnTimes.size() == stalledLine + 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    start();
    ASSERT_EQ(turnTimes.size(), std::size_t(lineCount));

    // 1 ms of leeway: the times are read between two turns, a little after each line's start.
    const auto atLeastSlotsApart = [&](int from, int to) {
        return turnTimes[std::size_t(to)] - turnTimes[std::size_t(from)] >=
               std::chrono::milliseconds(10) * (to - from) - std::chrono::milliseconds(1);
    };
    for (int line = 1; line < lineCount; ++line) {
        EXPECT_TRUE(atLeastSlotsApart(0, line)) << "line " << line;
        if (line > stalledLine + 1) {
            EXPECT_TRUE(atLeastSlotsApart(stalledLine + 1, line)) << "line " << line;
        }
    }
    // The stall delays the pass instead of being made up.
    EXPECT_GE(turnTimes.back() - turnTimes.front(),
              std::chrono::milliseconds(10) * (lineCount - 1) + std::chrono::milliseconds(40));
}

namespace {

// When each line of a pass was taken, as seen between two turns of the event loop; lines 0 and 1
// are answered slowly (a byte every 2 ms) and hold line 2 until a worker of two is free.
std::vector<std::chrono::steady_clock::time_point> lineTimesAfterAHold(FormFixture& f, std::chrono::milliseconds slot,
                                                                       int lineCount) {
    ServiceFixture dripping({QStringLiteral("--drip-ms"), QStringLiteral("2")});
    f.window.setText(Ctl::edAPIUrl, dripping.baseUrl());
    f.form->lineSlot = slot;
    f.setParameters(1, 2, 5, 1);
    QStringList list{QStringLiteral("slow.0@example.com"), QStringLiteral("slow.1@example.com")};
    for (int i = 2; i < lineCount; ++i)
        list << QStringLiteral("valid.%1@example.com").arg(i);
    f.window.setLines(Ctl::memoAddrList, list);
    std::vector<std::chrono::steady_clock::time_point> times;
    f.window.afterTurn = [&] {
        if (f.form->run().Snapshot().linesTaken > int(times.size()))
            times.push_back(std::chrono::steady_clock::now());
    };
    f.startAndWait();
    return times;
}

} // namespace

// A short wait for a free worker is made up: the lines after it come as soon as workers end until
// they are back on the grid, and never before their own slot. A long one starts a new grid, so
// the lines after it do not come in a burst.
TEST_F(Run, AShortWaitForAWorkerIsMadeUpWithinTheGridAndALongOneIsNot) {
    using namespace std::chrono_literals;
    const int lineCount = 30;
    {
        // About 140 ms of slow answers against 10 ms slots: a wait of about 12 slots.
        const auto times = lineTimesAfterAHold(f, 10ms, lineCount);
        ASSERT_EQ(times.size(), std::size_t(lineCount));
        for (int line = 1; line < lineCount; ++line)
            EXPECT_GE(times[std::size_t(line)] - times[0], 10ms * line - 1ms) << "line " << line;
        EXPECT_GT(times[2] - times[0], 80ms) << "the slow answers held no line";
        EXPECT_LT(times.back() - times[0], 10ms * (lineCount - 1) + 60ms); // about 120 ms more without it
    }
    {
        // Against 2 ms slots the same wait is about 70 slots.
        FormFixture second;
        second.form->clientOptions.retryPauseMs = 50;
        second.create();
        second.useService(service.baseUrl(), QStringLiteral("run-test-key"));
        const auto times = lineTimesAfterAHold(second, 2ms, lineCount);
        ASSERT_EQ(times.size(), std::size_t(lineCount));
        EXPECT_GT(times[2] - times[0], 80ms) << "the slow answers held no line";
        for (int line = 3; line < lineCount; ++line)
            EXPECT_GE(times[std::size_t(line)] - times[2], 2ms * (line - 2) - 1ms) << "line " << line;
    }
}
