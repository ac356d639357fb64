// ravelmont-verify as a process, with the habits of a command-line program: a hang-up that nohup
// made the job immune to, a terminal narrower than the progress line, notes that are no errors,
// trust files that hold no certificate, and refusals that say why and who.

#include "CertHelpers.h"
#include "CliProcess.h"
#include "CliTestHelpers.h"
#include "ServiceFixture.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using namespace cli_test;

QString hostName() {
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return QString::fromLocal8Bit(name);
}

class VerifyCliHabits : public CliFolderTest {
protected:
    QString writeList(int addresses) {
        writeText(path(u"list.csv"_s), numberedAddresses(u"valid.%1@example.com"_s, addresses).join(u'\n'));
        return path(u"list.csv"_s);
    }
};

TEST_F(VerifyCliHabits, AHangUpThatNohupIgnoresLeavesTheRunGoing) {
    ServiceFixture service({u"--latency-ms"_s, u"200"_s});
    const QString list = writeList(10);
    const QString out = makeFolder(u"out"_s);
    CliProcess process({u"--url"_s, service.baseUrl(), u"--threads"_s, u"1"_s, u"--out"_s, out, list}, someKey,
                       {.launcher = {u"/usr/bin/nohup"_s}});
    ASSERT_TRUE(waitFor([&] { return !requestedAddresses(service).isEmpty(); }));
    process.signal(SIGHUP);
    EXPECT_EQ(process.wait(), 0) << process.err().toStdString();
    EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)).size(), 10);
}

// Every redraw of the line fits the terminal's width, so none wraps and leaves a row behind.
TEST_F(VerifyCliHabits, TheProgressLineFitsTheTerminalsWidth) {
    ServiceFixture service({u"--latency-ms"_s, u"100"_s});
    writeText(path(u"list.csv"_s), numberedAddresses(u"valid.%1@example.com"_s, 120).join(u'\n'));
    for (const int columns : {60, 40}) {
        SCOPED_TRACE(columns);
        QMap<QString, QString> environment = someKey;
        environment.insert(u"TERM"_s, u"xterm"_s);
        environment.insert(u"COLUMNS"_s, QString()); // the terminal's own width, not the shell's idea of it
        CliProcess process({u"--url"_s, service.baseUrl(), u"--threads"_s, u"8"_s, u"--passes"_s, u"1"_s, u"--out"_s,
                            makeFolder(u"out%1"_s.arg(columns)), path(u"list.csv"_s)},
                           environment, {.errorOnTerminal = true, .terminalColumns = columns});
        EXPECT_EQ(process.wait(), 0);
        const QString terminal = process.err();
        // The terminal's line discipline turns each line end into CR LF; a redraw is CR, the line, ESC [ K.
        int redraws = 0;
        for (const QString& row : terminal.split(u"\r\n"_s)) {
            for (QString drawn : row.split(u'\r')) {
                drawn.remove(u"\x1b[K"_s);
                if (!drawn.startsWith(u"pass 1"_s))
                    continue; // the summary, which stays, may take more than a row
                EXPECT_LT(drawn.size(), columns) << drawn.toStdString();
                ++redraws;
            }
        }
        EXPECT_GT(redraws, 1) << terminal.toStdString();
    }
}

TEST_F(VerifyCliHabits, TheThreadCapNoteIsANoteAndQuietKeepsACompletedRunSilent) {
    ServiceFixture service({u"--latency-ms"_s, u"20"_s});
    const QString list = writeList(40);
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        const QString out = makeFolder(quiet ? u"quiet"_s : u"loud"_s);
        const QString log = QDir(out).filePath(u"run.log"_s);
        QStringList arguments{
            u"--url"_s, service.baseUrl(), u"--passes"_s, u"1"_s,     u"--rate"_s, u"1000"_s, u"--threads"_s,
            u"1"_s,     u"--out"_s,        out,           u"--log"_s, log,         list};
        if (quiet)
            arguments << u"--quiet"_s;
        const CliRun run = RunCli(arguments, someKey);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        if (quiet)
            EXPECT_EQ(run.err, QString());
        else
            EXPECT_TRUE(run.err.contains(u"ravelmont-verify: note: the thread cap held the pace below --rate"_s))
                << run.err.toStdString();
        const QString logText = readText(log);
        EXPECT_TRUE(logText.contains(u" note: the thread cap held the pace below --rate"_s)) << logText.toStdString();
        EXPECT_FALSE(logText.contains(u"error:"_s)) << logText.toStdString();
    }
}

