// Every way a run can end, over one list with repeated, blank and malformed lines and all three
// verdicts; after each ending the four result files say how every line ended:
// - validResults.csv and invalidResults.csv: the result line of each line answered so, once;
// - unknownResults.csv: each line whose latest result is unknown, once (with --resume, one line
//   per unknown ask);
// - allResults.csv: every asked line once, with its latest result;
// - a line never asked is in no file, and the log and the summary count it.

#include "AddressRoutines.h"
#include "CliProcess.h"
#include "CliTestHelpers.h"
#include "FormFixture.h"
#include "RequestClient.h"
#include "ServiceFixture.h"
#include "ThreadLimit.h"

#include <QHash>
#include <QJsonObject>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPasses = 3;

// Repeats, a blank line, lines without a well-formed address, and every verdict.
QStringList theList() {
    QStringList list{u"valid.1@example.com"_s,
                     u"valid.1@example.com"_s,
                     u"invalid.2@example.com"_s,
                     u"unknown.3@example.com"_s,
                     u""_s,
                     u"unknown.3@example.com"_s,
                     u"not an address"_s,
                     u"broken@@example..com"_s};
    for (int i = 4; i < 24; ++i)
        list << (i % 5 == 0   ? u"unknown.%1@example.com"_s
                 : i % 4 == 0 ? u"invalid.%1@example.com"_s
                              : u"valid.%1@example.com"_s)
                    .arg(i);
    return list;
}

QString codeOf(const QString& address) {
    return address.startsWith(u"unknown."_s) ? u"450"_s : address.startsWith(u"invalid."_s) ? u"550"_s : u"250"_s;
}

// How a run ended, as the checker needs it.
struct Ending {
    QString folder;
    QString log;     // the status log
    QString summary; // the closing box, or the command line's JSON summary
    bool completed = false;
    bool resumed = false;
    QHash<QString, int> asks; // requests per address, over every run into the folder
};

QHash<QString, int> counted(const QStringList& lines) {
    QHash<QString, int> counts;
    for (const QString& line : lines)
        ++counts[line];
    return counts;
}

// The rules that hold after every ending.
void checkFiles(const Ending& e) {
    const QStringList list = theList();
    QHash<QString, int> linesOf; // list lines per address
    for (const QString& line : list)
        if (line.contains(u"@example.com"_s) && !line.contains(u"@@"_s))
            ++linesOf[line];
    const auto lines = [&](const QString& name) { return FileLines(QDir(e.folder).filePath(name)); };
    const QHash<QString, int> valid = counted(lines(u"validResults.csv"_s));
    const QHash<QString, int> invalid = counted(lines(u"invalidResults.csv"_s));
    const QHash<QString, int> unknown = counted(lines(u"unknownResults.csv"_s));
    const QHash<QString, int> all = counted(lines(u"allResults.csv"_s));
    int askedLines = 0;
    for (auto it = linesOf.cbegin(); it != linesOf.cend(); ++it) {
        const QString& address = it.key();
        SCOPED_TRACE(address.toStdString());
        const QString result = address + u',' + codeOf(address);
        const int inAll = all.value(result);
        EXPECT_LE(inAll, it.value()) << "each line once in allResults.csv";
        askedLines += inAll;
        if (codeOf(address) == u"450"_s) {
            if (e.resumed) {
                EXPECT_GE(unknown.value(result), inAll) << "one line per unknown ask";
                EXPECT_LE(unknown.value(result), e.asks.value(address)) << "one line per unknown ask";
            } else {
                EXPECT_EQ(unknown.value(result), inAll) << "the latest unknown result, once";
            }
            EXPECT_FALSE(valid.contains(result) || invalid.contains(result));
        } else {
            const QHash<QString, int>& own = codeOf(address) == u"250"_s ? valid : invalid;
            EXPECT_EQ(own.value(result), inAll) << "answered lines once in their file and in allResults.csv";
            EXPECT_FALSE(unknown.contains(result));
        }
        // A line asked is recorded, unless the program was killed while its answer was on the way.
        EXPECT_TRUE(e.asks.value(address) == 0 || e.resumed || inAll > 0) << "asked, yet in no file";
    }
    // Nothing else: no line of a file comes from anywhere but the list.
    for (const QHash<QString, int>* file : {&valid, &invalid, &unknown, &all})
        for (auto it = file->cbegin(); it != file->cend(); ++it)
            EXPECT_TRUE(linesOf.contains(it.key().section(u',', 0, 0))) << it.key().toStdString();
    int addressLines = 0;
    for (const int count : linesOf)
        addressLines += count;
    const int neverAsked = addressLines - askedLines;
    EXPECT_TRUE(!e.completed || neverAsked == 0) << "a completed run asks every line";
    const QString counted = neverAsked == 1 ? u"1 line of the list was never asked"_s
                                            : u"%1 lines of the list were never asked"_s.arg(neverAsked);
    EXPECT_EQ(e.log.contains(u"MSG: "_s + counted + u'.'), neverAsked > 0) << "never asked: " << neverAsked;
    // The closing box names the lines never asked; the command line's summary counts them.
    if (e.summary.startsWith(u'{'))
        EXPECT_EQ(cli_test::lastJsonLine(e.summary).value(u"linesNeverAsked"_s).toInt(), neverAsked);
    else
        EXPECT_EQ(e.summary.contains(u"never asked"_s) ? e.summary.contains(counted + u'.') : neverAsked == 0, true)
            << e.summary.toStdString() << "\nnever asked: " << neverAsked;
}

