// ravelmont-verify as a process against the demo service on loopback: the same result files as
// the window's logic, the sources of the API key, Ctrl+C, the exit status of bad input, and what
// scripts rely on: honest statuses, standard input, closed outputs, JSON, --resume, --unique and
// proxies.

#include "AnswerServer.h"
#include "CliProcess.h"
#include "CliTestHelpers.h"
#include "FifoWatchdog.h"
#include "FormFixture.h"
#include "ProtectedKey.h"
#include "RawFaultServer.h"
#include "RequestClient.h"
#include "ServiceFixture.h"
#include "SmallTmpfs.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using namespace cli_test;

// Each test starts the program as a child process, points it at a server on loopback and judges it
// from outside: exit status, output text, the files in the test's own folder and the requests the
// server logged. RunCli gives status and both outputs once the program has ended; CliProcess
// serves the tests that must act meanwhile, to send a signal, feed or close a pipe, or lend a
// terminal. Request counts belong to one service object, so a test that counts them makes a fresh
// service or subtracts what was logged before. Result lines are compared sorted, because the
// threads finish in no fixed order.
class VerifyCli : public CliFolderTest {};

// The end of a stopped program: status 1, its summary last on standard output, and the log's end
// line. Gives the summary.
QJsonObject expectStopped(CliProcess& process, const QString& log) {
    // The wait comes first: the summary and the log's end line are complete only once the program
    // has ended. The checks here are EXPECT and not ASSERT, since an ASSERT cannot stand in a
    // function that returns a value; the summary is therefore returned even after a failed check.
    EXPECT_EQ(process.wait(), 1) << process.err().toStdString();
    const QJsonObject summary = lastJsonLine(process.out());
    EXPECT_EQ(summary.value(u"outcome"_s).toString(), u"stopped"_s) << process.out().toStdString();
    EXPECT_EQ(summary.value(u"exitStatus"_s).toInt(), 1);
    // The end line must be the last one that is not empty, not merely present, so anything logged
    // after it fails here. The test for an empty list guards last(), which must not be called on
    // one.
    const QStringList logLines = readText(log).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(!logLines.isEmpty() && logLines.last().contains(u" ends with exit status 1: stopped in "_s))
        << readText(log).toStdString();
    // A stopped run did not complete, and says nothing else.
    for (const QString& text : {readText(log), process.err()})
        EXPECT_FALSE(text.contains(u"Verification completed!"_s)) << text.toStdString();
    return summary;
}

// The window and the program get the same list and the same parameters, each against its own
// service, and their four kinds of result file must then hold the same lines. The window runs
// first, so its files give the expected text instead of lines written out by hand.
TEST_F(VerifyCli, GivesTheSameResultFilesAsTheWindow) {
    // Eight lines with six addresses: the header row and the line without an address are the other
    // two. With three passes they come to 3 valid (Ada, Fay, and Di in the second pass), 1 invalid
    // (Bob) and 2 unknown (Cy and Ed).
    const QStringList list{
        u"Name,Email,Company"_s,          u"Ada,Valid.Ada@Example.com,Engines"_s, u"Bob,invalid.bob@example.com,X"_s,
        u"Cy,unknown.cy@example.com,Y"_s, u"Di,flaky1.di@example.com,Z"_s,        u"Ed,flaky5.ed@example.com,W"_s,
        u"no address on this line"_s,     u"Fay,valid.fay@example.com,V"_s};
    // Each run has its own service: a flaky address counts its asks per service.
    ServiceFixture windowService;
    ServiceFixture cliService;

    FormFixture window;
    InitHttpClient();
    window.create();
    window.window.setText(Ctl::edAPIUrl, windowService.baseUrl());
    window.window.setText(Ctl::edAPIKey, u"same-key"_s);
    // These four numbers are the ones the command line gets below as --passes 3, --threads 4,
    // --read-timeout 5 and --attempts 1. Change both places together, or the two runs no longer
    // compare like with like.
    window.window.setSpinValue(Ctl::SpinEdit1, 3);
    window.window.setSpinValue(Ctl::SpinEdit2, 4);
    window.window.setSpinValue(Ctl::SpinEdit3, 5);
    window.window.setSpinValue(Ctl::seRequestRetries, 1);
    window.window.setLines(Ctl::memoAddrList, list);
    const QString testFolder = QDir::currentPath();
    window.startAndWait();
    QDir::setCurrent(testFolder); // Start moves into the window's program folder, which goes away
    // An ASSERT, because the window's files are the yardstick for all that follows: if its run did
    // not complete, comparing the program's files with them would say nothing.
    ASSERT_EQ(window.window.messages, QStringList{u"Verification completed!"_s});

    // The list split over two files, joined in their order as drops are.
    writeText(path(u"part1.csv"_s), list.mid(0, 4).join(u"\r\n"_s) + u"\r\n"_s);
    // The first file holds the header, Ada, Bob and Cy with CRLF line ends, and this one the rest,
    // from Di on, with LF and no line end at its close. The header row is thus in the first file
    // alone, yet must hold for the addresses of both.
    writeText(path(u"part2.csv"_s), list.mid(4).join(u'\n'));
    const QString out = makeFolder(u"out"_s);
    const CliRun run = RunCli({u"--url"_s, cliService.baseUrl(), u"--passes"_s, u"3"_s, u"--threads"_s, u"4"_s,
                               u"--read-timeout"_s, u"5"_s, u"--attempts"_s, u"1"_s, u"--out"_s, out, u"--json"_s,
                               path(u"part1.csv"_s), path(u"part2.csv"_s)},
                              {{u"RAVELMONT_API_KEY"_s, u"same-key"_s}});
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(u"\x1b["_s)) << "no progress line when standard error is not a terminal";

    for (const QString& file : resultFiles) {
        SCOPED_TRACE(file.toStdString());
        const QStringList expected = sortedLines(window.path(file));
        // Two empty lists would compare equal, so the window's file must hold something before the
        // comparison below can count as proof.
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(sortedLines(QDir(out).filePath(file)), expected);
    }
    // unknown... and flaky5 stay unknown through the three passes; flaky1 is valid in the second.
    EXPECT_EQ(sortedLines(QDir(out).filePath(u"unknownResults.csv"_s)),
              QStringList({u"cy,unknown.cy@example.com,450,y"_s, u"ed,flaky5.ed@example.com,450,w"_s,
                           u"name,Email,StatusCode,company"_s}));
    EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath(u"Tessaline.ini"_s)));

    // The whole of standard output is parsed, not its last line. Qt gives an empty object for text
    // with anything but white space beside the JSON, so a stray message on standard output makes
    // the checks below fail.
    const QJsonObject summary = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(summary.value(u"outcome"_s).toString(), u"completed"_s);
    EXPECT_EQ(summary.value(u"addresses"_s).toInt(), 6);
    // The counts are taken from the window's own run and not written as numbers, so this holds the
    // two programs to the same counting as well as to the same files.
    EXPECT_EQ(summary.value(u"valid"_s).toInt(), window.form->run().Snapshot().valid);
    EXPECT_EQ(summary.value(u"invalid"_s).toInt(), window.form->run().Snapshot().invalid);
    EXPECT_EQ(summary.value(u"unknown"_s).toInt(), window.form->run().Snapshot().unknown);
    EXPECT_EQ(summary.value(u"passes"_s).toInt(), 3);
}

// A settings file of the window program, written by its own code, with the key stored protected.
class SettingsFile : public VerifyCli {
protected:
    // The key folder must be set before the window saves: the saved key is protected with the key
    // file there, and the child later looks in the same place through XDG_CONFIG_HOME. The save
    // goes through Dispatch like the window's other work. A failed ASSERT in SetUp keeps the
    // test's body from running, so no test works on half-made settings.
    void SetUp() override {
        SetKeyFileDirectoryForTests(QDir(configHome.path()).filePath(u"Tessaline"_s));
        FormFixture window;
        window.create();
        window.window.setText(Ctl::edAPIUrl, service.baseUrl());
        window.window.setText(Ctl::edAPIKey, key);
        window.window.setSpinValue(Ctl::SpinEdit1, 1);
        window.window.setSpinValue(Ctl::SpinEdit2, 2);
        window.form->Dispatch([&] { window.form->SaveSettings(); });
        // Any name will do for the copy a script keeps.
        settings = path(u"nightly.conf"_s);
        ASSERT_TRUE(QFile::copy(window.path(u"Tessaline.ini"_s), settings));
        // If the key stood in the file as plain text, the tests below would pass without any
        // protected key being turned back, so that is ruled out here.
        ASSERT_FALSE(readText(settings).contains(key)) << "the key must be stored protected";
        writeText(path(u"list.csv"_s), u"valid.one@example.com\ninvalid.two@example.com\n"_s);
    }
    // The key folder set in SetUp is a setting of the whole test process, while configHome goes
    // away with the test. Without the reset a later test would look for its key file in a folder
    // that is gone.
    void TearDown() override { SetKeyFileDirectoryForTests(QString()); }

    // The per-user key file the child finds is the one the settings were written with.
    QMap<QString, QString> sameUser() const { return {{u"XDG_CONFIG_HOME"_s, configHome.path()}}; }

    // The same text stands in the service's --keys argument below, followed by the quota it starts
    // with. The two must stay alike, or the service refuses the key that SetUp saved.
    const QString key = u"nightly-key-42"_s;
    ServiceFixture service{{u"--keys"_s, u"nightly-key-42:700"_s}};
    // Plays the user's configuration folder. The key file lives in its Tessaline subfolder, which
    // SetUp names directly and the child reaches through the variable that sameUser gives.
    QTemporaryDir configHome;
    QString settings;
};

// Neither a URL nor a key is given on the command line or in the environment, so a run that ends
// well proves that both came from the settings file and that the key was turned back.
TEST_F(SettingsFile, GivesTheProtectedKeyAndTheParameters) {
    const QString out = makeFolder(u"out"_s);
    const CliRun run =
        RunCli({u"--settings"_s, settings, u"--out"_s, out, u"--check-key"_s, path(u"list.csv"_s)}, sameUser());
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)), QStringList{u"valid.one@example.com,250"_s});
    EXPECT_EQ(sortedLines(QDir(out).filePath(u"invalidResults.csv"_s)), QStringList{u"invalid.two@example.com,550"_s});
    // Only the service knows the key: two verifications and one quota request were taken from it.
    const CliRun quota = RunCli({u"--settings"_s, settings, u"--quota"_s}, sameUser());
    EXPECT_EQ(quota.status, 0) << quota.err.toStdString();
    // The service starts the key at 700 and the first run verified two addresses, once each: 700 -
    // 2 = 698. A key turned back wrongly would not have been charged to this quota at all.
    EXPECT_EQ(quota.out, u"Remaining quota for API Key is 698\n"_s);
    EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath(u"Tessaline.ini"_s)));
}

TEST_F(SettingsFile, CommandLineWinsOverTheFile) {
    // The file says one pass; the command line asks for a URL where nothing listens, without the
    // check that would end the run before its first pass.
    const CliRun run = RunCli({u"--settings"_s, settings, u"--url"_s, refusingUrl(), u"--out"_s, makeFolder(u"o"_s),
                               u"--passes"_s, u"2"_s, u"--no-check"_s, u"--json"_s, path(u"list.csv"_s)},
                              sameUser());
    // Status 3 shows that the URL of the command line was used: the one in the settings file leads
    // to a service that answers, and a run against it would have ended with 0.
    EXPECT_EQ(run.status, 3) << run.err.toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(summary.value(u"passes"_s).toInt(), 2);
    // Two addresses in two passes, each request refused: 2 x 2 = 4. An address whose request
    // failed counts as unknown, so the second pass asks it again; with the file's single pass the
    // count would be 2.
    EXPECT_EQ(summary.value(u"failedRequests"_s).toInt(), 4);
}

// A saved key that cannot be turned back ends the program before any request, with the reason and
// the file it came from; a key given otherwise still wins over it.
TEST_F(SettingsFile, AnotherUsersKeyFileTurnsNoKeyBackAndNothingIsAsked) {
    // A new, empty folder: there is no key file in it, as for a user who was handed the settings
    // file alone. The message checked below therefore says that the key file is missing.
    QTemporaryDir otherUser;
    const QMap<QString, QString> elsewhere{{u"XDG_CONFIG_HOME"_s, otherUser.path()}};
    // The three ways in which the program could first reach the service: the check before a run,
    // the run itself and the quota request. Each must end before its first request.
    const QStringList runs[] = {
        {u"--check-key"_s, path(u"list.csv"_s)},
        {u"--no-check"_s, path(u"list.csv"_s)},
        {u"--quota"_s},
    };
    for (const QStringList& options : runs) {
        SCOPED_TRACE(options.join(u' ').toStdString());
        const CliRun run =
            RunCli(QStringList{u"--settings"_s, settings, u"--out"_s, makeFolder(u"o"_s)} + options, elsewhere);
        EXPECT_EQ(run.status, 3);
        EXPECT_TRUE(run.err.contains(
            u"the API key saved in the settings file %1 cannot be turned back (the key file "_s.arg(settings)))
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u"is missing)"_s)) << run.err.toStdString();
        // The settings file does hold a key, so telling the user that none was given would send
        // them looking in the wrong place.
        EXPECT_FALSE(run.err.contains(u"no API key was given"_s)) << run.err.toStdString();
        EXPECT_EQ(service.logLines().filter(u"GET "_s), QStringList()) << "a request went out with an empty key";
    }
    // The same foreign folder as before, with the key now also in the environment. Status 0 from
    // --quota means that the service accepted it, so a saved key that cannot be read does not
    // stand in the way of one that is given.
    QMap<QString, QString> withKey = elsewhere;
    withKey.insert(u"RAVELMONT_API_KEY"_s, key);
    const CliRun given = RunCli({u"--settings"_s, settings, u"--quota"_s}, withKey);
    EXPECT_EQ(given.status, 0) << given.err.toStdString();
}

