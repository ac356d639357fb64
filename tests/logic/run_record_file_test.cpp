// The run record: what a run leaves beside its result files survives a kill, and a later run
// reads the list's identity, whether the run completed and the passes each line used.
#include "LineIdentity.h"
#include "QtPrinters.h"
#include "RunRecordFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

class RunRecordFileTest : public ::testing::Test {
protected:
    QString recordPath() const { return QDir(dir.path()).filePath(RunRecordFile::FileName); }
    void appendRaw(const QByteArray& bytes) const {
        QFile file(recordPath());
        ASSERT_TRUE(file.open(QIODevice::Append));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    RunRecordFile::Contents readBack() const {
        QString error;
        const std::optional<RunRecordFile::Contents> contents = RunRecordFile::read(dir.path(), &error);
        EXPECT_TRUE(contents) << error.toStdString();
        return contents.value_or(RunRecordFile::Contents{});
    }
    QTemporaryDir dir;
    const QStringList list{u"Name,Email"_s, u"Ada,Ada@Example.com"_s, u"Bob,bob@example.com"_s,
                           u"Ada,Ada@Example.com"_s};
};

// A run killed while it writes: every record written before the kill is read, the run is not
// completed, and a line's passes are found by its normalised text.
TEST_F(RunRecordFileTest, RecordsSurviveAKillOfTheWriter) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RunRecordFile record;
        const bool written = record.create(dir.path(), RunRecordFile::ListDigest(list), list.size(), nullptr) &&
                             record.addUnknown(u"Ada,Ada@Example.com"_s, nullptr) &&
                             record.addUnknown(u"  ada,ada@example.com\t"_s, nullptr) &&
                             record.addUnknown(u"Bob,bob@example.com"_s, nullptr);
        if (written)
            ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child could not write its records";
    const RunRecordFile::Contents contents = readBack();
    EXPECT_EQ(contents.listDigest, RunRecordFile::ListDigest(list));
    EXPECT_EQ(contents.lineCount, 4);
    EXPECT_FALSE(contents.completed);
    EXPECT_EQ(contents.passesUsed, (QHash<quint64, int>{{LineIdentity(u"Ada,Ada@Example.com"_s), 2},
                                                        {LineIdentity(u"Bob,bob@example.com"_s), 1}}));
}

TEST_F(RunRecordFileTest, ATornLastLineIsSkippedAndTakingUpReopensTheRun) {
    RunRecordFile record;
    ASSERT_TRUE(record.create(dir.path(), RunRecordFile::ListDigest(list), list.size(), nullptr));
    ASSERT_TRUE(record.addUnknown(list.at(2), nullptr));
    ASSERT_TRUE(record.markCompleted(nullptr));
    record.close();
    EXPECT_TRUE(readBack().completed);

    appendRaw("unknown " + QByteArray::number(LineIdentity(list.at(2)), 16).left(9)); // torn by a kill
    EXPECT_EQ(readBack().passesUsed.value(LineIdentity(list.at(2))), 1);
    ASSERT_TRUE(record.takeUp(dir.path(), nullptr));
    ASSERT_TRUE(record.addUnknown(list.at(2), nullptr));
    const RunRecordFile::Contents contents = readBack();
    EXPECT_FALSE(contents.completed);
    EXPECT_EQ(contents.passesUsed, (QHash<quint64, int>{{LineIdentity(list.at(2)), 2}}));
}

TEST_F(RunRecordFileTest, ListsDifferInTheirDigest) {
    const QString digest = RunRecordFile::ListDigest(list);
    EXPECT_EQ(digest.size(), 64);
    EXPECT_NE(RunRecordFile::ListDigest(list.mid(0, 3)), digest);
    QStringList changed = list;
    changed[1] = u"Ada,ada@example.com"_s;
    EXPECT_NE(RunRecordFile::ListDigest(changed), digest);
}

// Anything that is not a record of ours is refused with a reason, never read as one.
TEST_F(RunRecordFileTest, WhatIsNoRunRecordIsRefused) {
    struct Case {
        const char* name;
        QByteArray bytes; // nothing: no file
        QString error;
    };
    const Case cases[] = {
        {"missing", {}, u"no run record"_s},
        {"another file", "name,Email,StatusCode\r\n", u"it is not a run record"_s},
        {"no list line", "ravelmont-run-record 1\nunknown 1f\n", u"it is not a run record"_s},
        {"header torn", "ravelmont-run-record 1\nlist 00ff", u"it is not a run record"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(recordPath());
        if (!c.bytes.isNull())
            appendRaw(c.bytes);
        QString error;
        EXPECT_FALSE(RunRecordFile::read(dir.path(), &error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
