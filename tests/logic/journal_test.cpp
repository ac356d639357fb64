// The journal: what a run records survives a kill of the writer, a torn last record counts for
// nothing, result lines come back byte for byte, and equal lines are found again by occurrence
// after the list changed.
#include "Journal.h"
#include "LineIdentity.h"
#include "LineKeys.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

class JournalTest : public ::testing::Test {
protected:
    QString journalPath() const { return QDir(dir.path()).filePath(Journal::FileName); }
    void appendRaw(const QByteArray& bytes) const {
        QFile file(journalPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // The records read back, each as "line outcome result line".
    QStringList readBack(bool* completed = nullptr) const {
        QStringList records;
        QString error;
        const std::optional<Journal::Contents> contents = Journal::read(
            dir.path(),
            [&](const JournalRecord& r) {
                records << u"%1 %2 %3"_s.arg(r.listLine)
                               .arg(QLatin1Char(char(r.outcome)))
                               .arg(QString::fromUtf8(Journal::ResultLine(r.resultLine)));
            },
            &error);
        EXPECT_TRUE(contents) << error.toStdString();
        if (completed && contents)
            *completed = contents->completed;
        return records;
    }
    bool append(Journal& journal, qint64 line, Outcome outcome, const QString& resultLine) const {
        const QByteArray stored = Journal::StoredLine(resultLine);
        return journal.append({line, LineIdentity(list.at(line)), 0, 1, outcome, stored}, nullptr);
    }
    Journal::Head head() const { return {Journal::ListDigest(list), list.size(), 2}; }

    QTemporaryDir dir;
    const QStringList list{u"Name,Email"_s, u"Ada,Ada@Example.com"_s, u"Bob,bob@example.com"_s,
                           u"Ada,Ada@Example.com"_s};
};

// A writer killed after its records: each of them is read back, and the run is not completed.
TEST_F(JournalTest, RecordsSurviveAKillOfTheWriter) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Journal journal;
        const bool written = journal.create(dir.path(), head(), QString(), nullptr) &&
                             append(journal, 1, Outcome::Unknown, u"ada,ada@example.com,450\r\n"_s) &&
                             append(journal, 2, Outcome::Valid, u"bob,bob@example.com,250\r\n"_s);
        if (written)
            ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not write its records";
    bool completed = true;
    EXPECT_EQ(readBack(&completed),
              QStringList({u"1 u ada,ada@example.com,450\r\n"_s, u"2 v bob,bob@example.com,250\r\n"_s}));
    EXPECT_FALSE(completed);
}

// A record cut by a kill is not read, and a run that takes the journal up removes it before its
// own records follow.
TEST_F(JournalTest, ATornLastRecordCountsForNothing) {
    Journal journal;
    ASSERT_TRUE(journal.create(dir.path(), head(), QString(), nullptr));
    ASSERT_TRUE(append(journal, 2, Outcome::Invalid, u"bob,bob@example.com,550\r\n"_s));
    ASSERT_TRUE(journal.markCompleted(nullptr));
    journal.close();
    appendRaw("r 1 " + QByteArray::number(LineIdentity(list.at(1)), 16) + " 0 1 v ada,ada@exa");
    bool completed = false;
    EXPECT_EQ(readBack(&completed), QStringList({u"2 i bob,bob@example.com,550\r\n"_s}));
    EXPECT_TRUE(completed);

    ASSERT_TRUE(journal.takeUp(dir.path(), head(), nullptr));
    ASSERT_TRUE(append(journal, 3, Outcome::Failed, u"ada,ada@example.com,Error Timeout\r\n"_s));
    EXPECT_EQ(readBack(&completed),
              QStringList({u"2 i bob,bob@example.com,550\r\n"_s, u"3 f ada,ada@example.com,Error Timeout\r\n"_s}));
    EXPECT_FALSE(completed);
}

// Whatever a result line holds comes back as it was written.
TEST_F(JournalTest, ResultLinesComeBackByteForByte) {
    const QStringList lines{u"a\\b,a@x.com,250\r\n"_s, u"odd\rline,a@x.com,250\r\n"_s, u"\\n,a@x.com,\"x\\\"\r\n"_s,
                            u"ünï,a@x.com,450\r\n"_s};
    for (const QString& line : lines)
        EXPECT_EQ(QString::fromUtf8(Journal::ResultLine(Journal::StoredLine(line))), line);
}

// Equal lines are told apart by occurrence, and found again by it in a list that changed around
// them; a line the list no longer holds is found nowhere.
TEST_F(JournalTest, EqualLinesAreFoundByIdentityAndOccurrence) {
    const LineKeys before(list);
    EXPECT_EQ(before.occurrence(1), 0);
    EXPECT_EQ(before.occurrence(3), 1);
    EXPECT_EQ(before.identity(1), before.identity(3));
    LineKeys after({u"new@example.com"_s, u"  ada,ada@example.com"_s, u"Bob,bob@example.com"_s});
    EXPECT_EQ(after.find(before.identity(1), before.occurrence(1)), 1);
    EXPECT_EQ(after.find(before.identity(3), before.occurrence(3)), -1);
    EXPECT_EQ(after.find(before.identity(2), before.occurrence(2)), 2);
    after.append(u"Ada,Ada@Example.com"_s);
    EXPECT_EQ(after.find(before.identity(3), before.occurrence(3)), 3);
}

// A record with a field out of its range is of another form and skipped: it is never taken for a
// record of a line (or of none) with a number the writer never wrote.
TEST_F(JournalTest, RecordsWithFieldsOutOfRangeAreSkipped) {
    Journal journal;
    ASSERT_TRUE(journal.create(dir.path(), head(), QString(), nullptr));
    ASSERT_TRUE(append(journal, 2, Outcome::Valid, u"bob,bob@example.com,250\r\n"_s));
    journal.close();
    const QByteArray identity = QByteArray::number(LineIdentity(list.at(1)), 16);
    const QByteArrayList outOfRange{"-5 " + identity + " 0 1", "18446744073709551615 " + identity + " 0 1",
                                    "1 " + identity + " -1 1", "1 " + identity + " 18446744073709551615 1",
                                    "1 " + identity + " 0 -2", "1 " + identity + " 0 4294967297",
                                    "1 10000000000000000 0 1"};
    for (const QByteArray& fields : outOfRange)
        appendRaw("r " + fields + " v ada,ada@example.com,250\n");
    EXPECT_EQ(readBack(), QStringList{u"2 v bob,bob@example.com,250\r\n"_s});
}

// Anything that is not a journal of ours is refused with a reason, never read as one.
TEST_F(JournalTest, WhatIsNoJournalIsRefused) {
    struct Case {
        const char* name;
        QByteArray bytes; // nothing: no file
        QString error;
    };
    const Case cases[] = {
        {"missing", {}, u"no journal"_s},
        {"another file", "name,Email,StatusCode\r\n", u"it is not a journal of this program"_s},
        {"no run line", "ravelmont-journal 1\nr 1 00000000000000ff 0 1 v a@x.com,250\n",
         u"it is not a journal of this program"_s},
        {"head torn", "ravelmont-journal 1\nrun 00ff", u"it is not a journal of this program"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(journalPath());
        if (!c.bytes.isNull())
            appendRaw(c.bytes);
        QString error;
        EXPECT_FALSE(Journal::read(dir.path(), {}, &error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
