// ravelmont-verify as a process against the demo service on loopback: the same result files as
// the window's logic, the sources of the API key, Ctrl+C, and the exit status of bad input.

#include "AnswerServer.h"
#include "CliProcess.h"
#include "FormFixture.h"
#include "ProtectedKey.h"
#include "RawFaultServer.h"
#include "RequestClient.h"
#include "ServiceFixture.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

const QStringList resultFiles{u"validResults.csv"_s, u"invalidResults.csv"_s, u"unknownResults.csv"_s,
                              u"allResults.csv"_s};

QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeText(const QString& path, const QString& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write test file");
}

QStringList sortedLines(const QString& path) {
    QStringList lines = readText(path).split(u"\r\n"_s, Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// The addresses the service was asked to verify, one entry per request.
QStringList requestedAddresses(const ServiceFixture& service) {
    QStringList addresses;
    for (const QString& line : service.logLines())
        if (line.startsWith(u"GET /CheckEmail/"_s) && !line.contains(u"/TokenInfo "_s))
            addresses << line.section(u' ', 1, 1).section(u'/', -1);
    return addresses;
}

// A loopback URL on which nothing listens any more.
QString refusingUrl() {
    const RawFaultServer gone;
    return gone.baseUrl();
}

class VerifyCli : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QString makeFolder(const QString& name) const {
        QDir(dir.path()).mkpath(name);
        return path(name);
    }

    QTemporaryDir dir;
};

TEST_F(VerifyCli, GivesTheSameResultFilesAsTheWindow) {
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
    window.window.setSpinValue(Ctl::SpinEdit1, 3);
    window.window.setSpinValue(Ctl::SpinEdit2, 4);
    window.window.setSpinValue(Ctl::SpinEdit3, 5);
    window.window.setSpinValue(Ctl::seRequestRetries, 1);
    window.window.setLines(Ctl::memoAddrList, list);
    const QString testFolder = QDir::currentPath();
    window.form->Dispatch([&] { window.form->btnStartClick(); });
    QDir::setCurrent(testFolder); // Start moves into the window's program folder, which goes away
    ASSERT_EQ(window.window.messages, QStringList{u"Verification completed!"_s});

    // The list split over two files, joined in their order as drops are.
    writeText(path(u"part1.csv"_s), list.mid(0, 4).join(u"\r\n"_s) + u"\r\n"_s);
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
        EXPECT_FALSE(expected.isEmpty());
        EXPECT_EQ(sortedLines(QDir(out).filePath(file)), expected);
    }
    // unknown... and flaky5 stay unknown through the three passes; flaky1 is valid in the second.
    EXPECT_EQ(sortedLines(QDir(out).filePath(u"unknownResults.csv"_s)),
              QStringList({u"cy,unknown.cy@example.com,450,y"_s, u"ed,flaky5.ed@example.com,450,w"_s,
                           u"name,Email,StatusCode,company"_s}));
    EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath(u"Tessaline.ini"_s)));

    const QJsonObject summary = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(summary.value(u"outcome"_s).toString(), u"completed"_s);
    EXPECT_EQ(summary.value(u"addresses"_s).toInt(), 6);
    EXPECT_EQ(summary.value(u"valid"_s).toInt(), window.form->run().FNValid);
    EXPECT_EQ(summary.value(u"invalid"_s).toInt(), window.form->run().FNInvalid);
    EXPECT_EQ(summary.value(u"unknown"_s).toInt(), window.form->run().FNUnknown);
    EXPECT_EQ(summary.value(u"passes"_s).toInt(), 3);
}

// A settings file of the window program, written by its own code, with the key stored protected.
class SettingsFile : public VerifyCli {
protected:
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
        ASSERT_FALSE(readText(settings).contains(key)) << "the key must be stored protected";
        writeText(path(u"list.csv"_s), u"valid.one@example.com\ninvalid.two@example.com\n"_s);
    }
    void TearDown() override { SetKeyFileDirectoryForTests(QString()); }

    // The per-user key file the child finds is the one the settings were written with.
    QMap<QString, QString> sameUser() const { return {{u"XDG_CONFIG_HOME"_s, configHome.path()}}; }

    const QString key = u"nightly-key-42"_s;
    ServiceFixture service{{u"--keys"_s, u"nightly-key-42:700"_s}};
    QTemporaryDir configHome;
    QString settings;
};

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
    EXPECT_EQ(quota.out, u"Remaining quota for API Key is 698\n"_s);
    EXPECT_FALSE(QFileInfo::exists(QDir(out).filePath(u"Tessaline.ini"_s)));
}