QHash<QString, int> asksOf(const ServiceFixture& service) {
    return cli_test::requestCounts(service);
}

// A folder with a list and the result folder of ravelmont-verify.
struct ListFolder {
    explicit ListFolder(const QStringList& lines) {
        cli_test::writeText(list, lines.join(u'\n'));
        QDir().mkpath(out);
    }
    QTemporaryDir dir;
    const QString list = dir.filePath(u"list.csv"_s);
    const QString out = dir.filePath(u"out"_s);
};

// ---- Runs in the window (on the fake toolkit), ended by the user or an error ----

struct WindowRow {
    const char* name;
    // Called after every turn of the event loop with the window; true once it has ended the run its way.
    std::function<bool(FormFixture&, ThreadLimit&)> end;
    bool completed = false;
};

bool logHas(FormFixture& f, const QString& text) {
    return f.window.copyLines(Ctl::memoStatus).join(u'\n').contains(text);
}

TEST(RunEndings, InTheWindow) {
    InitHttpClient();
    const WindowRow rows[] = {
        {"completed", [](FormFixture&, ThreadLimit&) { return true; }, true},
        {"Stop in pass 1",
         [](FormFixture& f, ThreadLimit&) {
             if (f.window.lineCount(Ctl::memoValid) < 3)
                 return false;
             f.form->btnStopClick();
             return true;
         }},
        {"Stop in a later pass",
         [](FormFixture& f, ThreadLimit&) {
             if (!logHas(f, u"Rescheduling"_s) || f.window.lineCount(Ctl::memoUnknown) < 1)
                 return false;
             f.form->btnStopClick();
             return true;
         }},
        {"Stop between passes",
         [](FormFixture& f, ThreadLimit&) {
             if (!logHas(f, u"Rescheduling"_s))
                 return false;
             f.form->btnStopClick();
             return true;
         }},
        {"an error",
         [](FormFixture& f, ThreadLimit& limit) {
             // Once results are in, the system refuses every further thread.
             return f.window.lineCount(Ctl::memoValid) >= 2 && limit.apply();
         }},
    };
    for (const WindowRow& row : rows) {
        SCOPED_TRACE(row.name);
        ServiceFixture service({u"--latency-ms"_s, u"20"_s});
        FormFixture f;
        f.create();
        f.useService(service.baseUrl(), u"k"_s);
        f.setParameters(kPasses, 1, 5, 1);
        f.window.setLines(Ctl::memoAddrList, theList());
        bool ended = false;
        {
            ThreadLimit limit;
            f.window.afterTurn = [&] {
                if (!ended)
                    ended = row.end(f, limit);
            };
            f.startAndWait();
        }
        if (!ended && std::string(row.name) == "an error")
            GTEST_SKIP() << "no task-count control group to refuse a thread here";
        ASSERT_TRUE(ended);
        Ending e;
        e.folder = f.dir.path();
        e.log = f.window.copyLines(Ctl::memoStatus).join(u'\n');
        e.summary = (f.window.messages + f.window.errors).join(u'\n');
        e.completed = row.completed;
        e.asks = asksOf(service);
        checkFiles(e);
        if (row.completed)
            continue;

        SCOPED_TRACE("then Continue");
        f.window.afterTurn = {};
        f.window.questionAnswer = 0; // Continue
        f.window.setLines(Ctl::memoAddrList, theList());
        f.startAndWait();
        ASSERT_EQ(f.window.questions.size(), 1) << "no question to continue";
        e.log = f.window.copyLines(Ctl::memoStatus).join(u'\n').section(u"Here we GO"_s, -1);
        e.summary = f.window.messages.last();
        e.completed = true;
        e.resumed = true;
        e.asks = asksOf(service);
        checkFiles(e);
        // No line was asked more often than its passes.
        for (const QString& line : theList())
            if (const QString address = WellFormedAddress(line); !address.isEmpty())
                EXPECT_LE(e.asks.value(address), theList().count(line) * (codeOf(address) == u"450"_s ? kPasses : 1))
                    << address.toStdString();
    }
}