TEST_F(VerifyCliHabits, ATrustFileWithoutACertificateIsStatus4BeforeAnyRequest) {
    const TestCertificates certificates;
    ServiceFixture service(certificates.goodServer());
    const QString list = writeList(2);
    writeText(path(u"empty.pem"_s), QString());
    writeText(path(u"text.pem"_s), u"not a certificate\n"_s);
    makeFolder(u"empty-folder"_s);
    const QStringList trust[] = {
        {u"--cacert"_s, path(u"empty.pem"_s)},
        {u"--cacert"_s, path(u"text.pem"_s)},
        {u"--cacert"_s, certificates.caKeyFile()},
        {u"--capath"_s, path(u"empty-folder"_s)},
    };
    for (const QStringList& option : trust) {
        SCOPED_TRACE(option.join(u' ').toStdString());
        for (const bool quota : {false, true}) {
            const QStringList arguments = QStringList{u"--url"_s, service.baseUrl(), u"--out"_s, makeFolder(u"out"_s)} +
                                          option + QStringList{quota ? u"--quota"_s : list};
            const CliRun run = RunCli(arguments, someKey);
            EXPECT_EQ(run.status, 4) << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(option[1])) << run.err.toStdString();
            EXPECT_TRUE(service.logLines().isEmpty()) << service.logLines().join(u'\n').toStdString();
        }
    }
}

TEST_F(VerifyCliHabits, AnUntrustedCertificateSaysToUseCacert) {
    const TestCertificates certificates;
    ServiceFixture service(certificates.goodServer());
    const QString list = writeList(2);
    for (const QStringList& extra : {QStringList{list}, QStringList{u"--quota"_s}}) {
        SCOPED_TRACE(extra.join(u' ').toStdString());
        const CliRun run =
            RunCli(QStringList{u"--url"_s, service.baseUrl(), u"--out"_s, makeFolder(u"out"_s)} + extra, someKey);
        EXPECT_EQ(run.status, 3) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u"--cacert"_s)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(u"Check the API URL"_s)) << run.err.toStdString();
    }
}

TEST_F(VerifyCliHabits, AProxyThatCannotBeReachedWithQuotaIsNamedNotTheUrl) {
    ServiceFixture service;
    const CliRun run =
        RunCli({u"--url"_s, service.baseUrl(), u"--proxy"_s, u"http://127.0.0.1:1"_s, u"--quota"_s}, someKey);
    EXPECT_EQ(run.status, 3) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(u"check the proxy that --proxy"_s)) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(u"Check the API URL"_s)) << run.err.toStdString();
    EXPECT_TRUE(service.logLines().isEmpty());
}

TEST_F(VerifyCliHabits, Status5NamesTheRunThatHoldsTheFolder) {
    ServiceFixture service({u"--latency-ms"_s, u"300"_s});
    const QString list = writeList(20);
    const QString out = makeFolder(u"out"_s);
    CliProcess first(
        {u"--url"_s, service.baseUrl(), u"--threads"_s, u"1"_s, u"--passes"_s, u"1"_s, u"--out"_s, out, list}, someKey);
    ASSERT_TRUE(waitFor([&] { return !requestedAddresses(service).isEmpty(); }));
    const CliRun second = RunCli({u"--url"_s, service.baseUrl(), u"--out"_s, out, list}, someKey);
    EXPECT_EQ(second.status, 5) << second.err.toStdString();
    const QRegularExpression holder(
        u"held by ravelmont-verify \\(PID %1\\) on %2 since \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d"_s.arg(first.pid())
            .arg(QRegularExpression::escape(hostName())));
    EXPECT_TRUE(holder.match(second.err).hasMatch()) << second.err.toStdString();
    first.signal(SIGTERM);
    first.wait();
}

TEST_F(VerifyCliHabits, AResultFolderThatCannotBeMadeSaysWhy) {
    ServiceFixture service;
    const QString list = writeList(1);
    const CliRun run = RunCli({u"--url"_s, service.baseUrl(), u"--out"_s, u"/proc/e4"_s, list}, someKey);
    EXPECT_EQ(run.status, 4) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(u"cannot make the result folder /proc/e4: No such file or directory"_s))
        << run.err.toStdString();
}

} // namespace
