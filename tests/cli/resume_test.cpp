// ravelmont-verify --resume as a process against the demo service, over lists whose lines a reading
// of the result files would get wrong: names around the address, semicolon lists, equal lines,
// line ends of another system, requests that got no answer, a list that changed since.

#include "CliProcess.h"
#include "CliTestHelpers.h"
#include "QtPrinters.h"
#include "ServiceFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

using namespace cli_test;

class Resume : public CliFolderTest {
protected:
    QString out() { return makeFolder(u"out"_s); }
    QString file(const QString& name) { return QDir(out()).filePath(name); }
    QStringList lines(const QString& name) { return readText(file(name)).split(u"\r\n"_s, Qt::SkipEmptyParts); }
    int linesWith(const QString& name, const QString& text) { return int(lines(name).filter(text).size()); }
    QStringList run(const ServiceFixture& service, const QStringList& more) const {
        return QStringList{u"--url"_s, service.baseUrl(), u"--out"_s, makeFolder(u"out"_s), u"--json"_s} + more +
               QStringList{path(u"list.csv"_s)};
    }
    // Starts the program and kills it once the result of the address is on its standard output.
    void killOnceRecorded(const ServiceFixture& service, const QStringList& more, const QString& address, int signal) {
        CliProcess process(run(service, more + QStringList{u"--json-lines"_s}), someKey);
        ASSERT_TRUE(waitFor([&] { return process.out().contains(address); })) << process.err().toStdString();
        process.signal(signal);
        process.wait();
    }
};

// Each line form keeps its own result line apart from the list line: every resume finds all of
// them answered.
TEST_F(Resume, EveryLineFormIsAnsweredOnce) {
    const QStringList forms{
        u"Person %1 <validnm%1@ex.com>"_s, u"validx%1@ex.com extra"_s, u"(valida%1@ex.com)"_s,
        u"\"validq%1@ex.com\""_s,          u"a;valids%1@ex.com;b"_s,   u"Ab,\"validc%1@ex.com\",c"_s,
        u"<validb%1@ex.com> x"_s};
    QStringList list;
    for (int i = 0; i < 21; ++i)
        list << forms.at(i % forms.size()).arg(i);
    writeText(path(u"list.csv"_s), list.join(u'\n'));
    ServiceFixture service;
    for (const QStringList& more : {QStringList{}, QStringList{u"--resume"_s}, QStringList{u"--resume"_s}}) {
        const CliRun r = RunCli(run(service, QStringList{u"--passes"_s, u"1"_s} + more), someKey);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(lastJsonLine(r.out).value(u"linesSkipped"_s).toInt(), more.isEmpty() ? 0 : list.size());
    }
    EXPECT_EQ(requestedAddresses(service).size(), list.size()) << "each address asked once";
    EXPECT_EQ(lines(u"validResults.csv"_s).size(), list.size());
    EXPECT_EQ(lines(u"allResults.csv"_s).size(), list.size());
}

// A folder that does not exist yet, or holds nothing, has nothing to resume: the run starts
// fresh, makes the folder and asks every line, and says nothing of a reading.
TEST_F(Resume, AMissingOrEmptyFolderStartsAFreshRun) {
    writeText(path(u"list.csv"_s), u"valid1@ex.com\nunknownq1@ex.com\n"_s);
    ServiceFixture service;
    for (const QString& folder : {path(u"missing/out"_s), makeFolder(u"empty"_s)}) {
        const CliRun r = RunCli({u"--url"_s, service.baseUrl(), u"--out"_s, folder, u"--passes"_s, u"1"_s,
                                 u"--resume"_s, path(u"list.csv"_s)},
                                someKey);
        ASSERT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(u"had no journal"_s)) << r.err.toStdString();
        EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(u"validResults.csv"_s)));
    }
    EXPECT_EQ(requestCounts(service).value(u"valid1@ex.com"_s), 2) << "once a folder";
}

// The records a killed program left while it read an older folder's result files go with the next
// run that holds the folder.
TEST_F(Resume, RecordsLeftByAKilledReadingGoWithTheNextRun) {
    writeText(path(u"list.csv"_s), u"valid1@ex.com\n"_s);
    const QString left = file(u".Tessaline.journal.start-Ab12Cd"_s);
    writeText(left, u"r 0 0000000000000000 0 0 v valid1@ex.com,250\n"_s);
    ServiceFixture service;
    const CliRun r = RunCli(run(service, {u"--passes"_s, u"1"_s, u"--resume"_s}), someKey);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_EQ(requestCounts(service).value(u"valid1@ex.com"_s), 1) << "a left file decides nothing";
}