// ---- ravelmont-verify interrupted, then resumed ----

TEST(RunEndings, OnTheCommandLineInterruptedThenResumed) {
    for (const int signal : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal == SIGINT ? "Ctrl+C" : "kill -9");
        const ListFolder folder(theList());
        const QString &list = folder.list, &out = folder.out;
        ServiceFixture service({u"--latency-ms"_s, u"20"_s});
        const QString log = folder.dir.filePath(u"run.log"_s);
        const QStringList arguments{u"--url"_s,     service.baseUrl(),
                                    u"--passes"_s,  QString::number(kPasses),
                                    u"--threads"_s, u"1"_s,
                                    u"--out"_s,     out,
                                    u"--log"_s,     log,
                                    u"--json"_s,    list};
        {
            CliProcess first(arguments, cli_test::someKey);
            ASSERT_TRUE(cli_test::waitFor([&] { return cli_test::requestedAddresses(service).size() >= 5; }));
            first.signal(signal);
            first.wait();
            if (signal == SIGINT) {
                SCOPED_TRACE("after Ctrl+C");
                checkFiles({out, cli_test::readText(log), first.out(), false, false, asksOf(service)});
            }
        }
        const CliRun resumed = RunCli(arguments + QStringList{u"--resume"_s}, cli_test::someKey);
        ASSERT_EQ(resumed.status, 0) << resumed.err.toStdString();
        SCOPED_TRACE("after --resume");
        // The log of the resumed run only: the file holds both.
        const QString resumedLog = cli_test::readText(log).section(u"Here we GO"_s, -1);
        checkFiles({out, resumedLog, resumed.out, true, true, asksOf(service)});
    }
}

// ---- Every ending, then --resume, ended once more, then --resume to the end ----