// An answer that only looks like the client's failure text is still an answer: the requests
// succeeded, so the service did not fail the run.
TEST_F(VerifyCli, AnAnswerThatReadsLikeAFailureIsNoFailedRequest) {
    // This server gives the same text for whatever path is asked. --no-check below leaves out the
    // check before the run, which would get that text too.
    const AnswerServer service([](const QByteArray&) { return QByteArray("Error - maintenance"); });
    writeText(path(u"list.txt"_s), u"a@example.com\r\nb@example.com\r\n"_s);
    const CliRun run = RunCli({u"--url"_s, service.baseUrl(), u"--passes"_s, u"1"_s, u"--out"_s, makeFolder(u"o"_s),
                               u"--no-check"_s, u"--json"_s, path(u"list.txt"_s)},
                              {{u"RAVELMONT_API_KEY"_s, u"k"_s}});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(run.out.toUtf8()).object();
    // The text holds no verdict, so both addresses end as unknown, yet neither counts as failed.
    // The two counts must stay apart: the exit status follows the failures, and unknown answers
    // alone leave it at 0.
    EXPECT_EQ(summary.value(u"failedRequests"_s).toInt(), 0);
    EXPECT_EQ(summary.value(u"unknown"_s).toInt(), 2);
}

// The key is looked for in the four places where it could come to light: the command line as other
// programs see it, standard output, standard error and the log. It must appear in none, while the
// run still has to work with it.
TEST_F(VerifyCli, KeyFromTheEnvironmentOrAKeyFileIsNeverShown) {
    const QString key = u"Zq7-secret-key-91"_s;
    ServiceFixture service({u"--keys"_s, key + u":50"_s, u"--latency-ms"_s, u"200"_s});
    QStringList list;
    for (int i = 0; i < 6; ++i)
        list << u"valid.%1@example.com"_s.arg(i);
    list << u"status500.x@example.com"_s; // a failure: its log lines name what failed
    writeText(path(u"list.csv"_s), list.join(u'\n'));
    // The line end after the key is there on purpose: the service knows the key without it, so the
    // run succeeds only if the program drops it on reading.
    writeText(path(u"key.txt"_s), key + u"\n"_s);

    struct Case {
        const char* name;
        QStringList arguments;
        QMap<QString, QString> environment;
    };
    const Case cases[] = {
        {"environment", {}, {{u"RAVELMONT_API_KEY"_s, key}}},
        // The key file wins over the environment.
        {"key file", {u"--key-file"_s, path(u"key.txt"_s)}, {{u"RAVELMONT_API_KEY"_s, u"wrong-key"_s}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = makeFolder(QString::fromLatin1(c.name));
        const QString log = QDir(out).filePath(u"run.log"_s);
        CliProcess process(c.arguments + QStringList{u"--url"_s, service.baseUrl(), u"--out"_s, out, u"--log"_s, log,
                                                     u"--check-key"_s, u"--json"_s, path(u"list.csv"_s)},
                           c.environment);
        // Read while the run is under way (the service holds every answer 200 ms).
        QByteArray commandLine;
        // Just after the start the process may not show its own arguments yet. The loop asks every
        // 5 ms, for 5 s at most, until --check-key appears, which marks the command line as the
        // program's.
        for (int waited = 0; !commandLine.contains("--check-key") && waited < 5000; waited += 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            commandLine = process.commandLineSeenByOthers();
        }
        const int status = process.wait();
        // An empty or early command line holds no key either, so the check below counts only once
        // the program's own arguments were seen. The wait stands before this ASSERT, so the
        // process has ended even when it fails.
        ASSERT_TRUE(commandLine.contains("--check-key")) << commandLine.toStdString();
        EXPECT_FALSE(commandLine.contains(key.toUtf8())) << commandLine.toStdString();
        // The address whose every request failed is unanswered: exit status 3.
        EXPECT_EQ(status, 3) << process.err().toStdString();
        // Six of the seven addresses are valid; the seventh is the one that the service answers
        // with status 500. The failure does not keep the others from being recorded.
        EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)).size(), 6);
        EXPECT_TRUE(readText(log).contains(u"failed: HTTP status 500"_s)) << readText(log).toStdString();
        for (const QString& text : {process.out(), process.err(), readText(log)})
            EXPECT_FALSE(text.contains(key)) << text.toStdString();
    }
}