TEST_F(SettingsFile, CommandLineWinsOverTheFile) {
    // The file says one pass; the command line asks for a URL where nothing listens.
    const CliRun run = RunCli({u"--settings"_s, settings, u"--url"_s, refusingUrl(), u"--out"_s, makeFolder(u"o"_s),
                               u"--passes"_s, u"2"_s, u"--json"_s, path(u"list.csv"_s)},
                              sameUser());
    EXPECT_EQ(run.status, 3) << run.err.toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(summary.value(u"passes"_s).toInt(), 2);
    EXPECT_EQ(summary.value(u"failedRequests"_s).toInt(), 4);
}

TEST_F(SettingsFile, AnotherUsersKeyFileTurnsNoKeyBack) {
    QTemporaryDir otherUser;
    const CliRun run =
        RunCli({u"--settings"_s, settings, u"--out"_s, makeFolder(u"o"_s), u"--check-key"_s, path(u"list.csv"_s)},
               {{u"XDG_CONFIG_HOME"_s, otherUser.path()}});
    EXPECT_EQ(run.status, 3);
    EXPECT_TRUE(run.err.contains(u"An invalid API key has been set! Please recheck!"_s)) << run.err.toStdString();
}

// An answer that only looks like the client's failure text is still an answer: the requests
// succeeded, so the service did not fail the run.
TEST_F(VerifyCli, AnAnswerThatReadsLikeAFailureIsNoFailedRequest) {
    const AnswerServer service([](const QByteArray&) { return QByteArray("Error - maintenance"); });
    writeText(path(u"list.txt"_s), u"a@example.com\r\nb@example.com\r\n"_s);
    const CliRun run = RunCli({u"--url"_s, service.baseUrl(), u"--passes"_s, u"1"_s, u"--out"_s, makeFolder(u"o"_s),
                               u"--json"_s, path(u"list.txt"_s)},
                              {{u"RAVELMONT_API_KEY"_s, u"k"_s}});
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    const QJsonObject summary = QJsonDocument::fromJson(run.out.toUtf8()).object();
    EXPECT_EQ(summary.value(u"failedRequests"_s).toInt(), 0);
    EXPECT_EQ(summary.value(u"unknown"_s).toInt(), 2);
}

TEST_F(VerifyCli, KeyFromTheEnvironmentOrAKeyFileIsNeverShown) {
    const QString key = u"Zq7-secret-key-91"_s;
    ServiceFixture service({u"--keys"_s, key + u":50"_s, u"--latency-ms"_s, u"200"_s});
    QStringList list;
    for (int i = 0; i < 6; ++i)
        list << u"valid.%1@example.com"_s.arg(i);
    list << u"status500.x@example.com"_s; // a failure: its log lines name what failed
    writeText(path(u"list.csv"_s), list.join(u'\n'));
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
        for (int waited = 0; !commandLine.contains("--check-key") && waited < 5000; waited += 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            commandLine = process.commandLineSeenByOthers();
        }
        const int status = process.wait();
        ASSERT_TRUE(commandLine.contains("--check-key")) << commandLine.toStdString();
        EXPECT_FALSE(commandLine.contains(key.toUtf8())) << commandLine.toStdString();
        EXPECT_EQ(status, 0) << process.err().toStdString();
        EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)).size(), 6);
        EXPECT_TRUE(readText(log).contains(u"HTTP status code: 500"_s)) << readText(log).toStdString();
        for (const QString& text : {process.out(), process.err(), readText(log)})
            EXPECT_FALSE(text.contains(key)) << text.toStdString();
    }
}