namespace resumed {

constexpr int kResumePasses = 2;

// Equal lines, "Name <address>" and semicolon lines, and every verdict, a failure among them.
QStringList theList() {
    QStringList list{u"Ada <valid.1@ex.com>"_s, u"Ada <valid.1@ex.com>"_s, u"x;unknown.2@ex.com;y"_s,
                     u"x;unknown.2@ex.com;y"_s, u"status500.3@ex.com"_s,   u"Bo <invalid.4@ex.com>"_s};
    for (int i = 5; i < 30; ++i)
        list << (i % 6 == 0   ? u"Cy <unknown.%1@ex.com>"_s
                 : i % 6 == 1 ? u"a;invalid.%1@ex.com;b"_s
                 : i % 9 == 2 ? u"status500.%1@ex.com"_s
                              : u"N%1 <valid.%1@ex.com>"_s)
                    .arg(i);
    return list;
}

QString addressOf(const QString& line) {
    static const QRegularExpression address(u"[a-z0-9.]+@ex\\.com"_s);
    return address.match(line.toLower()).captured();
}

// The list line (trimmed, lower-cased) a result line was made from.
QString listLineOf(const QString& resultLine) {
    const QString address = addressOf(resultLine);
    for (const QString& line : theList()) {
        const QString text = line.toLower();
        const qsizetype end = text.indexOf(address) + address.size();
        if (addressOf(text) == address && resultLine.startsWith(text.left(end) + u',') &&
            resultLine.endsWith(text.mid(end)))
            return text;
    }
    return QString();
}

// The rules that hold after every ending; finished: the run got to its end; killed: it had no end,
// and a resumed run's files then hold what it appended to the earlier ones.
void checkFiles(const QString& folder, const QHash<QString, int>& asks, int runs, int kills, bool finished,
                bool killed) {
    QHash<QString, int> copies;  // per list line
    QHash<QString, int> linesOf; // per address
    for (const QString& line : theList()) {
        ++copies[line.toLower()];
        ++linesOf[addressOf(line)];
    }
    QHash<QString, QHash<QString, int>> in; // per file, per list line
    for (const QString& name : cli_test::resultFiles)
        for (const QString& line : FileLines(QDir(folder).filePath(name))) {
            const QString listLine = listLineOf(line);
            EXPECT_FALSE(listLine.isEmpty()) << name.toStdString() << ": " << line.toStdString();
            ++in[name][listLine];
        }
    for (auto it = copies.cbegin(); it != copies.cend(); ++it) {
        const QString& line = it.key();
        SCOPED_TRACE(line.toStdString());
        const int all = in[u"allResults.csv"_s].value(line);
        EXPECT_LE(all, it.value()) << "each line once in allResults.csv";
        EXPECT_TRUE(!finished || all == it.value()) << "every line ends with its result";
        const QString address = addressOf(line);
        const bool answered = address.startsWith(u"valid"_s) || address.startsWith(u"invalid"_s);
        const QString own = address.startsWith(u"valid"_s)     ? u"validResults.csv"_s
                            : address.startsWith(u"invalid"_s) ? u"invalidResults.csv"_s
                                                               : u"unknownResults.csv"_s;
        if (!killed || answered)
            EXPECT_EQ(in[own].value(line), all) << "once in its own file, as in allResults.csv";
        for (const QString& name : cli_test::resultFiles)
            if (name != own && name != u"allResults.csv"_s)
                EXPECT_EQ(in[name].value(line), 0) << name.toStdString();
        // A request under way at a kill may be asked again: at most one a kill, with one thread.
        const int passes = answered ? 1 : kResumePasses * (address.startsWith(u"status500"_s) ? runs : 1);
        EXPECT_LE(asks.value(address), passes * linesOf.value(address) + kills) << address.toStdString();
    }
}

enum class Ending { None, CtrlC, TwoCtrlC, Term, Kill };

const char* nameOf(Ending e) {
    switch (e) {
    case Ending::None:
        return "to its end";
    case Ending::CtrlC:
        return "Ctrl+C";
    case Ending::TwoCtrlC:
        return "two Ctrl+C";
    case Ending::Term:
        return "SIGTERM";
    case Ending::Kill:
        return "kill -9";
    }
    return "";
}

// Runs the program and ends it so once the service has had three more requests.
CliRun runAndEnd(const QStringList& arguments, Ending ending, const ServiceFixture& service) {
    CliProcess process(arguments, cli_test::someKey);
    if (ending != Ending::None) {
        const qsizetype before = cli_test::requestedAddresses(service).size();
        EXPECT_TRUE(cli_test::waitFor([&] { return cli_test::requestedAddresses(service).size() >= before + 3; }));
        process.signal(ending == Ending::Kill ? SIGKILL : ending == Ending::Term ? SIGTERM : SIGINT);
        if (ending == Ending::TwoCtrlC)
            process.signal(SIGINT);
    }
    const int status = process.wait();
    return {status, process.out(), process.err()};
}

TEST(RunEndings, EachEndingThenAResumeEndedAgainThenAResumeToTheEnd) {
    const std::pair<Ending, Ending> rows[] = {
        {Ending::CtrlC, Ending::None},    {Ending::Kill, Ending::None},  {Ending::TwoCtrlC, Ending::Kill},
        {Ending::Term, Ending::TwoCtrlC}, {Ending::Kill, Ending::CtrlC}, {Ending::None, Ending::Kill},
    };
    for (const auto& [first, second] : rows) {
        SCOPED_TRACE(std::string(nameOf(first)) + ", then --resume ended by " + nameOf(second));
        const ListFolder folder(theList());
        const QString &list = folder.list, &out = folder.out;
        ServiceFixture service({u"--latency-ms"_s, u"20"_s});
        const QStringList arguments{u"--url"_s,     service.baseUrl(),
                                    u"--passes"_s,  QString::number(kResumePasses),
                                    u"--threads"_s, u"1"_s,
                                    u"--out"_s,     out,
                                    u"--json"_s,    list};
        int runs = 0;
        int kills = 0;
        for (const auto& [ending, resume] :
             {std::pair(first, false), std::pair(second, true), std::pair(Ending::None, true)}) {
            SCOPED_TRACE(std::string("run ") + std::to_string(runs + 1));
            const CliRun run =
                runAndEnd(arguments + (resume ? QStringList{u"--resume"_s} : QStringList{}), ending, service);
            ++runs;
            kills += ending == Ending::Kill ? 1 : 0;
            const bool finished = ending == Ending::None;
            if (finished) {
                EXPECT_EQ(run.status, 3) << "the failing lines got no answer: " << run.err.toStdString();
                EXPECT_EQ(cli_test::lastJsonLine(run.out).value(u"linesNeverAsked"_s).toInt(), 0);
            }
            checkFiles(out, asksOf(service), runs, kills, finished, ending == Ending::Kill && resume);
        }
    }
}

// The window over the same list: Stop in the first pass, Continue stopped again, Continue to the
// end; the folder keeps to the rules after each.
TEST(RunEndings, InTheWindowStoppedThenContinueStoppedThenContinue) {
    InitHttpClient();
    ServiceFixture service({u"--latency-ms"_s, u"20"_s});
    FormFixture f;
    f.create();
    f.useService(service.baseUrl(), u"k"_s);
    f.setParameters(kResumePasses, 1, 5, 1);
    f.window.questionAnswer = 0; // Continue
    int runs = 0;
    for (const bool stop : {true, true, false}) {
        SCOPED_TRACE(std::string("run ") + std::to_string(runs + 1));
        f.window.setLines(Ctl::memoAddrList, theList());
        const qsizetype before = cli_test::requestedAddresses(service).size();
        bool stopped = false;
        f.window.afterTurn = [&] {
            if (stop && !stopped && cli_test::requestedAddresses(service).size() >= before + 3) {
                stopped = true;
                f.form->btnStopClick();
            }
        };
        f.startAndWait();
        ++runs;
        EXPECT_EQ(f.window.questions.size(), runs - 1) << "Continue is offered after each stop";
        checkFiles(f.dir.path(), asksOf(service), runs, 0, !stop, false);
    }
}

} // namespace resumed

} // namespace