// The service's log is the truth about what was sent, and the result files are held against it.
// After one signal the two must agree exactly; after two, each recorded address must at least have
// been asked.
TEST_F(VerifyCli, CtrlCRecordsEveryRequestThatWasSent) {
    struct Case {
        const char* name;
        int signal;
        int stopSignals;
    };
    for (const Case c : {Case{"stop", SIGINT, 1}, Case{"SIGTERM", SIGTERM, 1}, Case{"SIGHUP", SIGHUP, 1},
                         Case{"second Ctrl+C", SIGINT, 2}}) {
        SCOPED_TRACE(c.name);
        // At 400 ms an answer and four threads, 80 addresses need at least 80 / 4 x 0.4 = 8 s. The
        // signal below therefore comes well before the end of the list.
        ServiceFixture service({u"--latency-ms"_s, u"400"_s});
        QStringList list;
        for (int i = 0; i < 80; ++i)
            list << u"valid.%1@example.com"_s.arg(i);
        const QString listFile = path(u"list.csv"_s);
        writeText(listFile, list.join(u'\n'));
        const QString out = makeFolder(QString::fromLatin1(c.name));
        CliProcess process({u"--url"_s, service.baseUrl(), u"--threads"_s, u"4"_s, u"--passes"_s, u"1"_s, u"--out"_s,
                            out, u"--log"_s, QDir(out).filePath(u"run.log"_s), listFile},
                           {{u"RAVELMONT_API_KEY"_s, u"k"_s}});
        // With four threads, eight addresses at the service mean that at least four answers have
        // come back, so there is something to record before the signal. After 30 s the loop gives
        // up and the checks below tell what is missing.
        for (int waited = 0; requestedAddresses(service).size() < 8 && waited < 30000; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The signals are 50 ms apart, well inside the 400 ms that an answer takes, so the second
        // one finds requests still under way.
        for (int i = 0; i < c.stopSignals; ++i) {
            process.signal(c.signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(process.wait(), 1) << process.err().toStdString();
        const QString log = readText(QDir(out).filePath(u"run.log"_s));
        EXPECT_TRUE(log.contains(u"stopped in "_s)) << log.toStdString();
        EXPECT_FALSE(log.contains(u"Verification completed!"_s)) << log.toStdString();
        // Requests that were under way reach the service log a moment after the program ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        // Read after the pause above, which at 600 ms is longer than the 400 ms an answer takes.
        // Read earlier, the list could lack a request whose result is already in the files, and
        // the comparison would fail without cause.
        QStringList requested = requestedAddresses(service);
        requested.sort();
        EXPECT_LT(requested.size(), 80);
        QStringList recorded;
        for (const QString& line : sortedLines(QDir(out).filePath(u"validResults.csv"_s))) {
            EXPECT_TRUE(line.endsWith(u",250"_s)) << "a line cut short: " << line.toStdString();
            recorded << line.section(u',', 0, 0);
        }
        recorded.sort();
        EXPECT_EQ(sortedLines(QDir(out).filePath(u"allResults.csv"_s)),
                  sortedLines(QDir(out).filePath(u"validResults.csv"_s)));
        if (c.stopSignals == 1) {
            // Equal lists, not only equal numbers: no address that was sent lacks its line, and
            // none is recorded twice or without having been asked.
            EXPECT_EQ(recorded, requested);
        } else {
            // At once: the answers still on their way are not waited for, and nothing else is written.
            EXPECT_FALSE(recorded.isEmpty());
            // The recorded addresses less the requested ones must leave nothing. The other
            // direction is left open, since requests cut off by the second signal have no line.
            EXPECT_TRUE(QSet<QString>(recorded.begin(), recorded.end())
                            .subtract(QSet<QString>(requested.begin(), requested.end()))
                            .isEmpty());
        }
    }
}

TEST_F(VerifyCli, ProgressLineOnATerminal) {
    ServiceFixture service({u"--latency-ms"_s, u"150"_s});
    QStringList list;
    // Each index that divides by 3 gives an invalid address: 0, 3, 6 and 9, so 4 invalid and 8
    // valid of 12. The final line checked below names these counts.
    for (int i = 0; i < 12; ++i)
        list << (i % 3 ? u"valid.%1@example.com"_s : u"invalid.%1@example.com"_s).arg(i);
    writeText(path(u"list.csv"_s), list.join(u'\n'));
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "quiet" : "not quiet");
        const QString out = makeFolder(quiet ? u"quiet"_s : u"loud"_s);
        QStringList arguments{u"--url"_s,         service.baseUrl(),
                              u"--threads"_s,     u"2"_s,
                              u"--out"_s,         out,
                              u"--log"_s,         QDir(out).filePath(u"run.log"_s),
                              path(u"list.csv"_s)};
        if (quiet)
            arguments << u"--quiet"_s;
        QMap<QString, QString> environment = someKey;
        // The kind of terminal is set here so that the result does not hang on the environment in
        // which the tests run: the wipe sequence checked below is one that xterm knows.
        environment.insert(u"TERM"_s, u"xterm"_s);
        CliProcess process(arguments, environment, {.errorOnTerminal = true});
        EXPECT_EQ(process.wait(), 0);
        const QString terminal = process.err();
        // --quiet takes away the final counts as well as the progress line when nothing failed, so
        // the terminal must stay quite empty.
        if (quiet) {
            EXPECT_TRUE(terminal.isEmpty()) << terminal.toStdString();
            continue;
        }
        // Redrawn in place, and wiped before the final counts, which stay.
        EXPECT_TRUE(terminal.contains(u"\rpass 1: "_s)) << terminal.toStdString();
        EXPECT_TRUE(terminal.contains(u"/12 addresses, "_s)) << terminal.toStdString();
        // A return to the start of the line and the wipe come straight before the final counts, so
        // no rest of a longer progress line stays behind them. The \r\n in the checks below is the
        // terminal's doing: it turns each \n it is given into both.
        EXPECT_TRUE(terminal.contains(u"\r\x1b[Kravelmont-verify: "_s)) << terminal.toStdString();
        EXPECT_TRUE(terminal.contains(u": 8 valid, 4 invalid, 0 unknown of 12 addresses, 1 pass\r\n"_s))
            << terminal.toStdString();
        // The check above would also pass with text after the counts. This one makes them the last
        // thing on the terminal, so no progress line is drawn after the end.
        EXPECT_TRUE(terminal.endsWith(u" 1 pass\r\n"_s)) << terminal.toStdString();
    }
}

// Standard output on the terminal of the progress line: each JSON line starts a line of its own,
// not glued to the end of the progress line.
TEST_F(VerifyCli, JsonLinesOnTheTerminalOfTheProgressLineStartTheirOwnLine) {
    ServiceFixture service({u"--latency-ms"_s, u"50"_s});
    writeText(path(u"list.csv"_s), numberedAddresses(u"valid.%1@example.com"_s, 12).join(u'\n'));
    // Both kinds of terminal are tried because a dumb one has no wipe sequence to rely on, yet the
    // JSON lines must stand apart there as well.
    for (const char* term : {"xterm", "dumb"}) {
        SCOPED_TRACE(term);
        QMap<QString, QString> environment = someKey;
        environment.insert(u"TERM"_s, QString::fromLatin1(term));
        // errorOnTerminal puts standard error on a terminal, and the launcher then points standard
        // output to it. In bash -c the program's path arrives as $0 and its arguments as $@; exec
        // puts the program in the shell's place, so the status that wait gives is the program's
        // own.
        CliProcess process(
            {u"--url"_s, service.baseUrl(), u"--threads"_s, u"1"_s, u"--out"_s, makeFolder(QString::fromLatin1(term)),
             u"--json-lines"_s, u"--json"_s, path(u"list.csv"_s)},
            environment,
            {.errorOnTerminal = true, .launcher = {u"/bin/bash"_s, u"-c"_s, u"exec \"$0\" \"$@\" 1>&2"_s}});
        EXPECT_EQ(process.wait(), 0);
        const QString terminal = process.err();
        EXPECT_TRUE(terminal.contains(u"pass 1: "_s)) << terminal.toStdString();
        // The closing quote and the colon belong to the search: they keep out the summary's member
        // addresses, which begins with the same letters. Twelve addresses give exactly 12.
        EXPECT_EQ(terminal.count(u"{\"address\":"_s), 12) << terminal.toStdString();
        // The result lines and the summary.
        for (qsizetype at = 0; (at = terminal.indexOf(u"{\"address"_s, at + 1)) > 0;) {
            // What stands before a JSON line must have brought the cursor to the start of a line:
            // a finished line, a return, or a return and a wipe. The search text leaves out the
            // closing quote, so it also meets an object that begins with addresses.
            const QString before = terminal.left(at);
            EXPECT_TRUE(before.endsWith(u'\n') || before.endsWith(u'\r') || before.endsWith(u"\r\x1b[K"_s))
                << terminal.mid(at - 80, 120).toStdString();
        }
    }
}

// The progress line counts the addresses of the pass under way: a later pass asks only the lines
// left unknown, and --resume only what is left to ask.
TEST_F(VerifyCli, ProgressLineCountsThePassOwnAddresses) {
    ServiceFixture service({u"--latency-ms"_s, u"100"_s});
    QStringList list = numberedAddresses(u"valid.%1@example.com"_s, 10);
    // The two pairs differ in what --resume makes of them. An unknown answer uses up its pass, so
    // with --passes 1 nothing would be left to ask; a status 500 is no answer, so those two lines
    // are asked again.
    const QStringList twoLeft[] = {numberedAddresses(u"unknown.%1@example.com"_s, 2),
                                   numberedAddresses(u"status500.%1@example.com"_s, 2)};
    QMap<QString, QString> environment = someKey;
    environment.insert(u"TERM"_s, u"xterm"_s);
    // Runs the list to its end and gives what the terminal showed. The exit status is not looked
    // at, because the runs with status 500 addresses do not end with 0. The list is read from
    // list.csv, so write that file before calling this.
    const auto onATerminal = [&](const QString& out, const QStringList& more) {
        CliProcess process(
            QStringList{u"--url"_s, service.baseUrl(), u"--threads"_s, u"1"_s, u"--out"_s, out, path(u"list.csv"_s)} +
                more,
            environment, {.errorOnTerminal = true});
        process.wait();
        return process.err();
    };
    {
        SCOPED_TRACE("pass 2");
        writeText(path(u"list.csv"_s), (list + twoLeft[0]).join(u'\n'));
        const QString terminal = onATerminal(makeFolder(u"passes"_s), {u"--passes"_s, u"2"_s});
        EXPECT_TRUE(terminal.contains(u"\rpass 1: 1/12 addresses"_s)) << terminal.toStdString();
        // Pass 1 asks 12 addresses and settles the ten valid ones, which leaves two for pass 2. A
        // count carried on over both passes would read 1/12 here.
        EXPECT_TRUE(terminal.contains(u"\rpass 2: 1/2 addresses"_s)) << terminal.toStdString();
    }
    {
        SCOPED_TRACE("--resume");
        writeText(path(u"list.csv"_s), (list + twoLeft[1]).join(u'\n'));
        const QString out = makeFolder(u"resumed"_s);
        onATerminal(out, {u"--passes"_s, u"1"_s});
        // The same folder and list as the run just before, which recorded ten of the twelve lines.
        // The total must therefore be 2, although the list still has 12 lines.
        const QString terminal = onATerminal(out, {u"--passes"_s, u"1"_s, u"--resume"_s});
        EXPECT_TRUE(terminal.contains(u"\rpass 1: 1/2 addresses"_s)) << terminal.toStdString();
    }
}

// A table of command lines, each with the exit status and a piece of the message it must give: 2
// for wrong usage, 4 for a file or folder that cannot be used, 3 for a service that cannot be
// used, and 0 for an empty list.
TEST_F(VerifyCli, BadInputGivesItsStatusAndAClearMessage) {
    ServiceFixture service;
    const QString url = service.baseUrl();
    const QString list = path(u"list.csv"_s);
    writeText(list, u"valid.a@example.com\n"_s);
    writeText(path(u"empty.csv"_s), QString());
    writeText(path(u"a-file"_s), u"x"_s);
    makeFolder(u"folder"_s);
    const QString blockedOut = makeFolder(u"blocked"_s);
    makeFolder(u"blocked/validResults.csv"_s); // a folder where a result file belongs
    const QString emptyOut = makeFolder(u"empty-out"_s);
    const QString missing = path(u"no/such/file"_s);
    // A run before these left its results; nothing below may touch them.
    const QString keptOut = makeFolder(u"kept"_s);
    writeText(QDir(keptOut).filePath(u"validResults.csv"_s), u"valid.a@example.com,250\r\n"_s);
    const QString noPassSettings = path(u"no-pass.ini"_s);
    // The command line refuses --passes 0, but the settings file can still hold such a number.
    // Written by hand here, it must be caught too, instead of giving a run that asks nothing and
    // reports success.
    writeText(noPassSettings, u"[Parameters]\r\nUnknownRetries=0\r\nAPIUrl="_s + url + u"\r\n"_s);

    struct Case {
        const char* name;
        QStringList arguments;
        int status;
        QString message;
    };
    // Many of the usage cases give no --url and still expect 2, so the arguments are judged before
    // the missing URL, which alone gives 3. The two values beyond 32 bits must not wrap into
    // range: 0x80000000 is 2147483648, one more than the limit of 2147483647, and the message
    // repeats the number as it was typed.
    const Case cases[] = {
        {"no list", {u"--url"_s, url}, 2, u"no address list given"_s},
        {"unknown option", {u"--speed"_s, u"3"_s, list}, 2, u"Unknown option 'speed'"_s},
        {"key as an argument", {u"--key=abc123"_s, list}, 2, u"never taken from the command line"_s},
        {"threads not a number", {u"--threads"_s, u"ten"_s, list}, 2, u"'ten' is not a whole number"_s},
        {"threads 0", {u"--threads"_s, u"0"_s, list}, 2, u"outside 1 to 4096"_s},
        {"threads 4097", {u"--threads"_s, u"4097"_s, list}, 2, u"outside 1 to 4096"_s},
        {"threads beyond 32 bits", {u"--threads"_s, u"99999999999"_s, list}, 2, u"99999999999 is outside 1 to 4096"_s},
        {"max-failures beyond 32 bits",
         {u"--max-failures"_s, u"0x80000000"_s, list},
         2,
         u"0x80000000 is outside 0 to 2147483647"_s},
        {"passes 11", {u"--passes"_s, u"11"_s, list}, 2, u"outside 1 to 10"_s},
        {"passes 0", {u"--url"_s, url, u"--out"_s, keptOut, u"--passes"_s, u"0"_s, list}, 2, u"outside 1 to 10"_s},
        {"no pass in the settings",
         {u"--settings"_s, noPassSettings, u"--out"_s, keptOut, list},
         2,
         u"sets UnknownRetries to 0, which runs no pass"_s},
        {"rate 0", {u"--rate"_s, u"0"_s, list}, 2, u"outside 1 to 1000"_s},
        {"rate 1001", {u"--rate"_s, u"1001"_s, list}, 2, u"outside 1 to 1000"_s},
        {"max-failures -1", {u"--max-failures"_s, u"-1"_s, list}, 2, u"--max-failures: -1 is outside 0"_s},
        {"standard input twice", {u"-"_s, u"-"_s}, 2, u"standard input (-) can be read only once"_s},
        {"attempts 0", {u"--attempts"_s, u"0"_s, list}, 2, u"outside 1 to 4096"_s},
        {"read time-out -1", {u"--read-timeout"_s, u"-1"_s, list}, 2, u"outside 0 to 2147483"_s},
        {"option without value", {list, u"--url"_s}, 2, u"Missing value after '--url'"_s},
        {"missing list", {u"--url"_s, url, missing}, 4, missing},
        {"list is a folder", {u"--url"_s, url, path(u"folder"_s)}, 4, path(u"folder"_s)},
        {"missing settings", {u"--settings"_s, missing, list}, 4, u"cannot read the settings file"_s},
        {"missing key file", {u"--key-file"_s, missing, u"--url"_s, url, list}, 4, u"cannot read the key file"_s},
        {"log in a missing folder", {u"--log"_s, missing, u"--url"_s, url, list}, 4, u"cannot write the log"_s},
        {"result folder under a file",
         {u"--url"_s, url, u"--out"_s, path(u"a-file/out"_s), list},
         4,
         u"cannot make the result folder"_s},
        {"result folder is a file", {u"--url"_s, url, u"--out"_s, path(u"a-file"_s), list}, 4, u"not a folder"_s},
        {"result file blocked", {u"--url"_s, url, u"--out"_s, blockedOut, list}, 4, u"could not be written"_s},
        {"no URL", {list}, 3, u"no service URL"_s},
        {"refused connection",
         {u"--url"_s, refusingUrl(), u"--out"_s, emptyOut, u"--no-check"_s, list},
         3,
         u"every request failed"_s},
        {"empty list",
         {u"--url"_s, url, u"--out"_s, emptyOut, path(u"empty.csv"_s)},
         0,
         u"the address list is empty"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a key in the environment, so a missing key can never be the reason for a
        // status seen here.
        const CliRun run = RunCli(c.arguments, {{u"RAVELMONT_API_KEY"_s, u"k"_s}});
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        // The key typed as an argument must not come back in the message that refuses it. The
        // check runs for each case, though only one of them holds that text.
        EXPECT_FALSE(run.err.contains(u"abc123"_s));
    }
    // The empty list touched no file; the refused run wrote its unknown results only.
    EXPECT_FALSE(QFileInfo::exists(QDir(emptyOut).filePath(u"validResults.csv"_s)));
    // Two cases were pointed at this folder with a mistake in the number of passes. The earlier
    // result must be there to the byte, and the check below shows that no new file was begun
    // beside it.
    EXPECT_EQ(readText(QDir(keptOut).filePath(u"validResults.csv"_s)), u"valid.a@example.com,250\r\n"_s);
    EXPECT_FALSE(QFileInfo::exists(QDir(keptOut).filePath(u"allResults.csv"_s)));
}

// Issue rows, as a script meets them.

TEST_F(VerifyCli, AnotherRunInTheFolderEndsWithStatus5AndTouchesNothing) {
    ServiceFixture service({u"--latency-ms"_s, u"300"_s});
    // Two at a time: the first run holds the folder for about 6 s.
    const int lines = 40;
    writeText(path(u"list.csv"_s), numberedAddresses(u"valid.%1@example.com"_s, lines).join(u'\n'));
    const QString out = makeFolder(u"out"_s);
    CliProcess first({u"--url"_s, service.baseUrl(), u"--threads"_s, u"2"_s, u"--passes"_s, u"1"_s, u"--out"_s, out,
                      path(u"list.csv"_s)},
                     someKey);
    // Two requests at the service show that the first run is past its start-up and holds the
    // folder. Started earlier, the second run could get there first and the two would change
    // parts.
    ASSERT_TRUE(waitFor([&] { return requestedAddresses(service).size() >= 2; }));

    const CliRun second =
        RunCli({u"--url"_s, service.baseUrl(), u"--out"_s, out, u"--json"_s, path(u"list.csv"_s)}, someKey);
    EXPECT_EQ(second.status, 5) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(u"another run holds the result folder"_s)) << second.err.toStdString();
    // A refused run still writes its summary, with no pass run, so a script can tell a folder in
    // use from a list that failed.
    const QJsonObject summary = lastJsonLine(second.out);
    EXPECT_EQ(summary.value(u"outcome"_s).toString(), u"refused"_s);
    EXPECT_EQ(summary.value(u"exitStatus"_s).toInt(), 5);
    EXPECT_EQ(summary.value(u"passes"_s).toInt(), 0);

    // The first run went on undisturbed, and the second asked for nothing.
    EXPECT_EQ(first.wait(), 0) << first.err().toStdString();
    EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)).size(), lines);
    // Exactly one request for each line: a single one from the second run would bring the count
    // above 40.
    EXPECT_EQ(requestedAddresses(service).size(), lines);
}

// Each case begins with a result from an earlier run in its folder. A run that is refused by the
// check must leave it as it was, because starting a run replaces the files.
TEST_F(VerifyCli, AWrongKeyOrADeadServiceEndsBeforeAnyFileIsTouched) {
    ServiceFixture service({u"--keys"_s, u"right-key:100000"_s});
    writeText(path(u"list.csv"_s), numberedAddresses(u"valid.%1@example.com"_s, 300).join(u'\n'));
    const QString earlier = u"valid.earlier@example.com,250\r\n"_s;
    struct Case {
        const char* name;
        QStringList arguments;
        QString message;
        int mostRequests;
    };
    const Case cases[] = {
        {"wrong key", {u"--url"_s, service.baseUrl()}, u"does not accept the API key"_s, 0},
        {"nothing listens", {u"--url"_s, refusingUrl()}, u"Connection refused"_s, 0},
        // Without the check, the failures in a row stop the run: 5, and the 2 under way then.
        {"failures in a row",
         {u"--url"_s, service.baseUrl(), u"--no-check"_s, u"--max-failures"_s, u"5"_s},
         u"stopped after 5 requests in a row failed; the last: HTTP status 401: HTTP/1.1 401"_s,
         7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = makeFolder(QString::fromLatin1(c.name));
        writeText(QDir(out).filePath(u"validResults.csv"_s), earlier);
        // One service serves all cases and its log only grows, so the requests of a case are the
        // difference between the count before it and the count after.
        const int asked = int(requestedAddresses(service).size());
        const CliRun run = RunCli(c.arguments + QStringList{u"--threads"_s, u"2"_s, u"--passes"_s, u"2"_s, u"--out"_s,
                                                            out, u"--json"_s, path(u"list.csv"_s)},
                                  {{u"RAVELMONT_API_KEY"_s, u"wrong-key"_s}});
        EXPECT_EQ(run.status, 3) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(u"wrong-key"_s));
        EXPECT_LE(requestedAddresses(service).size() - asked, c.mostRequests);
        EXPECT_EQ(lastJsonLine(run.out).value(u"exitStatus"_s).toInt(), 3);
        // The case without the check does start its run, so its files are written anew and the
        // earlier line need not last. It is asked for only where the check must have ended the
        // program.
        if (c.mostRequests == 0) {
            EXPECT_EQ(readText(QDir(out).filePath(u"validResults.csv"_s)), earlier);
        }
    }
}