// Three equal lines that stay unknown, a stop before the third is reached: after --resume each of
// them has had its own two passes, and each has its line in allResults.csv.
TEST_F(Resume, EqualLinesEachHaveTheirOwnPasses) {
    writeText(path(u"list.csv"_s), u"unknownq2@ex.com\nunknownq2@ex.com\nvalid1@ex.com\nvalid2@ex.com\n"
                                   u"valid3@ex.com\nunknownq2@ex.com\n"_s);
    ServiceFixture service;
    const QStringList options{u"--passes"_s, u"2"_s, u"--rate"_s, u"1"_s};
    {
        CliProcess first(run(service, options), someKey);
        ASSERT_TRUE(waitFor([&] { return requestedAddresses(service).size() >= 2; }));
        first.signal(SIGTERM);
        EXPECT_EQ(first.wait(), 1);
    }
    const CliRun resumed = RunCli(run(service, options + QStringList{u"--resume"_s}), someKey);
    EXPECT_EQ(resumed.status, 0) << resumed.err.toStdString();
    EXPECT_EQ(lastJsonLine(resumed.out).value(u"linesNeverAsked"_s).toInt(), 0);
    EXPECT_EQ(requestCounts(service).value(u"unknownq2@ex.com"_s), 6) << "two passes for each of three lines";
    EXPECT_EQ(linesWith(u"allResults.csv"_s, u"unknownq2@ex.com"_s), 3);
    EXPECT_EQ(linesWith(u"unknownResults.csv"_s, u"unknownq2@ex.com"_s), 3);
}

// Two kills, each after the unknown answer was recorded: the line has used its two passes, is not
// asked a third time, and ends in allResults.csv; also when the result files were emptied
// meanwhile.
TEST_F(Resume, AKilledResumeKeepsThePassesItUsed) {
    for (const bool emptied : {false, true}) {
        SCOPED_TRACE(emptied ? "result files emptied" : "result files kept");
        QDir(out()).removeRecursively();
        writeText(path(u"list.csv"_s), u"unknowna4@ex.com\nvalid1@ex.com\nvalid2@ex.com\nvalid3@ex.com\n"_s);
        ServiceFixture service;
        const QStringList options{u"--passes"_s, u"2"_s, u"--rate"_s, u"1"_s};
        killOnceRecorded(service, options, u"unknowna4@ex.com"_s, SIGKILL);
        killOnceRecorded(service, options + QStringList{u"--resume"_s}, u"unknowna4@ex.com"_s, SIGKILL);
        if (emptied)
            for (const QString& name : resultFiles)
                writeText(file(name), QString());
        const CliRun last = RunCli(run(service, options + QStringList{u"--resume"_s}), someKey);
        EXPECT_EQ(last.status, 0) << last.err.toStdString();
        EXPECT_EQ(requestCounts(service).value(u"unknowna4@ex.com"_s), 2);
        EXPECT_EQ(linesWith(u"allResults.csv"_s, u"unknowna4@ex.com,450"_s), 1);
        EXPECT_EQ(linesWith(u"unknownResults.csv"_s, u"unknowna4@ex.com,450"_s), 1);
        EXPECT_EQ(lines(u"validResults.csv"_s).size(), 3);
    }
}

// A completed run's files given CR line ends (by an editor of another system): --resume cuts
// nothing and asks nothing again, with the journal and, in a folder without it, from the files.
TEST_F(Resume, FilesWithCarriageReturnLineEndsAreReadWhole) {
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "with the journal" : "from the result files");
        QDir(out()).removeRecursively();
        writeText(path(u"list.csv"_s),
                  u"Name,Email,Note\nA,valid1@ex.com,x\nB,invalid2@ex.com,y\nC,unknown3@ex.com,z\n"_s);
        ServiceFixture service;
        ASSERT_EQ(RunCli(run(service, {u"--passes"_s, u"1"_s}), someKey).status, 0);
        for (const QString& name : resultFiles)
            writeText(file(name), readText(file(name)).replace(u"\r\n"_s, u"\r"_s));
        if (!journal) {
            QFile::remove(file(u".Tessaline.journal"_s));
            ASSERT_FALSE(QFile::exists(file(u".Tessaline.journal"_s)));
        }
        const qsizetype asked = requestedAddresses(service).size();
        const CliRun resumed = RunCli(run(service, {u"--passes"_s, u"1"_s, u"--resume"_s}), someKey);
        EXPECT_EQ(resumed.status, 0) << resumed.err.toStdString();
        EXPECT_EQ(requestedAddresses(service).size(), asked) << "nothing asked again";
        EXPECT_FALSE(resumed.err.contains(u"Removed"_s)) << resumed.err.toStdString();
        EXPECT_EQ(lines(u"validResults.csv"_s),
                  QStringList({u"name,Email,StatusCode,note"_s, u"a,valid1@ex.com,250,x"_s}));
        EXPECT_EQ(lines(u"invalidResults.csv"_s),
                  QStringList({u"name,Email,StatusCode,note"_s, u"b,invalid2@ex.com,550,y"_s}));
        EXPECT_EQ(lines(u"unknownResults.csv"_s),
                  QStringList({u"name,Email,StatusCode,note"_s, u"c,unknown3@ex.com,450,z"_s}));
        EXPECT_EQ(lines(u"allResults.csv"_s).size(), 4);
        EXPECT_TRUE(QFile::exists(file(u".Tessaline.journal"_s)));
        EXPECT_EQ(QDir(out()).entryList({u".Tessaline.journal.*"_s}, QDir::Files | QDir::Hidden), QStringList())
            << "the records read from the files are in the journal";
    }
}

