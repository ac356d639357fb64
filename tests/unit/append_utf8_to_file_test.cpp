/*
 * Checks that AppendUtf8ToFile adds text to the end of a file as UTF-8 and reports whether it did.
 * The tests compare raw bytes on disk, so an added byte order mark or a changed line end would
 * show. They cover a new file, an existing one, a file another writer holds open, paths that
 * cannot be opened and a disk that fills up. Each works in a temporary folder of its own.
 */
#include "AppendUtf8ToFile.h"
#include "SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file looks like an empty one;
// a test that must tell them apart has to check for existence as well.
QByteArray Contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT here leaves only this helper, and the calling test goes on. The bytes are
// flushed when the QFile goes out of scope, before the append under test.
void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

TEST(AppendUtf8ToFile, CreatesAMissingFileWithoutMark) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"validResults.csv"_s);
    ASSERT_TRUE(AppendUtf8ToFile(path, u"caf\u00E9 \u20AC \U0001F600\r\n"_s));
    EXPECT_EQ(Contents(path), QByteArray("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n"));

    const QString empty = dir.filePath(u"empty.csv"_s);
    // Appending nothing still creates the file.
    EXPECT_TRUE(AppendUtf8ToFile(empty, QString()));
    EXPECT_TRUE(QFile::exists(empty));
    EXPECT_EQ(QFile(empty).size(), 0);
}

TEST(AppendUtf8ToFile, AppendsAtTheEndAndKeepsWhatIsThere) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"allResults.csv"_s);
    WriteBytes(path, QByteArray("\xEF\xBB\xBF"
                                "header\r\n"));
    ASSERT_TRUE(AppendUtf8ToFile(path, u"a\r\n"_s));
    ASSERT_TRUE(AppendUtf8ToFile(path, u"\u00E9\r\n"_s));
    EXPECT_EQ(Contents(path), QByteArray("\xEF\xBB\xBF"
                                         "header\r\na\r\n\xC3\xA9\r\n"));
}

TEST(AppendUtf8ToFile, WritesAtTheEndWhileAnotherWriterHoldsTheFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"shared.csv"_s);
    QFile other(path);
    // Unbuffered, so that "first" is in the file before the append and not held back in this
    // object.
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    ASSERT_EQ(other.write("first\n"), 6);
    ASSERT_TRUE(AppendUtf8ToFile(path, u"second\n"_s));
    // This writer still stands at offset 6, while the file has grown to 13 bytes. Without the
    // seek, "third" would overwrite "second".
    ASSERT_TRUE(other.seek(other.size()));
    ASSERT_EQ(other.write("third\n"), 6);
    other.close();
    EXPECT_EQ(Contents(path), QByteArray("first\nsecond\nthird\n"));
}

TEST(AppendUtf8ToFile, FailsWithAReasonAndWithoutSideEffects) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(u"folder"_s);
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString underMissing = dir.filePath(u"missing/validResults.csv"_s);

    // A folder in place of the file, a parent that does not exist, and an empty path.
    for (const QString& path : {folder, underMissing, QString()}) {
        SCOPED_TRACE(path.toStdString());
        QString error;
        EXPECT_FALSE(AppendUtf8ToFile(path, u"line\r\n"_s, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(AppendUtf8ToFile(path, u"line\r\n"_s)); // no error text asked for
    }
    // The missing parent must not have been created by the attempt.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"missing"_s)));
    EXPECT_TRUE(QDir(folder).isEmpty());
}

// A disk that fills up while lines are appended: every line is in the file whole or not at all,
// and exactly the appends that reported success are there.
TEST(AppendUtf8ToFile, ALineThatDoesNotFitIsNotLeftHalfWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after dir, so it is unmounted before the temporary folder is removed.
    const SmallTmpfs disk(dir.filePath(u"small"_s), 16);
    if (!disk.mounted())
        GTEST_SKIP() << disk.skipReason().toStdString();
    const QString path = disk.filePath(u"validResults.csv"_s);
    QByteArray expected;
    int refused = 0;
    // The 400 lines come to 18,185 bytes, more than the 16,384 of the disk, so some must be
    // refused. The loop goes on after a refusal because a shorter line may still fit.
    for (int i = 0; i < 400 && refused < 20; ++i) {
        // Lines of different lengths, so that the disk runs out in the middle of one.
        const QString line = u"valid.%1@example.com,250,%2\r\n"_s.arg(i).arg(QString(i % 37, u'x'));
        QString error;
        if (AppendUtf8ToFile(path, line, &error)) {
            expected += line.toUtf8();
        } else {
            ++refused;
            EXPECT_FALSE(error.isEmpty());
        }
    }
    ASSERT_GT(refused, 0) << "the disk never filled up";
    const QByteArray contents = Contents(path);
    // Compared as a bool, so that a failure prints the sizes and the last 80 bytes instead of both
    // contents.
    EXPECT_TRUE(contents == expected) << contents.size() << " bytes in the file, " << expected.size()
                                      << " expected; the file ends with: " << contents.right(80).toStdString();
}