// --quota tells a service that never answered from one that refused the key, by the window's rule:
// "InvalidToken" anywhere in the answer, or a status outside 200-299, is an invalid key.
TEST_F(VerifyCli, QuotaSaysWhetherTheServiceWasReached) {
    ServiceFixture service({u"--keys"_s, u"right-key:100000"_s});
    // The server adds words after InvalidToken, so a comparison with the whole text would miss it:
    // the rule asks for the word anywhere in the answer.
    const AnswerServer tokenError(
        [](const QByteArray&) { return QByteArray(R"({"Error":"InvalidToken for this key"})"); });
    const RawFaultServer raw;
    const QString invalidKey = u"An invalid API key has been set! Please recheck!"_s;
    struct Case {
        const char* name;
        QString url;
        QString key; // the raw server's scenario
        QString message;
    };
    const Case cases[] = {
        {"wrong key", service.baseUrl(), u"wrong-key"_s, invalidKey},
        {"InvalidToken inside a longer text", tokenError.baseUrl(), u"wrong-key"_s, invalidKey},
        {"a quota answer with status 401", raw.baseUrl(), u"status401"_s, invalidKey},
        {"a quota answer with status 500", raw.baseUrl(), u"status500"_s, invalidKey},
        // A service in an outage, or a URL that leads elsewhere, is not taken for a wrong key alone.
        {"status 500 is named", raw.baseUrl(), u"status500"_s,
         invalidKey + u" (the service answered HTTP/1.1 500 Internal Server Error)"_s},
        {"nothing listens", refusingUrl(), u"wrong-key"_s,
         u"The service could not be reached: Socket Error # 111 Connection refused. Check the API URL."_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli({u"--url"_s, c.url, u"--quota"_s}, {{u"RAVELMONT_API_KEY"_s, c.key}});
        EXPECT_EQ(run.status, 3) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        // On failure standard output stays empty and the reason goes to standard error, so a
        // script that reads the quota from standard output never takes a message for a number.
        EXPECT_EQ(run.out, QString()) << "no quota to report";
        EXPECT_FALSE(run.err.contains(c.key));
    }
}

TEST_F(VerifyCli, ReadsTheListFromStandardInput) {
    ServiceFixture service;
    // UTF-16 with its mark, as a file given by name may be.
    const QString text = u"Name,Email,Note\r\nAda,valid.ada@example.com,x\r\nBob,invalid.bob@example.com,y\r\n"_s;
    // The two bytes are the mark of little-endian UTF-16. The text follows as it lies in memory,
    // two bytes for each unit, so mark and text agree on a little-endian machine.
    QByteArray bytes("\xff\xfe");
    bytes += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const QString listFile = path(u"list.csv"_s);
    QFile file(listFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    file.close();

    // The same bytes come once through a pipe, where the size is not known beforehand, and once
    // from a regular file opened as standard input.
    for (const bool fromPipe : {true, false}) {
        SCOPED_TRACE(fromPipe ? "a pipe" : "a file");
        const QString out = makeFolder(fromPipe ? u"pipe"_s : u"file"_s);
        Pipe pipe;
        const int input = fromPipe ? pipe.readEnd() : ::open(QFile::encodeName(listFile).constData(), O_RDONLY);
        CliProcess process({u"--url"_s, service.baseUrl(), u"--out"_s, out, u"-"_s}, someKey, {.input = input});
        // The child runs already while the list is written. Closing the write end is what ends the
        // list: while it is open, a reader of the pipe goes on waiting for more.
        if (fromPipe) {
            ASSERT_EQ(::write(pipe.writeEnd(), bytes.constData(), size_t(bytes.size())), bytes.size());
            pipe.closeWrite();
        } else {
            ::close(input);
        }
        EXPECT_EQ(process.wait(), 0) << process.err().toStdString();
        EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)),
                  QStringList({u"ada,valid.ada@example.com,250,x"_s, u"name,Email,StatusCode,note"_s}));
        EXPECT_EQ(sortedLines(QDir(out).filePath(u"invalidResults.csv"_s)),
                  QStringList({u"bob,invalid.bob@example.com,550,y"_s, u"name,Email,StatusCode,note"_s}));
    }
}

// As in `ravelmont-verify ... 2>&1 | head -1`.
TEST_F(VerifyCli, AClosedOutputNeverEndsTheRun) {
    ServiceFixture service;
    writeText(path(u"list.csv"_s), numberedAddresses(u"valid.%1@example.com"_s, 200).join(u'\n'));
    const QString out = makeFolder(u"out"_s);
    Pipe pipe;
    // Both outputs go to the same pipe, so once it is closed the program has nowhere left to
    // complain. It must neither die of that nor stop asking.
    CliProcess process({u"--url"_s, service.baseUrl(), u"--threads"_s, u"20"_s, u"--passes"_s, u"1"_s, u"--out"_s, out,
                        u"--json-lines"_s, u"--json"_s, path(u"list.csv"_s)},
                       someKey, {.output = pipe.writeEnd(), .error = pipe.writeEnd()});
    pipe.closeWrite();
    char first = 0;
    do
        ASSERT_EQ(::read(pipe.readEnd(), &first, 1), 1);
    while (first != '\n');
    // One whole line was read, so the run is writing results when the last reader goes. From here
    // on each write to the pipe fails, which the program must take as lost output: status 4 at the
    // end, with all 200 results in the files.
    pipe.closeRead();
    EXPECT_EQ(process.wait(), 4);
    EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)).size(), 200);
    EXPECT_EQ(sortedLines(QDir(out).filePath(u"allResults.csv"_s)).size(), 200);
}