// Requests that timed out got no answer and used no pass, also once the list has changed: the
// next --resume asks them again.
TEST_F(Resume, TimedOutRequestsAreAskedAgainAfterTheListChanged) {
    QStringList list = numberedAddresses(u"valid%1@ex.com"_s, 5) + numberedAddresses(u"stall%1@ex.com"_s, 10);
    writeText(path(u"list.csv"_s), list.join(u'\n'));
    ServiceFixture service({u"--stall-ms"_s, u"3000"_s});
    const QStringList options{u"--passes"_s,  u"2"_s,  u"--read-timeout"_s, u"1"_s,
                              u"--threads"_s, u"20"_s, u"--resume"_s};
    const CliRun first = RunCli(run(service, options), someKey);
    EXPECT_EQ(first.status, 3) << first.err.toStdString();
    writeText(path(u"list.csv"_s), (list + QStringList{u"valid5@ex.com"_s}).join(u'\n'));
    const QHash<QString, int> before = requestCounts(service);
    const CliRun second = RunCli(run(service, options), someKey);
    EXPECT_EQ(second.status, 3) << second.err.toStdString();
    EXPECT_EQ(lastJsonLine(second.out).value(u"unanswered"_s).toInt(), 10);
    const QHash<QString, int> after = requestCounts(service);
    for (int i = 0; i < 10; ++i)
        EXPECT_GT(after.value(u"stall%1@ex.com"_s.arg(i)), before.value(u"stall%1@ex.com"_s.arg(i))) << i;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(after.value(u"valid%1@ex.com"_s.arg(i)), 1) << i;
    EXPECT_EQ(after.value(u"valid5@ex.com"_s), 1);
}

// The end of a result file of a folder without a journal: a line cut off after the last line end,
// whatever the line ends, is removed and its line asked again; a file with no line end at all is
// one whole line, kept and named in the log.
TEST_F(Resume, AnUnfinishedLastLineIsFoundWhateverTheLineEnds) {
    struct Case {
        const char* name;
        QString validResults;
        QStringList asked; // by --resume
        QString note;
    };
    const Case cases[] = {
        {"CR",
         u"a,valid1@ex.com,250,x\rb,valid2@ex.com,2"_s,
         {u"valid2@ex.com"_s},
         u"Removed an unfinished last line (17 bytes)"_s},
        {"LF",
         u"a,valid1@ex.com,250,x\nb,valid2@ex.com,2"_s,
         {u"valid2@ex.com"_s},
         u"Removed an unfinished last line (17 bytes)"_s},
        {"CR LF",
         u"a,valid1@ex.com,250,x\r\nb,valid2@ex.com,2"_s,
         {u"valid2@ex.com"_s},
         u"Removed an unfinished last line (17 bytes)"_s},
        {"no line end",
         u"a,valid1@ex.com,250,x"_s,
         {u"valid2@ex.com"_s},
         u"has no line end: it is kept whole as one line"_s},
    };
    writeText(path(u"list.csv"_s), u"A,valid1@ex.com,x\nB,valid2@ex.com,y\n"_s);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(out()).removeRecursively();
        writeText(file(u"validResults.csv"_s), c.validResults);
        ServiceFixture service;
        const CliRun r =
            RunCli(run(service, {u"--passes"_s, u"1"_s, u"--resume"_s, u"--log"_s, path(u"run.log"_s)}), someKey);
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(requestedAddresses(service), c.asked);
        EXPECT_TRUE(readText(path(u"run.log"_s)).contains(c.note)) << readText(path(u"run.log"_s)).toStdString();
        EXPECT_EQ(lines(u"validResults.csv"_s), QStringList({u"a,valid1@ex.com,250,x"_s, u"b,valid2@ex.com,250,y"_s}));
    }
}

} // namespace
