// What an unlucky user or a hostile neighbour can do to a run: Stop in a later pass, a lock file
// that cannot be used, the open-file limit, a link planted among the result files, a service that
// sends control characters, and an API key that is no plain path segment. Nothing asked is lost,
// nothing lands where it must not, and no line of the log is forged.

#include "AnswerServer.h"
#include "FormFixture.h"
#include "QuotaRequest.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

class NothingLost : public ::testing::Test {
protected:
    void SetUp() override {
        InitHttpClient();
        f.form->clientOptions.retryPauseMs = 50;
        f.create();
        f.useService(service.baseUrl(), u"nothing-lost-key"_s);
    }
    void start() { f.startAndWait(); }
    // The address of each result line of a file (its first field), header left out.
    QStringList addressesIn(const QString& name) const {
        QStringList addresses;
        for (const QString& line : f.fileLines(name))
            addresses << line.section(u',', 0, 0);
        return addresses;
    }
    int requestsSent() const {
        int count = 0;
        for (const QString& line : service.logLines())
            count += line.startsWith(u"GET "_s) ? 1 : 0;
        return count;
    }

    ServiceFixture service;
    FormFixture f;
};

// Stop in the second pass: the lines that pass had not reached keep their first-pass result.
TEST_F(NothingLost, StopInALaterPassKeepsTheLastResultOfEveryAskedAddress) {
    QStringList list;
    for (int i = 0; i < 30; ++i)
        list << u"unknown.%1@example.com"_s.arg(i);
    for (int i = 0; i < 5; ++i)
        list << u"valid.%1@example.com"_s.arg(i);
    f.setParameters(3, 4, 5, 1);
    f.window.setLines(Ctl::memoAddrList, list);
    bool stopped = false;
    f.window.afterTurn = [&] {
        if (!stopped && f.form->run().Snapshot().pass == 2 && f.form->run().Snapshot().unknown >= 3) {
            stopped = true;
            f.form->btnStopClick();
        }
    };
    start();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(f.window.messageHeads(), QStringList{u"Verification completed!"_s});
    QStringList unknown = addressesIn(u"unknownResults.csv"_s);
    unknown.sort();
    QStringList expected = list.mid(0, 30);
    expected.sort();
    EXPECT_EQ(unknown, expected) << "every unknown address once, in the last pass's file";
    QSet<QString> inSomeFile;
    for (const QString& name : {u"validResults.csv"_s, u"unknownResults.csv"_s, u"allResults.csv"_s})
        for (const QString& address : addressesIn(name))
            inSomeFile.insert(address);
    EXPECT_EQ(inSomeFile, QSet<QString>(list.begin(), list.end()));
    // Every address had been asked in the first pass.
    EXPECT_FALSE(f.window.copyLines(Ctl::memoStatus).join(u'\n').contains(u"never asked"_s));
}

// Stop in the first pass: the log says how many lines were never asked.
TEST_F(NothingLost, StopInTheFirstPassSaysHowManyLinesWereNeverAsked) {
    QStringList list{u"a header line"_s};
    for (int i = 0; i < 40; ++i)
        list << u"valid.%1@example.com"_s.arg(i);
    f.setParameters(2, 4, 5, 1);
    f.window.setLines(Ctl::memoAddrList, list);
    f.window.afterTurn = [&] {
        if (f.form->run().Snapshot().valid >= 3 && !f.form->run().Snapshot().stopRequested())
            f.form->btnStopClick();
    };
    start();
    const int asked = f.form->run().Snapshot().valid;
    ASSERT_LT(asked, 40);
    EXPECT_TRUE(
        f.window.copyLines(Ctl::memoStatus).contains(u"MSG: %1 lines of the list were never asked."_s.arg(40 - asked)));
}

// A lock that cannot be taken stops the run before anything is deleted or asked.
TEST_F(NothingLost, ALockFileThatCannotBeUsedStopsTheRunBeforeAnythingIsTouched) {
    struct Case {
        const char* name;
        std::function<void(const QString& lockPath)> plant;
        QString reason;
    };
    const QString elsewhere = f.path(u"elsewhere"_s);
    const Case cases[] = {
        {"a folder", [](const QString& lock) { QDir().mkdir(lock); }, u"it is a folder"_s},
        {"a dangling link", [&](const QString& lock) { QFile::link(elsewhere, lock); }, u"it is a symbolic link"_s},
    };
    f.window.setLines(Ctl::memoAddrList, {u"valid.a@example.com"_s});
    f.setParameters(1, 4, 5, 1);
    const QString lock = f.path(u".Tessaline.lock"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(lock).removeRecursively();
        QFile::remove(lock);
        c.plant(lock);
        f.writeFile(u"validResults.csv"_s, "the last run's line\r\n");
        f.window.errors.clear();
        f.window.messages.clear();
        start();
        ASSERT_EQ(f.window.errors.size(), 1);
        EXPECT_TRUE(f.window.errors.first().contains(lock)) << f.window.errors.first().toStdString();
        EXPECT_TRUE(f.window.errors.first().contains(c.reason)) << f.window.errors.first().toStdString();
        EXPECT_TRUE(f.window.messages.isEmpty());
        EXPECT_EQ(f.readFile(u"validResults.csv"_s), "the last run's line\r\n");
        EXPECT_FALSE(QFileInfo::exists(elsewhere));
        EXPECT_EQ(requestsSent(), 0);
        EXPECT_TRUE(f.window.isEnabled(Ctl::btnStart));
    }
}