// A parent that made its pipe non-blocking (node, some CI runners) hands it on so: a full pipe
// must be waited for, not taken for lost output.
TEST_F(VerifyCli, ANonBlockingOutputThatFillsUpLosesNothing) {
    ServiceFixture service;
    writeText(path(u"list.csv"_s), numberedAddresses(u"valid.%1@example.com"_s, 2000).join(u'\n'));
    Pipe pipe;
    // The flag belongs to the open pipe and not to one descriptor, so the child gets it with the
    // pipe it inherits. It has to be set before the child starts.
    ASSERT_EQ(::fcntl(pipe.writeEnd(), F_SETFL, ::fcntl(pipe.writeEnd(), F_GETFL) | O_NONBLOCK), 0);
    CliProcess process({u"--url"_s, service.baseUrl(), u"--threads"_s, u"50"_s, u"--rate"_s, u"1000"_s, u"--out"_s,
                        makeFolder(u"out"_s), u"--json-lines"_s, u"--json"_s, path(u"list.csv"_s)},
                       someKey, {.output = pipe.writeEnd()});
    // The test's own copy of the write end must go, or the read loop below would never see the end
    // of the output.
    pipe.closeWrite();
    // The pipe (64 KiB) fills within the first second of JSON lines; the reader comes late.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    QByteArray out;
    char buffer[65536];
    // The pipe is read to its end before the wait. The other way round, the program would wait for
    // room in the pipe and the test for the program.
    for (ssize_t n = 0; (n = ::read(pipe.readEnd(), buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    EXPECT_EQ(process.wait(), 0) << process.err().toStdString();
    // 2,000 result lines and the summary make 2,001 line ends. One write given up because the pipe
    // was full would leave fewer.
    EXPECT_EQ(out.count('\n'), 2001) << "every result line and the summary";
}

TEST_F(VerifyCli, OptionFilesThatAreNoRegularFilesAreRefusedAtOnce) {
    ServiceFixture service;
    const QString list = path(u"list.csv"_s);
    writeText(list, u"valid.a@example.com\n"_s);
    const QString fifo = path(u"fifo"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char* name;
        QStringList arguments;
        QString message;
    };
    const Case cases[] = {
        {"key file is a named pipe", {u"--key-file"_s, fifo}, u"cannot read the key file"_s},
        {"key file is /dev/zero", {u"--key-file"_s, u"/dev/zero"_s}, u"not a regular file"_s},
        {"settings file is a named pipe", {u"--settings"_s, fifo}, u"cannot read the settings file"_s},
        {"log is a named pipe nobody reads", {u"--log"_s, fifo}, u"a named pipe that no program reads"_s},
        {"log is a device", {u"--log"_s, u"/dev/zero"_s}, u"not a regular file, a terminal or a pipe"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opening a named pipe can block until some program opens its other end, so a program that
        // simply opened it would hang here. The watchdog starts before the process, so that it
        // covers the opening, and is made anew for each case, so that one rescue does not count
        // against the next.
        const FifoWatchdog watchdog(fifo);
        CliProcess process(
            c.arguments + QStringList{u"--url"_s, service.baseUrl(), u"--out"_s, makeFolder(u"out"_s), list}, someKey);
        // The values in braces are worked out from left to right, so both outputs are read after
        // the wait, when they are complete. The limit of 20 s keeps a hanging program from holding
        // up the tests.
        const CliRun run{process.wait(20000), process.out(), process.err()};
        EXPECT_EQ(run.status, 4) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_FALSE(watchdog.rescued()) << "the program waited on the named pipe";
    }
}

TEST_F(VerifyCli, SigtermIsHeardWhileStandardInputIsSilent) {
    Pipe pipe; // held open and never written: the list never ends
    const QString log = path(u"stdin.log"_s);
    CliProcess process(
        {u"--url"_s, u"http://127.0.0.1:9"_s, u"--out"_s, makeFolder(u"out"_s), u"--json"_s, u"--log"_s, log, u"-"_s},
        someKey, {.input = pipe.readEnd()});
    // The log's first line is written once the program hears stop signals, before it reads the list.
    ASSERT_TRUE(waitFor([&] { return readText(log).contains(u" begins in "_s); }, 10000));
    ASSERT_TRUE(process.running()) << process.err().toStdString();
    // At this point the program can only be waiting for its list, since nothing was written to the
    // pipe. A read that did not give way to the signal would last for ever, and the wait of 10 s
    // below would find no status 1.
    process.signal(SIGTERM);
    EXPECT_EQ(process.wait(10000), 1) << process.err().toStdString();
    EXPECT_EQ(lastJsonLine(process.out()).value(u"outcome"_s).toString(), u"stopped"_s);
}

// A list of a million lines, the first 900,000 answered in validResults.csv as a stopped run left
// them: reading and matching it is the longest part of --resume's start-up. A stop signal sent as
// the program begins ends it there, with its summary and the log's last line, before any file of
// the folder is touched or a request sent.
TEST_F(VerifyCli, AStopSignalDuringTheStartUpEndsItWithTheSummary) {
    // The count takes in the header, so the loop below makes 999,999 rows. Rows with a number
    // under 1,000,000 / 10 x 9 = 900,000 get a result line too, which leaves about a tenth of the
    // list to ask.
    constexpr int lines = 1000000;
    QByteArray list = "Name,Email,Note\n";
    QByteArray answered = "Name,Email,StatusCode,Note\r\n";
    for (int i = 1; i < lines; ++i) {
        list += "N" + QByteArray::number(i) + ",user" + QByteArray::number(i) + "@example.com,x\n";
        if (i < lines / 10 * 9)
            answered += "n" + QByteArray::number(i) + ",user" + QByteArray::number(i) + "@example.com,250,x\r\n";
    }
    const QString listFile = path(u"list.csv"_s);
    const QString out = makeFolder(u"out"_s);
    const QString valid = QDir(out).filePath(u"validResults.csv"_s);
    QFile listOut(listFile);
    QFile validOut(valid);
    ASSERT_TRUE(listOut.open(QIODevice::WriteOnly) && listOut.write(list) == list.size());
    ASSERT_TRUE(validOut.open(QIODevice::WriteOnly) && validOut.write(answered) == answered.size());
    // Closing writes out what the file objects still hold in memory. The child must find both
    // files whole, and the size compared below is that of the full text.
    listOut.close();
    validOut.close();
    ServiceFixture service;
    const QString log = path(u"run.log"_s);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        // The wait below looks for the log's first line. Left over from the round before, that
        // line would be found at once, and the signal could reach a program that does not listen
        // for it yet.
        QFile::remove(log);
        // Without the check before the run, a signal heard only after the start-up would start the run.
        CliProcess process({u"--url"_s, service.baseUrl(), u"--no-check"_s, u"--resume"_s, u"--json"_s, u"--out"_s, out,
                            u"--log"_s, log, listFile},
                           someKey);
        ASSERT_TRUE(waitFor([&] { return readText(log).contains(u" begins in "_s); }));
        process.signal(signal);
        expectStopped(process, log);
        // Hidden files are listed too, so a file that the program keeps for itself beside the
        // results would show up here. The file of the earlier run must be alone, with its size
        // unchanged.
        EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden), QStringList{u"validResults.csv"_s});
        EXPECT_EQ(QFileInfo(valid).size(), answered.size());
        EXPECT_TRUE(requestedAddresses(service).isEmpty());
    }
}

// Two stop signals while every request under way stalls: the early end counts the requests made,
// the lines they left without an answer and the lines never reached, and --resume asks them all.
TEST_F(VerifyCli, ASecondSignalCountsTheRequestsItLeftUnanswered) {
    const QStringList list = numberedAddresses(u"stall.%1@example.com"_s, 30);
    const QString listFile = path(u"list.csv"_s);
    writeText(listFile, list.join(u'\n'));
    const QString out = makeFolder(u"out"_s);
    const QString log = path(u"run.log"_s);
    // Twenty threads for thirty stalled addresses: 20 requests go out and hold all the threads,
    // and 10 lines are never reached. The counts checked below rest on these two numbers.
    const QStringList options{u"--threads"_s, u"20"_s,    u"--rate"_s, u"1000"_s,  u"--passes"_s, u"1"_s,
                              u"--json"_s,    u"--out"_s, out,         u"--log"_s, log,           listFile};
    {
        ServiceFixture stalling; // holds every answer for a minute
        CliProcess process(QStringList{u"--url"_s, stalling.baseUrl()} + options, someKey);
        ASSERT_TRUE(waitFor([&] { return requestedAddresses(stalling).size() == 20; }));
        process.signal(SIGINT);
        // The first signal must have been taken up before the second is sent. Two signals of the
        // same kind that are both still pending count as one, and the program would then go on
        // waiting for the stalled answers.
        ASSERT_TRUE(waitFor([&] { return readText(log).contains(u"stopping: the requests under way"_s); }));
        process.signal(SIGINT);
        const QJsonObject summary = expectStopped(process, log);
        EXPECT_EQ(summary.value(u"requests"_s).toInt(), 20);
        EXPECT_EQ(summary.value(u"failedRequests"_s).toInt(), 0);
        // The 20 requests neither failed nor were answered, so they have a count of their own.
        // With the 10 lines never asked they make up the whole list of 30, and the three verdicts
        // stay at 0.
        EXPECT_EQ(summary.value(u"unanswered"_s).toInt(), 20);
        EXPECT_EQ(summary.value(u"linesNeverAsked"_s).toInt(), 10);
        EXPECT_EQ(summary.value(u"valid"_s).toInt() + summary.value(u"invalid"_s).toInt() +
                      summary.value(u"unknown"_s).toInt(),
                  0);
        // The run went ahead, as after one signal: the summary names its files.
        EXPECT_EQ(summary.value(u"files"_s).toObject().value(u"all"_s).toString(),
                  QDir(out).filePath(u"allResults.csv"_s))
            << process.out().toStdString();
    }
    ServiceFixture answering({u"--stall-ms"_s, u"1"_s}); // a stalled answer now fails at once
    const CliRun resumed = RunCli(QStringList{u"--url"_s, answering.baseUrl(), u"--resume"_s} + options, someKey);
    // The stalled addresses fail now instead of waiting, so they still have no answer and the
    // status is 3. What matters here is who was asked: no line may be skipped.
    EXPECT_EQ(resumed.status, 3) << resumed.err.toStdString();
    EXPECT_EQ(lastJsonLine(resumed.out).value(u"linesSkipped"_s).toInt(), 0);
    QStringList asked = requestedAddresses(answering);
    asked.sort();
    QStringList expected = list;
    expected.sort();
    // Both lists are sorted, so equality means that each of the 30 addresses was asked exactly
    // once, among them the 20 whose first request was cut off.
    EXPECT_EQ(asked, expected);
}

// Two stop signals after pass 1 answered some addresses unknown: those answers are the lines'
// latest results, so allResults.csv holds each once, as after one signal.
TEST_F(VerifyCli, ASecondSignalWritesThePassOneUnknownAnswersToAllResults) {
    // Three addresses that get an unknown answer and ten that get none. The stalled ones keep pass
    // 1 from ending, so the unknown lines are still waiting for their second pass when the signals
    // come.
    QStringList list = numberedAddresses(u"unknown.%1@example.com"_s, 3);
    list += numberedAddresses(u"stall.%1@example.com"_s, 10);
    const QString listFile = path(u"list.csv"_s);
    writeText(listFile, list.join(u'\n'));
    const QString out = makeFolder(u"out"_s);
    const QString log = path(u"run.log"_s);
    ServiceFixture service; // holds the stall addresses' answers for a minute
    CliProcess process({u"--url"_s, service.baseUrl(), u"--threads"_s, u"20"_s, u"--rate"_s, u"1000"_s, u"--passes"_s,
                        u"2"_s, u"--json"_s, u"--out"_s, out, u"--log"_s, log, listFile},
                       someKey);
    ASSERT_TRUE(waitFor([&] { return requestedAddresses(service).size() == 13; }));
    // A request in the service's log does not mean that its answer is recorded. The signals wait
    // until all three unknown lines stand in the file, or the comparison below could miss one.
    ASSERT_TRUE(waitFor([&] { return sortedLines(QDir(out).filePath(u"unknownResults.csv"_s)).size() == 3; }));
    process.signal(SIGINT);
    ASSERT_TRUE(waitFor([&] { return readText(log).contains(u"stopping: the requests under way"_s); }));
    process.signal(SIGINT);
    const QJsonObject summary = expectStopped(process, log);
    // The three unknown lines and nothing else: the ten stalled addresses have no result to write,
    // and no line may appear twice.
    EXPECT_EQ(sortedLines(QDir(out).filePath(u"allResults.csv"_s)),
              sortedLines(QDir(out).filePath(u"unknownResults.csv"_s)));
    EXPECT_EQ(summary.value(u"files"_s).toObject().value(u"all"_s).toString(), QDir(out).filePath(u"allResults.csv"_s));
}

// Two stop signals after a file refused lines for a while (a folder in its place, gone since):
// the early end makes that file again from the journal, so it tells no line lost.
TEST_F(VerifyCli, ASecondSignalTellsNoLineLostThatTheFileMadeAtItsEndHolds) {
    QStringList list = numberedAddresses(u"valid.%1@example.com"_s, 3);
    list += numberedAddresses(u"stall.%1@example.com"_s, 5);
    const QString listFile = path(u"list.csv"_s);
    writeText(listFile, list.join(u'\n'));
    const QString out = makeFolder(u"out"_s);
    const QString valid = QDir(out).filePath(u"validResults.csv"_s);
    ASSERT_TRUE(QDir().mkdir(valid));
    const QString log = path(u"run.log"_s);
    ServiceFixture service; // holds the stall addresses' answers for a minute
    CliProcess process({u"--url"_s, service.baseUrl(), u"--threads"_s, u"20"_s, u"--rate"_s, u"1000"_s, u"--passes"_s,
                        u"1"_s, u"--json"_s, u"--out"_s, out, u"--log"_s, log, listFile},
                       someKey);
    // One message for each of the three valid addresses shows that all three lines were refused
    // while the folder was in the way.
    ASSERT_TRUE(waitFor([&] { return readText(log).count(u"Could not write a result line to "_s) == 3; }))
        << readText(log).toStdString();
    ASSERT_TRUE(waitFor([&] { return requestedAddresses(service).size() == 8; }));
    // The folder has to go before the first signal, so that the file can be made when the run
    // ends. Left in place, it would keep the lines out to the last.
    ASSERT_TRUE(QDir(valid).removeRecursively());
    process.signal(SIGINT);
    ASSERT_TRUE(waitFor([&] { return readText(log).contains(u"stopping: the requests under way"_s); }));
    process.signal(SIGINT);
    const QJsonObject summary = expectStopped(process, log);
    EXPECT_EQ(sortedLines(valid).size(), 3);
    // Three lines were refused during the run, yet all three are in the file at its end. The count
    // tells what is missing from the files then, and not how many writes failed on the way.
    EXPECT_EQ(summary.value(u"lostResultLines"_s).toInt(), 0) << process.out().toStdString();
}

// Output is lost in two places, first the summary on standard output and then the log. In both
// cases each request is still made and recorded, and the status 4 and a message tell of the loss.
TEST_F(VerifyCli, AFullDiskOrAFullOutputEndsWithStatus4AfterEveryResult) {
    ServiceFixture service;
    writeText(path(u"list.csv"_s), numberedAddresses(u"valid.%1@example.com"_s, 30).join(u'\n'));
    const QStringList run{u"--url"_s, service.baseUrl(), u"--threads"_s, u"10"_s, u"--passes"_s, u"1"_s};

    const QString out = makeFolder(u"json"_s);
    // Writing to this device fails with no space left, which plays the full disk for standard
    // output. It can be opened as usual, so the program notices only when it writes.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    CliProcess toFull(run + QStringList{u"--out"_s, out, u"--json"_s, path(u"list.csv"_s)}, someKey, {.output = full});
    ::close(full);
    EXPECT_EQ(toFull.wait(), 4) << toFull.err().toStdString();
    EXPECT_TRUE(toFull.err().contains(u"output was lost: standard output (No space left on device)"_s))
        << toFull.err().toStdString();
    EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)).size(), 30);

    const SmallTmpfs disk(path(u"disk"_s), 64);
    // A small disk cannot be mounted everywhere. The part above has run by then, and a failure in
    // it still counts, though the rest is skipped.
    if (!disk.mounted())
        GTEST_SKIP() << disk.skipReason().toStdString();
    const QString log = disk.filePath(u"run.log"_s);
    // The log is made before the disk is filled, so that opening it succeeds and only writing to
    // it fails. Otherwise this could end as a log that cannot be written at all, which is refused
    // before the run.
    writeText(log, QString());
    disk.fill();
    const QString logOut = makeFolder(u"log"_s);
    const CliRun logged =
        RunCli(run + QStringList{u"--out"_s, logOut, u"--log"_s, log, u"--json"_s, path(u"list.csv"_s)}, someKey);
    EXPECT_EQ(logged.status, 4) << logged.err.toStdString();
    EXPECT_TRUE(logged.err.contains(u"output was lost: "_s + log + u" (No space left on device)"_s))
        << logged.err.toStdString();
    // Here standard output is in order, so the summary arrives and must give the same status as
    // the process itself.
    EXPECT_EQ(lastJsonLine(logged.out).value(u"exitStatus"_s).toInt(), 4);
    EXPECT_EQ(sortedLines(QDir(logOut).filePath(u"validResults.csv"_s)).size(), 30);
}

TEST_F(VerifyCli, QuietStillSaysHowManyRequestsFailed) {
    ServiceFixture service;
    writeText(path(u"list.csv"_s), u"valid.a@example.com\nstatus500.b@example.com\nreset.c@example.com\n"
                                   u"valid.d@example.com\n"_s);
    const QString out = makeFolder(u"out"_s);
    const CliRun run = RunCli(
        {u"--url"_s, service.baseUrl(), u"--passes"_s, u"1"_s, u"--out"_s, out, u"--quiet"_s, path(u"list.csv"_s)},
        someKey);
    EXPECT_EQ(run.status, 3) << run.err.toStdString();
    // The text is compared as a whole, so --quiet may print these two lines and nothing else.
    // Addresses and requests agree at 2 because there is a single pass; with more passes a failed
    // address is asked again and the requests outnumber the addresses.
    EXPECT_EQ(run.err, u"ravelmont-verify: 2 addresses got no answer (their last request failed): run again with "
                       u"--resume once the service answers\n"
                       u"ravelmont-verify: 2 requests failed; run with --log FILE or --verbose to see why\n"_s);
}