TEST_F(VerifyCli, CtrlCRecordsEveryRequestThatWasSent) {
    struct Case {
        const char* name;
        int signal;
        int stopSignals;
    };
    for (const Case c : {Case{"stop", SIGINT, 1}, Case{"SIGTERM", SIGTERM, 1}, Case{"second Ctrl+C", SIGINT, 2}}) {
        SCOPED_TRACE(c.name);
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
        for (int waited = 0; requestedAddresses(service).size() < 8 && waited < 30000; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < c.stopSignals; ++i) {
            process.signal(c.signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(process.wait(), 1) << process.err().toStdString();
        // Requests that were under way reach the service log a moment after the program ended.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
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
            EXPECT_EQ(recorded, requested);
        } else {
            // At once: the answers still on their way are not waited for, and nothing else is written.
            EXPECT_FALSE(recorded.isEmpty());
            EXPECT_TRUE(QSet<QString>(recorded.begin(), recorded.end())
                            .subtract(QSet<QString>(requested.begin(), requested.end()))
                            .isEmpty());
        }
    }
}

TEST_F(VerifyCli, ProgressLineOnATerminal) {
    ServiceFixture service({u"--latency-ms"_s, u"150"_s});
    QStringList list;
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
        CliProcess process(arguments, {{u"RAVELMONT_API_KEY"_s, u"k"_s}}, true);
        EXPECT_EQ(process.wait(), 0);
        const QString terminal = process.err();
        if (quiet) {
            EXPECT_TRUE(terminal.isEmpty()) << terminal.toStdString();
            continue;
        }
        // Redrawn in place, and wiped before the summary.
        EXPECT_TRUE(terminal.contains(u"\rpass 1: "_s)) << terminal.toStdString();
        EXPECT_TRUE(terminal.contains(u"/12 addresses, "_s)) << terminal.toStdString();
        EXPECT_TRUE(terminal.contains(u"\r\x1b[Kravelmont-verify: "_s)) << terminal.toStdString();
        EXPECT_TRUE(terminal.contains(u": 8 valid, 4 invalid, 0 unknown of 12 addresses, 1 pass"_s))
            << terminal.toStdString();
    }
}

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

    struct Case {
        const char* name;
        QStringList arguments;
        int status;
        QString message;
    };
    const Case cases[] = {
        {"no list", {u"--url"_s, url}, 2, u"no address list given"_s},
        {"unknown option", {u"--speed"_s, u"3"_s, list}, 2, u"Unknown option 'speed'"_s},
        {"key as an argument", {u"--key=abc123"_s, list}, 2, u"never taken from the command line"_s},
        {"threads not a number", {u"--threads"_s, u"ten"_s, list}, 2, u"'ten' is not a whole number"_s},
        {"threads 0", {u"--threads"_s, u"0"_s, list}, 2, u"outside 1 to 4096"_s},
        {"threads 4097", {u"--threads"_s, u"4097"_s, list}, 2, u"outside 1 to 4096"_s},
        {"passes 11", {u"--passes"_s, u"11"_s, list}, 2, u"outside 0 to 10"_s},
        {"attempts 0", {u"--attempts"_s, u"0"_s, list}, 2, u"outside 1 to 4096"_s},
        {"read time-out -1", {u"--read-timeout"_s, u"-1"_s, list}, 2, u"outside 0 to 2147483"_s},
        {"option without value", {list, u"--url"_s}, 2, u"Missing value after '--url'"_s},
        {"missing list", {u"--url"_s, url, missing}, 4, missing},
        {"list is a folder", {u"--url"_s, url, path(u"folder"_s)}, 4, path(u"folder"_s)},
        {"missing settings", {u"--settings"_s, missing, list}, 4, u"cannot read the settings file"_s},
        {"missing key file", {u"--key-file"_s, missing, u"--url"_s, url, list}, 4, u"cannot read the key file"_s},
        {"log in a missing folder", {u"--log"_s, missing, u"--url"_s, url, list}, 4, u"cannot write the log"_s},
        {"missing result folder", {u"--url"_s, url, u"--out"_s, missing, list}, 4, u"does not exist"_s},
        {"result folder is a file", {u"--url"_s, url, u"--out"_s, path(u"a-file"_s), list}, 4, u"not a folder"_s},
        {"result file blocked", {u"--url"_s, url, u"--out"_s, blockedOut, list}, 4, u"could not be written"_s},
        {"no URL", {list}, 3, u"no service URL"_s},
        {"refused connection", {u"--url"_s, refusingUrl(), u"--out"_s, emptyOut, list}, 3, u"every request failed"_s},
        {"empty list",
         {u"--url"_s, url, u"--out"_s, emptyOut, path(u"empty.csv"_s)},
         0,
         u"the address list is empty"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = RunCli(c.arguments, {{u"RAVELMONT_API_KEY"_s, u"k"_s}});
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains(u"abc123"_s));
    }
    // The empty list touched no file; the refused run wrote its unknown results only.
    EXPECT_FALSE(QFileInfo::exists(QDir(emptyOut).filePath(u"validResults.csv"_s)));
}

} // namespace