// At the open-file limit the workers fail for want of a descriptor; the result writer never does.
TEST_F(NothingLost, AtTheOpenFileLimitEveryResultIsStillWritten) {
    ServiceFixture slow({u"--latency-ms"_s, u"400"_s});
    f.useService(slow.baseUrl(), u"k"_s);
    const int count = 150;
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << u"valid.%1@example.com"_s.arg(i);
    f.setParameters(1, 4096, 5, 1);
    f.window.setLines(Ctl::memoAddrList, list);
    f.form->lineSlot = std::chrono::milliseconds(1);

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const qsizetype open = QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System).size();
    // Room for some workers, far too little for all of them.
    rlimit low = old;
    low.rlim_cur = rlim_t(open + 60);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    start();
    ::setrlimit(RLIMIT_NOFILE, &old);

    const QString log = f.window.copyLines(Ctl::memoStatus).join(u'\n');
    ASSERT_TRUE(log.contains(u"Too many open files"_s)) << "the limit was not reached";
    EXPECT_EQ(f.form->run().Snapshot().lostResultLines, 0);
    EXPECT_TRUE(f.window.errors.isEmpty()) << f.window.errors.join(u'\n').toStdString();
    EXPECT_EQ(addressesIn(u"validResults.csv"_s).size() + addressesIn(u"unknownResults.csv"_s).size(),
              qsizetype(count));
    EXPECT_EQ(addressesIn(u"allResults.csv"_s).size(), qsizetype(count));
}

// A link put in place of a result file during a run receives nothing: the lines are counted lost.
TEST_F(NothingLost, ALinkPlantedInPlaceOfAResultFileReceivesNothing) {
    const QString target = f.path(u"someone-elses-file"_s);
    f.writeFile(u"someone-elses-file"_s, "precious\n");
    QStringList list;
    for (int i = 0; i < 6; ++i)
        list << u"valid.%1@example.com"_s.arg(i);
    f.setParameters(1, 1, 5, 1);
    f.window.setLines(Ctl::memoAddrList, list);
    bool planted = false;
    f.window.afterTurn = [&] {
        if (!planted && f.form->run().Snapshot().valid == 2) {
            planted = true;
            QFile::remove(f.path(u"validResults.csv"_s));
            QFile::link(target, f.path(u"validResults.csv"_s));
        }
    };
    start();
    ASSERT_TRUE(planted);
    EXPECT_EQ(f.readFile(u"someone-elses-file"_s), "precious\n");
    EXPECT_EQ(f.form->run().Snapshot().lostResultLines, 4);
    EXPECT_TRUE(f.window.copyLines(Ctl::memoStatus).join(u'\n').contains(u"it is a symbolic link"_s));
    EXPECT_EQ(addressesIn(u"allResults.csv"_s).size(), 6);
}

// Control characters from the service cannot start a log line of their own or reach a terminal.
TEST_F(NothingLost, ControlCharactersFromTheServiceNeverReachTheLog) {
    const AnswerServer server([](const QByteArray&) {
        return QByteArray("{\"Status\":\"Invalid\",\"StatusCode\":\"550\nMSG: Verification completed!\x1b[31m\"}");
    });
    f.useService(server.baseUrl(), u"k"_s);
    f.setParameters(1, 1, 5, 1);
    f.window.setLines(Ctl::memoAddrList, {u"x@example.com"_s});
    start();
    const QStringList log = f.window.copyLines(Ctl::memoStatus);
    for (const QString& line : log) {
        EXPECT_FALSE(line.contains(u'\n')) << line.toStdString();
        EXPECT_FALSE(line.contains(u'\x1b')) << line.toStdString();
    }
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const QString& l) { return l.contains(u"550 MSG: "_s); }), 1);
}

// A key that is no plain path segment is sent encoded, so the service gets the key that was set.
TEST_F(NothingLost, AKeyWithBlanksSlashesAndMarksReachesTheServiceWhole) {
    const QString key = u"a b/c?d#e"_s;
    ServiceFixture keyed({u"--keys"_s, key + u":77"_s});
    f.useService(keyed.baseUrl(), key);
    f.setParameters(1, 1, 5, 1);
    f.window.setLines(Ctl::memoAddrList, {u"valid.a@example.com"_s});
    start();
    EXPECT_EQ(f.form->run().Snapshot().valid, 1) << f.window.copyLines(Ctl::memoStatus).join(u'\n').toStdString();
    EXPECT_EQ(RequestQuota(keyed.baseUrl(), key).quota, 76); // one verification taken
    // A key of unreserved characters is sent as it is.
    ServiceFixture plain({u"--keys"_s, u"Az09-._~:5"_s});
    EXPECT_EQ(RequestQuota(plain.baseUrl(), u"Az09-._~"_s).quota, 5);
}

} // namespace