TEST_F(VerifyCli, JsonSummaryForEveryExitStatus) {
    ServiceFixture service;
    const QString list = path(u"list.csv"_s);
    writeText(list, u"Name,Email\nA,valid.a@example.com\nno address\nB,unknown.b@example.com\n"_s);
    const QString out = makeFolder(u"out"_s);
    struct Case {
        const char* name;
        QStringList arguments;
        int status;
        QString outcome;
    };
    const Case cases[] = {
        {"completed", {u"--url"_s, service.baseUrl(), u"--passes"_s, u"2"_s, u"--out"_s, out, list}, 0, u"completed"_s},
        {"bad usage", {u"--threads"_s, u"0"_s, list}, 2, u"error"_s},
        {"no URL", {u"--out"_s, out, list}, 3, u"error"_s},
        {"missing list", {u"--url"_s, service.baseUrl(), path(u"missing.csv"_s)}, 4, u"error"_s},
    };
    // The names are compared as a complete set for each status, so a member that is left out on an
    // error fails here, and so does a new one that is not added to this list.
    const QStringList members{u"outcome"_s,        u"exitStatus"_s,      u"message"_s,
                              u"linesRead"_s,      u"addresses"_s,       u"linesWithoutAddress"_s,
                              u"linesSkipped"_s,   u"linesNeverAsked"_s, u"valid"_s,
                              u"invalid"_s,        u"unknown"_s,         u"requests"_s,
                              u"failedRequests"_s, u"unanswered"_s,      u"lostResultLines"_s,
                              u"passes"_s,         u"seconds"_s,         u"outDir"_s,
                              u"files"_s};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli(c.arguments + QStringList{u"--json"_s}, someKey);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        // One line end means one line: a script can read the summary with a single read. More or
        // less than that ends the test before the text is parsed.
        ASSERT_EQ(run.out.count(u'\n'), 1) << run.out.toStdString();
        const QJsonObject summary = QJsonDocument::fromJson(run.out.toUtf8()).object();
        QStringList keys = summary.keys();
        keys.sort();
        QStringList expected = members;
        expected.sort();
        EXPECT_EQ(keys, expected);
        EXPECT_EQ(summary.value(u"outcome"_s).toString(), c.outcome);
        EXPECT_EQ(summary.value(u"exitStatus"_s).toInt(), c.status);
        // The message is empty exactly when the status is 0, so a script may go by either.
        EXPECT_EQ(summary.value(u"message"_s).toString().isEmpty(), c.status == 0);
    }
    // The first case once more, in the folder that already holds its results. Without --resume the
    // run starts afresh, so the counts below are those of a whole run.
    const QJsonObject completed = lastJsonLine(RunCli(cases[0].arguments + QStringList{u"--json"_s}, someKey).out);
    EXPECT_EQ(completed.value(u"linesRead"_s).toInt(), 4);
    EXPECT_EQ(completed.value(u"addresses"_s).toInt(), 2);
    EXPECT_EQ(completed.value(u"linesWithoutAddress"_s).toInt(), 2);
    EXPECT_EQ(completed.value(u"valid"_s).toInt(), 1);
    EXPECT_EQ(completed.value(u"unknown"_s).toInt(), 1);
    // The valid address is asked once and the unknown one in both passes: 1 + 2 = 3 requests for
    // two addresses.
    EXPECT_EQ(completed.value(u"requests"_s).toInt(), 3);
    EXPECT_EQ(completed.value(u"passes"_s).toInt(), 2);
    EXPECT_EQ(completed.value(u"files"_s).toObject().value(u"all"_s).toString(),
              QDir(out).filePath(u"allResults.csv"_s));
}

TEST_F(VerifyCli, JsonLinesStreamEachResultAsItIsRecorded) {
    // The stalled answer holds the run until the service closes it, 6 s after it came.
    ServiceFixture service({u"--stall-ms"_s, u"6000"_s});
    writeText(path(u"list.csv"_s),
              u"Name,Email\nAda,Valid.Ada@example.com\nBob,invalid.bob@example.com\nCy,stall.cy@example.com\n"_s);
    CliProcess process({u"--url"_s, service.baseUrl(), u"--passes"_s, u"1"_s, u"--out"_s, makeFolder(u"out"_s),
                        u"--json-lines"_s, u"--json"_s, path(u"list.csv"_s)},
                       someKey);
    // The first two results must be readable while the third request is still stalled. A program
    // that held its output back until the end would show nothing within this time, or would
    // already have ended at the next check.
    ASSERT_TRUE(waitFor([&] { return process.out().count(u'\n') >= 2; }, 10000)) << process.out().toStdString();
    EXPECT_TRUE(process.running()) << "the lines of the first results came only at the end";
    EXPECT_EQ(process.wait(), 3) << process.err().toStdString(); // the stalled address is unanswered

    const QStringList lines = process.out().split(u'\n', Qt::SkipEmptyParts);
    // Three results and the summary, which comes last. The header row has no address and gives no
    // line.
    ASSERT_EQ(lines.size(), 4) << process.out().toStdString();
    // Kept by address, because the order of the result lines depends on which answer comes first.
    QHash<QString, QJsonObject> results;
    for (const QString& line : lines.mid(0, 3)) {
        const QJsonObject result = QJsonDocument::fromJson(line.toUtf8()).object();
        results.insert(result.value(u"address"_s).toString(), result);
    }
    const QJsonObject ada = results.value(u"valid.ada@example.com"_s);
    EXPECT_EQ(ada.value(u"line"_s).toInt(), 2);
    EXPECT_EQ(ada.value(u"input"_s).toString(), u"Ada,Valid.Ada@example.com"_s);
    EXPECT_EQ(ada.value(u"verdict"_s).toString(), u"valid"_s);
    EXPECT_EQ(ada.value(u"statusCode"_s).toString(), u"250"_s);
    EXPECT_EQ(ada.value(u"pass"_s).toInt(), 1);
    EXPECT_FALSE(ada.value(u"requestFailed"_s).toBool());
    EXPECT_TRUE(ada.value(u"ms"_s).isDouble());
    EXPECT_EQ(results.value(u"invalid.bob@example.com"_s).value(u"verdict"_s).toString(), u"invalid"_s);
    const QJsonObject cy = results.value(u"stall.cy@example.com"_s);
    EXPECT_EQ(cy.value(u"line"_s).toInt(), 4);
    EXPECT_EQ(cy.value(u"verdict"_s).toString(), u"unknown"_s);
    // A failed request has the verdict unknown, just like an answer that settles nothing. This
    // member is what tells the two apart.
    EXPECT_TRUE(cy.value(u"requestFailed"_s).toBool());
    const QJsonObject summary = QJsonDocument::fromJson(lines.last().toUtf8()).object();
    EXPECT_EQ(summary.value(u"outcome"_s).toString(), u"unanswered"_s);
    EXPECT_EQ(summary.value(u"unanswered"_s).toInt(), 1);
}

// A run stopped by Ctrl+C or killed, then resumed: no address it had answered is asked again, and
// the files end as those of one run that was never interrupted.
TEST_F(VerifyCli, ResumeAfterAnInterruptionAsksNoAddressTwice) {
    QStringList list{u"Name,Email,Note"_s};
    for (int i = 0; i < 2000; ++i) {
        const QString local = i % 10 == 0 ? u"unknown.%1"_s : i % 10 == 1 ? u"invalid.%1"_s : u"user%1"_s;
        list << u"N%1,%2@example.com,x"_s.arg(i).arg(local.arg(i));
    }
    writeText(path(u"list.csv"_s), list.join(u"\r\n"_s));
    const QStringList options{u"--passes"_s, u"1"_s, u"--threads"_s, u"64"_s, u"--rate"_s, u"1000"_s, u"--json"_s};

    const QString whole = makeFolder(u"whole"_s);
    {
        // The yardstick: the same list run without a break in a folder of its own. The resumed
        // runs below must end with the same lines in each result file.
        ServiceFixture service;
        const CliRun run = RunCli(
            options + QStringList{u"--url"_s, service.baseUrl(), u"--out"_s, whole, path(u"list.csv"_s)}, someKey);
        ASSERT_EQ(run.status, 0) << run.err.toStdString();
    }

    for (const int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal == SIGINT ? "Ctrl+C" : "SIGKILL");
        // One service for both the interrupted run and the resumed one, so that its log holds
        // every request for an address, whichever run made it. Each signal gets a new service and
        // a new folder.
        ServiceFixture service;
        const QString out = makeFolder(signal == SIGINT ? u"stopped"_s : u"killed"_s);
        const QStringList arguments =
            options + QStringList{u"--url"_s, service.baseUrl(), u"--out"_s, out, path(u"list.csv"_s)};
        CliProcess first(arguments, someKey);
        ASSERT_TRUE(waitFor([&] { return requestedAddresses(service).size() >= 700; }));
        first.signal(signal);
        const int firstStatus = first.wait();
        // SIGINT lets the program end in its own way with status 1. SIGKILL cannot be caught, and
        // wait gives -1 for it.
        EXPECT_EQ(firstStatus, signal == SIGINT ? 1 : -1) << first.err().toStdString();
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // requests still on their way when killed

        QSet<QString> recorded;
        for (const QString& file : {u"validResults.csv"_s, u"invalidResults.csv"_s, u"unknownResults.csv"_s})
            for (const QString& line : sortedLines(QDir(out).filePath(file)))
                recorded.insert(line.section(u',', 1, 1));
        // The address is the second field of each line, and the header's second field is the word
        // Email, which must not count as an address.
        recorded.remove(u"Email"_s);
        ASSERT_LT(recorded.size(), 2000);
        if (signal == SIGINT) {
            // The lines not yet asked are counted, so a script knows that the run is not whole.
            const QJsonObject summary = lastJsonLine(first.out());
            // With one signal each request under way is still answered and recorded, so the
            // requests equal the recorded addresses and the rest of the 2,000 was never asked.
            EXPECT_EQ(summary.value(u"linesNeverAsked"_s).toInt(), 2000 - recorded.size());
            EXPECT_EQ(summary.value(u"requests"_s).toInt(), recorded.size());
        }

        const CliRun resumed = RunCli(arguments + QStringList{u"--resume"_s}, someKey);
        EXPECT_EQ(resumed.status, 0) << resumed.err.toStdString();
        // The journal is written before the files: a kill between the two leaves a result in the
        // journal alone, which is not asked again.
        const int skipped = lastJsonLine(resumed.out).value(u"linesSkipped"_s).toInt();
        EXPECT_GE(skipped, recorded.size());
        EXPECT_LE(skipped, recorded.size() + (signal == SIGKILL ? 1 : 0));

        const QHash<QString, int> asked = requestCounts(service);
        // Counted over both runs together, each of the 2,000 addresses must have reached the
        // service at least once.
        EXPECT_EQ(asked.size(), 2000);
        QStringList askedTwice;
        for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
            if (it.value() > 1) {
                askedTwice << it.key();
                // Only an answer that was on its way when the program was killed is asked for again.
                EXPECT_FALSE(recorded.contains(it.key())) << it.key().toStdString();
            }
        }
        // After Ctrl+C no address may be asked twice. After a kill up to 64 may be, one for each
        // thread, as each can have had one answer on its way.
        EXPECT_LE(askedTwice.size(), signal == SIGINT ? 0 : 64) << askedTwice.join(u' ').toStdString();
        for (const QString& file : resultFiles) {
            SCOPED_TRACE(file.toStdString());
            EXPECT_EQ(sortedLines(QDir(out).filePath(file)), sortedLines(QDir(whole).filePath(file)));
        }
    }
}

// What --resume reads: a line's own result line in validResults.csv marks it done, its lines in
// unknownResults.csv count its passes, and a line cut off by a power cut counts for nothing.
TEST_F(VerifyCli, ResumeReadsEachLinesOwnResultsAndRemovesAnUnfinishedLine) {
    ServiceFixture service;
    writeText(path(u"list.csv"_s),
              u"Name,Email,Note\nA,valid.a@example.com,x\nB,Valid.A@example.com,y\n"
              u"C,unknown.c@example.com,z\nD,unknown.d@example.com,w\nE,valid.e@example.com,v\n"_s);
    const QString out = makeFolder(u"out"_s);
    const QString header = u"name,Email,StatusCode,note\r\n"_s;
    // The last line has no line end, as a power cut would leave it. It belongs to E, which must be
    // asked again, and the piece itself must go before new lines are written behind it.
    writeText(QDir(out).filePath(u"validResults.csv"_s), header + u"a,valid.a@example.com,250,x\r\ne,valid.e@exa"_s);
    // With --passes 2, the one line for C leaves it a pass, while the two lines for D use up both.
    writeText(QDir(out).filePath(u"unknownResults.csv"_s),
              header + u"c,unknown.c@example.com,450,z\r\nd,unknown.d@example.com,450,w\r\n"
                       u"d,unknown.d@example.com,450,w\r\n"_s);
    const CliRun run = RunCli({u"--url"_s, service.baseUrl(), u"--passes"_s, u"2"_s, u"--out"_s, out, u"--resume"_s,
                               u"--json"_s, path(u"list.csv"_s)},
                              someKey);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // A is answered; D was asked in both passes; C has one pass left; B holds A's address but
    // has no result line of its own.
    const QHash<QString, int> asked = requestCounts(service);
    EXPECT_EQ(asked,
              (QHash<QString, int>{
                  {u"valid.a@example.com"_s, 1}, {u"unknown.c@example.com"_s, 1}, {u"valid.e@example.com"_s, 1}}));
    // Four line ends: the header and the lines of A, B and E. Had the cut-off piece stayed, the
    // next result would have been joined to it or the count would be higher.
    EXPECT_EQ(readText(QDir(out).filePath(u"validResults.csv"_s)).count(u"\r\n"_s), 4);
    EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)),
              QStringList({u"a,valid.a@example.com,250,x"_s, u"b,valid.a@example.com,250,y"_s,
                           u"e,valid.e@example.com,250,v"_s, u"name,Email,StatusCode,note"_s}));
    // The two lines skipped are A, which has its answer, and D, which has no pass left.
    EXPECT_EQ(lastJsonLine(run.out).value(u"linesSkipped"_s).toInt(), 2);
}

// Lines that share one address (a placeholder in an export), their result lines in another order:
// each line is done only by its own result line, whatever the code field holds.
TEST_F(VerifyCli, ResumeMatchesEachLineSharingAnAddressToItsOwnResultLine) {
    ServiceFixture service;
    // Seven lines that all hold the same address, two of them alike to the letter. The address
    // says nothing about which line is done, so the other fields have to.
    writeText(path(u"list.csv"_s), u"Name,Email,Note\na,valid.same@example.com,1\nvalid.same@example.com,b,2\n"
                                   u"valid.same@example.com,b,2\nvalid.same@example.com,c,3\n"
                                   u"valid.same@example.com,Valid.Same@example.com,4\nd,valid.same@example.com,5\n"
                                   u"e,valid.same@example.com,6\n"_s);
    const QString out = makeFolder(u"out"_s);
    writeText(
        QDir(out).filePath(u"validResults.csv"_s),
        u"name,Email,StatusCode,note\r\ne,valid.same@example.com,\"250 a,\"\"b\"\"\",6\r\n"
        u"valid.same@example.com,250,valid.same@example.com,250,4\r\nvalid.same@example.com,250,b,2\r\n"
        u"valid.same@example.com,250,c,3\r\nvalid.same@example.com,250,x,9\r\na,valid.same@example.com,250,1\r\n"_s);
    const CliRun run = RunCli({u"--url"_s, service.baseUrl(), u"--passes"_s, u"1"_s, u"--out"_s, out, u"--resume"_s,
                               u"--json"_s, path(u"list.csv"_s)},
                              someKey);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // The second b line and the d line have no result line of their own.
    EXPECT_EQ(requestCounts(service), (QHash<QString, int>{{u"valid.same@example.com"_s, 2}}));
    // Seven lines less the two that were asked make 5: a, one of the two b lines, c, the line with
    // two addresses, and e. One result line marks one list line as done, not both that look alike.
    EXPECT_EQ(lastJsonLine(run.out).value(u"linesSkipped"_s).toInt(), 5);
    EXPECT_EQ(
        sortedLines(QDir(out).filePath(u"validResults.csv"_s)),
        QStringList({u"a,valid.same@example.com,250,1"_s, u"d,valid.same@example.com,250,5"_s,
                     u"e,valid.same@example.com,\"250 a,\"\"b\"\"\",6"_s, u"name,Email,StatusCode,note"_s,
                     u"valid.same@example.com,250,b,2"_s, u"valid.same@example.com,250,b,2"_s,
                     u"valid.same@example.com,250,c,3"_s, u"valid.same@example.com,250,valid.same@example.com,250,4"_s,
                     u"valid.same@example.com,250,x,9"_s}));
}

TEST_F(VerifyCli, KeyFromTheEnvironmentIsTrimmed) {
    ServiceFixture service({u"--keys"_s, u"trim-key:100"_s});
    writeText(path(u"list.csv"_s), u"valid.a@example.com\n"_s);
    int attempt = 0;
    for (const QString& key : {u"trim-key\r"_s, u" trim-key\r\n"_s}) {
        // The keys differ only in the white space around them, which would hardly show in a
        // message, so the attempts are told apart by number.
        SCOPED_TRACE(++attempt);
        const QString out = makeFolder(u"out%1"_s.arg(attempt));
        const CliRun run = RunCli({u"--url"_s, service.baseUrl(), u"--out"_s, out, path(u"list.csv"_s)},
                                  {{u"RAVELMONT_API_KEY"_s, key}});
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)), QStringList{u"valid.a@example.com,250"_s});
    }
}

// A key file saved by an editor that starts its files with the UTF-8 mark.
TEST_F(VerifyCli, AKeyFileWithAByteOrderMarkGivesTheKey) {
    ServiceFixture service({u"--keys"_s, u"marked-key:100"_s});
    writeText(path(u"list.csv"_s), u"valid.a@example.com\n"_s);
    QFile keyFile(path(u"key.txt"_s));
    ASSERT_TRUE(keyFile.open(QIODevice::WriteOnly));
    // The mark's three bytes stand before the key. In a C++ literal a \x escape takes in as many
    // hex digits as follow it; m is none, but a key beginning with a to f would have to go into a
    // string of its own.
    keyFile.write("\xEF\xBB\xBFmarked-key\r\n");
    keyFile.close();
    const CliRun run = RunCli({u"--url"_s, service.baseUrl(), u"--key-file"_s, path(u"key.txt"_s), u"--out"_s,
                               makeFolder(u"out"_s), path(u"list.csv"_s)});
    // No key is in the environment here, so status 0 can only mean that the key was read from the
    // file without the mark and the line end.
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
}

TEST_F(VerifyCli, TheLogMarksEachRunAndNamesTheAddressOfAFailure) {
    ServiceFixture service;
    writeText(path(u"list.csv"_s), u"valid.a@example.com\nstatus500.b@example.com\n"_s);
    const QString log = path(u"nightly.log"_s);
    // Two runs write to the same log. The second must add to it, which the counts of 2 below rest
    // on.
    for (int night = 0; night < 2; ++night) {
        const CliRun run = RunCli({u"--url"_s, service.baseUrl(), u"--passes"_s, u"1"_s, u"--out"_s,
                                   makeFolder(u"out"_s), u"--log"_s, log, path(u"list.csv"_s)},
                                  {{u"RAVELMONT_API_KEY"_s, u"Secret-Key-77"_s}});
        EXPECT_EQ(run.status, 3) << run.err.toStdString(); // the failed address is unanswered
    }
    const QString text = readText(log);
    EXPECT_FALSE(text.contains(u"Secret-Key-77"_s));
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    // The stamp that each counted line must begin with: date, time with milliseconds, and Z or an
    // offset from UTC, then a space.
    const QRegularExpression stamped(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) "_s);
    // Counts the lines that have the stamp at their start and the pattern straight after it. The
    // end is left open, so a pattern need not spell out what varies, such as the time taken.
    const auto count = [&](const QString& pattern) {
        const QRegularExpression expression(stamped.pattern() + pattern);
        return std::count_if(lines.begin(), lines.end(),
                             [&](const QString& l) { return expression.match(l).hasMatch(); });
    };
    EXPECT_EQ(count(u"ravelmont-verify \\S+ begins in "_s), 2) << text.toStdString();
    // The path of the test's folder may hold characters that mean something in an expression, so
    // it is escaped. The two lines counted are the lines of the list, both of which hold an
    // address.
    EXPECT_EQ(count(u"lists: "_s + QRegularExpression::escape(path(u"list.csv"_s)) + u"; 2 lines; URL "_s), 2)
        << text.toStdString();
    EXPECT_EQ(count(u"ends with exit status 3: unanswered in "_s), 2) << text.toStdString();
    EXPECT_EQ(
        count(
            u"Request for status500\\.b@example\\.com \\(line 2, pass 1\\) failed: HTTP status 500: HTTP/1\\.1 500"_s),
        2)
        << text.toStdString();
    EXPECT_TRUE(stamped.match(lines.first()).hasMatch());
    EXPECT_TRUE(lines.last().contains(u"ends with exit status 3"_s));
}

TEST_F(VerifyCli, VersionAndAResultFolderThatIsMissing) {
    for (const QString& option : {u"-V"_s, u"--version"_s}) {
        const CliRun run = RunCli({option});
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(run.out.startsWith(u"ravelmont-verify "_s)) << run.out.toStdString();
    }
    ServiceFixture service;
    writeText(path(u"list.csv"_s), u"valid.a@example.com\n"_s);
    // Not one of the three folders exists yet, so the program has to make the whole path and not
    // just its last part.
    const QString out = path(u"new/results/today"_s);
    const CliRun run = RunCli({u"--url"_s, service.baseUrl(), u"--out"_s, out, path(u"list.csv"_s)}, someKey);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)), QStringList{u"valid.a@example.com,250"_s});
}

TEST_F(VerifyCli, HelpTellsThePaceStandardInputTheFilesAndTheJson) {
    const CliRun run = RunCli({u"--help"_s});
    EXPECT_EQ(run.status, 0);
    // The texts are looked for letter by letter, one of them with the line break inside it.
    // Wrapping the help differently therefore needs a change here as well.
    for (const QString& text :
         {u"100 unless told"_s, u"2 h 47 min a pass"_s, u"A LIST named - is read from\nstandard input"_s,
          u"validResults.csv"_s, u"invalidResults.csv"_s, u"unknownResults.csv"_s, u"allResults.csv"_s,
          u"A-Z lower-cased"_s, u"\"ada,ada@example.com,250,x\""_s, u"--json-lines"_s, u"--resume"_s,
          u"  5  another run holds the result folder"_s})
        EXPECT_TRUE(run.out.contains(text)) << text.toStdString();
}

// Further options.

TEST_F(VerifyCli, UniqueAsksEachAddressOncePerPass) {
    // The three spellings of valid.x are one address once A-Z is lower-cased. That gives one
    // request for x, one for y and one in each pass for u, so 4 for six lines.
    ServiceFixture service;
    writeText(path(u"list.csv"_s), u"Name,Email\na,valid.x@example.com\nb,Valid.X@Example.com\nc,valid.x@example.com\n"
                                   u"d,unknown.u@example.com\ne,unknown.u@example.com\nf,invalid.y@example.com\n"_s);
    const QString out = makeFolder(u"out"_s);
    const CliRun run = RunCli({u"--url"_s, service.baseUrl(), u"--passes"_s, u"2"_s, u"--unique"_s, u"--out"_s, out,
                               u"--json"_s, path(u"list.csv"_s)},
                              someKey);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QHash<QString, int> asked = requestCounts(service);
    EXPECT_EQ(asked.value(u"valid.x@example.com"_s), 1);
    EXPECT_EQ(asked.value(u"invalid.y@example.com"_s), 1);
    EXPECT_EQ(asked.value(u"unknown.u@example.com"_s), 2); // once in each pass
    // One answer is written to each line that shares the address, so x has three lines, each with
    // the name of its own row. The summary counts lines here too: 3 valid from a single request.
    EXPECT_EQ(
        sortedLines(QDir(out).filePath(u"validResults.csv"_s)),
        QStringList({u"a,valid.x@example.com,250"_s, u"b,valid.x@example.com,250"_s, u"c,valid.x@example.com,250"_s}));
    EXPECT_EQ(sortedLines(QDir(out).filePath(u"unknownResults.csv"_s)),
              QStringList({u"d,unknown.u@example.com,450"_s, u"e,unknown.u@example.com,450"_s}));
    const QJsonObject summary = lastJsonLine(run.out);
    EXPECT_EQ(summary.value(u"requests"_s).toInt(), 4);
    EXPECT_EQ(summary.value(u"valid"_s).toInt(), 3);
    EXPECT_EQ(summary.value(u"unknown"_s).toInt(), 2);
}

// The demo service answers a proxy's request form itself, so it can stand in for a proxy.
TEST_F(VerifyCli, RequestsGoThroughTheProxyOfTheOptionOrTheEnvironment) {
    ServiceFixture proxy;
    writeText(path(u"list.csv"_s), u"valid.a@example.com\n"_s);
    const QString proxyUrl = proxy.baseUrl();
    struct Case {
        const char* name;
        QString url;
        QStringList arguments;
        QMap<QString, QString> environment;
        bool throughProxy;
    };
    // Names that end in .invalid are reserved and lead to no host, so the first two cases can
    // succeed only through the proxy. In the third the proxy is the address where nothing listens,
    // so it succeeds only without one.
    const Case cases[] = {
        {"--proxy", u"http://verify.invalid"_s, {u"--proxy"_s, proxyUrl}, {}, true},
        {"http_proxy", u"http://verify.invalid"_s, {}, {{u"http_proxy"_s, proxyUrl}}, true},
        // no_proxy names the service's host: the dead proxy is passed by.
        {"no_proxy", proxy.baseUrl(), {}, {{u"http_proxy"_s, refusingUrl()}, {u"no_proxy"_s, u"127.0.0.1"_s}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one service and its log, so only the lines added since this point belong
        // to the case.
        const qsizetype before = proxy.logLines().size();
        QMap<QString, QString> environment = c.environment;
        environment.insert(u"RAVELMONT_API_KEY"_s, u"k"_s);
        const QString out = makeFolder(QString::fromLatin1(c.name));
        const CliRun run =
            RunCli(c.arguments + QStringList{u"--url"_s, c.url, u"--out"_s, out, path(u"list.csv"_s)}, environment);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)), QStringList{u"valid.a@example.com,250"_s});
        const QStringList requests = proxy.logLines().mid(before);
        // A request to a proxy names the whole URL after GET, while a direct one has the path
        // alone. The two search texts therefore cannot match the same line, and the service's log
        // shows the key masked in both.
        const QString proxied = u"GET http://verify.invalid/CheckEmail/k***/valid.a@example.com"_s;
        EXPECT_EQ(requests.filter(proxied).size(), c.throughProxy ? 1 : 0) << requests.join(u'\n').toStdString();
        EXPECT_EQ(requests.filter(u"GET /CheckEmail/k***/valid.a@example.com"_s).size(), c.throughProxy ? 0 : 1);
    }
}

// A misconfigured proxy or gateway answers with a page that repeats the request path, key and
// all; the page's text becomes the result's status field, so the key must be gone from it first.
TEST_F(VerifyCli, AServiceThatEchoesTheRequestPathLeavesTheKeyInNoFileOrOutput) {
    // The space and the slash make the key look different inside a path, so masking it as typed
    // would not be enough to keep it out of the page that comes back.
    const QString key = u"Zq7 secret/key"_s;
    const QString encoded = u"Zq7%20secret%2Fkey"_s; // as it stands in the request path
    const AnswerServer service(
        [](const QByteArray& path) -> QByteArray { return "<html><body>No route for " + path + "</body></html>"; });
    writeText(path(u"list.csv"_s), u"Email\na@example.com\nb@example.com\n"_s);
    const QString out = makeFolder(u"out"_s);
    const QString log = QDir(out).filePath(u"run.log"_s);
    CliProcess process({u"--url"_s, service.baseUrl(), u"--passes"_s, u"1"_s, u"--no-check"_s, u"--out"_s, out,
                        u"--log"_s, log, u"--verbose"_s, u"--json-lines"_s, u"--json"_s, path(u"list.csv"_s)},
                       {{u"RAVELMONT_API_KEY"_s, key}});
    process.wait();
    const QString unknown = readText(QDir(out).filePath(u"unknownResults.csv"_s));
    // The page did reach the file, with the key masked.
    EXPECT_TRUE(unknown.contains(u"No route for /CheckEmail/"_s)) << unknown.toStdString();
    // Finding the stars together with the page's text shows that the page was recorded and the key
    // masked. Without these two checks an empty file would pass all that follows.
    EXPECT_TRUE(unknown.contains(u"***"_s)) << unknown.toStdString();
    QStringList texts{process.out(), process.err(), readText(log)};
    for (const char* file : {"validResults.csv", "invalidResults.csv", "unknownResults.csv", "allResults.csv"})
        texts << readText(QDir(out).filePath(QString::fromLatin1(file)));
    for (const QString& text : texts) {
        // This word is in the key as typed and as encoded, so one search finds either form and
        // also a key that was masked in part.
        EXPECT_FALSE(text.contains(u"secret"_s)) << text.toStdString();
        EXPECT_FALSE(text.contains(encoded)) << text.toStdString();
    }
}

// A gateway whose status line repeats the request path puts the key into the failure's own text,
// which goes to the log, standard error and the summary: it is masked there too, as it stands and
// percent-encoded, for the run's requests, the check before it and --quota alike. (The raw server
// answers a quota request by the scenario its key names.)
TEST_F(VerifyCli, AStatusLineThatRepeatsThePathLeavesTheKeyInNoText) {
    const RawFaultServer raw;
    writeText(path(u"list.csv"_s), u"Email\nechostatus.a@example.com\n"_s);
    const QStringList runs[] = {
        {u"--no-check"_s, path(u"list.csv"_s)}, {u"--check-key"_s, path(u"list.csv"_s)}, {u"--quota"_s}};
    // Both keys begin with the text that makes the raw server repeat the path in its status line.
    // The first looks the same in a path, while the second changes there, so the two try the
    // masking in both forms.
    for (const QString& key : {u"echostatussecret42"_s, u"echostatus secret/key"_s}) {
        for (const QStringList& options : runs) {
            SCOPED_TRACE(QString(key + u' ' + options.join(u' ')).toStdString());
            const QString out = makeFolder(u"out"_s);
            const QString log = QDir(out).filePath(u"run.log"_s);
            CliProcess process(QStringList{u"--url"_s, raw.baseUrl(), u"--passes"_s, u"1"_s, u"--out"_s, out,
                                           u"--log"_s, log, u"--verbose"_s, u"--json-lines"_s, u"--json"_s} +
                                   options,
                               {{u"RAVELMONT_API_KEY"_s, key}});
            process.wait();
            // One of the two texts must be there, from a request of the run or from the check and
            // the quota request. That proves that the failure was reported, so the absence of the
            // key below means something.
            EXPECT_TRUE(process.err().contains(u"HTTP/1.1 500 /CheckEmail/"_s) ||
                        process.err().contains(u"An invalid API key has been set!"_s))
                << process.err().toStdString();
            QStringList texts{process.out(), process.err(), readText(log)};
            for (const QString& file : resultFiles)
                texts << readText(QDir(out).filePath(file));
            for (const QString& text : texts) {
                EXPECT_FALSE(text.contains(u"secret"_s)) << text.toStdString();
                // The space in the second key becomes %20 in a path. Finding this start would mean
                // that the end of the key was masked and its beginning left.
                EXPECT_FALSE(text.contains(u"echostatus%20"_s)) << text.toStdString();
            }
            // The six rounds share one folder name, so each leaves it empty for the next.
            // Otherwise a text found later could come from a log or result of an earlier round.
            QDir(out).removeRecursively();
        }
    }
}

// C1 controls from the service could start escape sequences on a terminal.
TEST_F(VerifyCli, TextFromTheServiceCannotDriveTheTerminal) {
    // The check before the run asks for TokenInfo and must get a quota, or the run would not
    // begin. All other paths get a valid answer with control characters after it: 0x9b begins an
    // escape sequence by itself, so 0x9b and 2J together clear the screen. The literal is in two
    // parts because the 2 would otherwise be read into the \x9b escape.
    const AnswerServer service([](const QByteArray& path) -> QByteArray {
        if (path.endsWith("/TokenInfo"))
            return R"({"Quota":5})";
        return QByteArray(R"({"Email":"a@example.com","Status":"Valid","StatusCode":"250"})") + "\x9b"
                                                                                                "2J\x85red";
    });
    writeText(path(u"list.csv"_s), u"a@example.com\n"_s);
    CliProcess process({u"--url"_s, service.baseUrl(), u"--passes"_s, u"1"_s, u"--out"_s, makeFolder(u"out"_s),
                        u"--verbose"_s, path(u"list.csv"_s)},
                       someKey, {.errorOnTerminal = true});
    EXPECT_EQ(process.wait(), 0);
    const QString terminal = process.err();
    // Each control character has become one space and the harmless rest is kept, so the text can
    // still be read: 0x9b, 2J, 0x85, red comes out as 2J and red with a space before each.
    EXPECT_TRUE(terminal.contains(u"\"StatusCode\":\"250\"} 2J red"_s)) << terminal.toStdString();
    EXPECT_TRUE(std::none_of(terminal.begin(), terminal.end(), [](QChar c) { return c >= u'\x80' && c <= u'\x9f'; }))
        << terminal.toStdString();
}

} // namespace

namespace {

// One thread against 20 ms answers cannot keep 1,000 lines a second: the summary says what holds
// the pace back, and says nothing when the threads keep up.
TEST_F(VerifyCli, TheSummarySaysWhenTheThreadCapHeldThePace) {
    // At 20 ms an answer one thread manages at most 50 lines a second, far below the 1,000 asked
    // for. With 256 threads for 40 lines a free thread is there for each line.
    ServiceFixture service({u"--latency-ms"_s, u"20"_s});
    QString list;
    for (int i = 0; i < 40; ++i)
        list += u"valid.%1@example.com\n"_s.arg(i);
    writeText(path(u"list.csv"_s), list);
    struct Case {
        QString threads;
        bool held;
    };
    for (const Case& c : {Case{u"1"_s, true}, Case{u"256"_s, false}}) {
        SCOPED_TRACE(c.threads.toStdString());
        const CliRun run =
            RunCli({u"--url"_s, service.baseUrl(), u"--passes"_s, u"1"_s, u"--rate"_s, u"1000"_s, u"--threads"_s,
                    c.threads, u"--out"_s, makeFolder(u"out"_s + c.threads), path(u"list.csv"_s)},
                   someKey);
        EXPECT_EQ(run.status, 0) << run.err.toStdString();
        // The comparison with held works both ways: the remark must be there with one thread and
        // must be missing with 256.
        EXPECT_EQ(run.err.contains(u"the thread cap held the pace below --rate"_s), c.held) << run.err.toStdString();
    }
}

// As many threads as lines: no line ever waits for a thread, however long the last answers take.
TEST_F(VerifyCli, TheSummarySaysNothingOfTheThreadCapWhileOnlyTheLastAnswersAreAwaited) {
    ServiceFixture service({u"--latency-ms"_s, u"500"_s});
    writeText(path(u"list.csv"_s), u"valid.a@example.com\nvalid.b@example.com\n"_s);
    // Two lines in half a second are far below the pace asked for, so a remark based on the time
    // taken alone would appear here. The threads are not the cause, since both lines had one at
    // once.
    const CliRun run = RunCli({u"--url"_s, service.baseUrl(), u"--passes"_s, u"1"_s, u"--rate"_s, u"1000"_s,
                               u"--threads"_s, u"2"_s, u"--out"_s, makeFolder(u"out"_s), path(u"list.csv"_s)},
                              someKey);
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(u"the thread cap held the pace"_s)) << run.err.toStdString();
}

} // namespace

namespace {

// A service that refused requests (an outage, or every second request told to slow down), then
// --resume against one that answers, then --resume once more: the first resume asks exactly what
// got no answer, and the second asks nothing.
TEST_F(VerifyCli, ResumeAfterRefusedRequestsAsksWhatGotNoAnswerAndThenNothing) {
    // The status expected of the first run tells the cases apart: 3 when addresses ended without
    // an answer, 0 when each refused request was made good before the end.
    struct Case {
        const char* name;
        QStringList refusing;
        int firstStatus;
    };
    const Case cases[] = {
        {"503 after the third request", {u"--fail-after"_s, u"3"_s}, 3},
        {"every second request 429", {u"--every-second-429"_s}, 0},
    };
    const int lines = 6;
    writeText(path(u"list.csv"_s), numberedAddresses(u"valid.%1@example.com"_s, lines).join(u'\n'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = makeFolder(QString::fromLatin1(c.name));
        // The three runs of a case share the list, the folder and the options, and differ in the
        // service they ask and in --resume. The folder is what carries the state from one run to
        // the next.
        const auto run = [&](const ServiceFixture& service, const QStringList& more) {
            return RunCli(QStringList{u"--url"_s, service.baseUrl(), u"--passes"_s, u"3"_s, u"--rate"_s, u"1000"_s,
                                      u"--out"_s, out, path(u"list.csv"_s)} +
                              more,
                          someKey);
        };
        int answered = 0;
        {
            // The refusing service goes away at the end of this block. The count of valid lines is
            // taken here, while the files still show what the first run alone achieved.
            ServiceFixture refusing(c.refusing);
            const CliRun first = run(refusing, {});
            EXPECT_EQ(first.status, c.firstStatus) << first.err.toStdString();
            answered = int(sortedLines(QDir(out).filePath(u"validResults.csv"_s)).size());
        }
        ServiceFixture answering;
        const CliRun second = run(answering, {u"--resume"_s});
        EXPECT_EQ(second.status, 0) << second.err.toStdString();
        // The service is new, so its log holds the requests of this run alone. If, say, 3 of the 6
        // lines were answered before, exactly 3 are asked now; if all were, none is.
        EXPECT_EQ(requestedAddresses(answering).size(), lines - answered);
        EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)).size(), lines);
        ServiceFixture again;
        const CliRun third = run(again, {u"--resume"_s});
        EXPECT_EQ(third.status, 0) << third.err.toStdString();
        EXPECT_EQ(requestedAddresses(again), QStringList());
    }
}

// A plain run killed in its second or third pass of three, then --resume: an unknown address is
// asked in three passes in all, one more only when its answer was on the way at the kill.
TEST_F(VerifyCli, ResumeAfterAKillInALaterPassAsksNoAddressMoreThanThePasses) {
    QStringList list = numberedAddresses(u"unknown.%1@example.com"_s, 10);
    list << numberedAddresses(u"valid.%1@example.com"_s, 10);
    writeText(path(u"list.csv"_s), list.join(u'\n'));
    // Pass 1 takes requests 1 to 20, pass 2 takes 21 to 30 and pass 3 takes 31 to 40. A kill at 23
    // therefore falls in the second pass and one at 33 in the third.
    for (const int killAfter : {23, 33}) { // pass 1 asks 20, pass 2 ten
        SCOPED_TRACE(killAfter);
        ServiceFixture service({u"--latency-ms"_s, u"20"_s});
        const QString out = makeFolder(u"out%1"_s.arg(killAfter));
        const QStringList arguments{
            u"--url"_s, service.baseUrl(),  u"--passes"_s, u"3"_s, u"--threads"_s, u"1"_s, u"--out"_s,
            out,        path(u"list.csv"_s)};
        {
            // The block ends the first process for good before the resumed run uses the same
            // folder. The wait gives no status worth checking after a kill.
            CliProcess first(arguments, someKey);
            ASSERT_TRUE(waitFor([&] { return requestedAddresses(service).size() >= killAfter; }));
            first.signal(SIGKILL);
            first.wait();
        }
        const CliRun resumed = RunCli(arguments + QStringList{u"--resume"_s}, someKey);
        EXPECT_EQ(resumed.status, 0) << resumed.err.toStdString();
        int onTheWay = 0;
        const QHash<QString, int> asked = requestCounts(service);
        for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
            // An unknown address may be asked once in each of the three passes, over both runs
            // together, and a valid one is settled by its first answer.
            const int passes = it.key().startsWith(u"unknown."_s) ? 3 : 1;
            EXPECT_LE(it.value(), passes + 1) << it.key().toStdString();
            // Counts the addresses that were asked once more than their passes allow. With one
            // thread a single request can have been cut off by the kill, so there may be one such
            // address at most.
            onTheWay += it.value() > passes ? 1 : 0;
        }
        EXPECT_LE(onTheWay, 1) << "one thread: at most one answer on its way at the kill";
        EXPECT_EQ(asked.size(), 20);
    }
}

} // namespace
