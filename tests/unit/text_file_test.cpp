#include "FifoWatchdog.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Gives each test its own directory, which is removed with its content when the test ends. Tests
// that use files check dir.isValid() first, since their paths are built from it.
class TextFile : public testing::Test {
protected:
    QString Write(const QByteArray& bytes) {
        // The counter gives each call a new name, 1.txt, then 2.txt, so that one test can keep
        // several files.
        const QString path = dir.filePath(QString::number(++count) + u".txt"_s);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    // The message of the runtime_error that reading the path throws; empty when it does not throw.
    static QString ReadError(const QString& path) {
        // Only runtime_error is caught; an exception of an unrelated type leaves the helper and
        // fails the test.
        try {
            ReadTextFileLines(path);
        } catch (const std::runtime_error& e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    QTemporaryDir dir;
    int count = 0;
};

// Puts the mark first and then two bytes for each code unit: U+00E9 becomes E9 00 in little endian
// and 00 E9 in big endian. An emoji is two units in a QString and so takes four bytes.
QByteArray Utf16(const QString& text, bool bigEndian) {
    QByteArray bytes = bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes.append(bigEndian ? high : low).append(bigEndian ? low : high);
    }
    return bytes;
}

} // namespace

TEST_F(TextFile, DecodesAndSplitsLines) {
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* why;
        QByteArray bytes;
        QStringList lines;
    };
    const QString mixed = u"caf\u00E9 \U0001F600\r\nx"_s;
    const Case cases[] = {
        {"final CR LF", "a\r\nb\r\nc\r\n", {u"a"_s, u"b"_s, u"c"_s}},
        {"no final break", "a\r\nb\r\nc", {u"a"_s, u"b"_s, u"c"_s}},
        {"inner empty line", "a\r\n\r\nb\r\nc\r\n", {u"a"_s, QString(), u"b"_s, u"c"_s}},
        {"empty file", "", {}},
        {"only a break", "\r\n", {QString()}},
        {"two LFs", "\n\n", {QString(), QString()}},
        {"CR only", "a\rb\rc\r", {u"a"_s, u"b"_s, u"c"_s}},
        {"mixed endings", "a\nb\r\nc\rd\n\re", {u"a"_s, u"b"_s, u"c"_s, u"d"_s, QString(), u"e"_s}},
        {"CR CR LF is two breaks", "a\r\r\nb", {u"a"_s, QString(), u"b"_s}},
        {"blanks and tabs stay", " a \t\r\n", {u" a \t"_s}},
        {"UTF-8 with mark",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\r\n\xE2\x82\xAC",
         {u"caf\u00E9"_s, u"\u20AC"_s}},
        {"UTF-8 mark only", "\xEF\xBB\xBF", {}},
        {"UTF-8 without mark", "caf\xC3\xA9 \xF0\x9F\x98\x80", {u"caf\u00E9 \U0001F600"_s}},
        {"a mark later in the text stays", "a\xEF\xBB\xBF", {u"a\uFEFF"_s}},
        {"Windows-1252",
         "\x80 caf\xE9\n\x9F\x81\x8D\x8F\x90\x9D\xA0\xFF",
         {u"\u20AC caf\u00E9"_s, u"\u0178\u0081\u008D\u008F\u0090\u009D\u00A0\u00FF"_s}},
        {"one bad byte makes the whole file Windows-1252", "\xC3\xA9\n\xFF", {u"\u00C3\u00A9"_s, u"\u00FF"_s}},
        {"overlong UTF-8 is Windows-1252", "\xC0\xAF", {u"\u00C0\u00AF"_s}},
        {"an encoded surrogate is Windows-1252", "\xED\xA0\x80", {u"\u00ED\u00A0\u20AC"_s}},
        {"a sequence cut at the end is Windows-1252", "ok\xE2\x82", {u"ok\u00E2\u201A"_s}},
        // A UTF-8 list cut off mid-character (head -c, a full disk): only the cut character is lost.
        {"UTF-8 cut in its last character", "caf\xC3\xA9\nna\xC3", {u"caf\u00E9"_s, u"na"_s}},
        {"UTF-8 cut in a four-byte character", "\xC3\xA9\xF0\x9F\x98", {u"\u00E9"_s}},
        {"UTF-8 cut after a line break", "\xC3\xA9\n\xE2\x82", {u"\u00E9"_s}},
        {"a bad byte before the cut makes it Windows-1252", "\xC3\xA9\xFF\xC3", {u"\u00C3\u00A9\u00FF\u00C3"_s}},
        {"UTF-16 LE", Utf16(mixed, false), {u"caf\u00E9 \U0001F600"_s, u"x"_s}},
        {"UTF-16 BE", Utf16(mixed, true), {u"caf\u00E9 \U0001F600"_s, u"x"_s}},
        {"UTF-16 mark only", "\xFF\xFE", {}},
        {"embedded NUL", QByteArray("a\0b\nc", 5), {u"a\0b"_s, u"c"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ReadTextFileLines(Write(c.bytes)), c.lines);
        EXPECT_EQ(DecodeTextLines(c.bytes), c.lines);
    }
}

TEST_F(TextFile, Windows1252CoversEveryByte) {
    QByteArray bytes;
    // The first byte, 0x80, can't start a UTF-8 character, so the whole run is read as
    // Windows-1252.
    for (int b = 0x80; b <= 0xFF; ++b)
        bytes.append(char(b));
    const QStringList lines = DecodeTextLines(bytes);
    ASSERT_EQ(lines.size(), 1);
    ASSERT_EQ(lines[0].size(), 0x80);
    // The bytes 81, 8D, 8F, 90 and 9D have no printable character in Windows-1252 and keep their
    // value as control characters.
    EXPECT_EQ(lines[0].left(32), u"\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D"
                                 u"\u017D\u008F\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A"
                                 u"\u0153\u009D\u017E\u0178"_s);
    for (int b = 0xA0; b <= 0xFF; ++b)
        EXPECT_EQ(lines[0][b - 0x80].unicode(), b);
}

TEST_F(TextFile, UndecodableOrUnreadableFilesThrowNamingTheFile) {
    ASSERT_TRUE(dir.isValid());
    // After a UTF-8 mark there is no falling back to Windows-1252. C3 needs a following byte from
    // 80 to BF, and 28 isn't one.
    const QString badUtf8 = Write("\xEF\xBB\xBF"
                                  "ok\n\xC3\x28");
    const QString truncatedUtf8 = Write("\xEF\xBB\xBF"
                                        "ok\xE2\x82");
    // Three bytes follow the mark, so the last code unit lacks its second byte. The length is
    // given because the text holds a NUL.
    const QString oddUtf16 = Write(QByteArray("\xFF\xFE"
                                              "a\0b",
                                              5));
    const QString folder = dir.filePath(u"folder"_s);
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString missing = dir.filePath(u"missing.txt"_s);

    for (const QString& path : {badUtf8, truncatedUtf8, oddUtf16, folder, missing}) {
        SCOPED_TRACE(path.toStdString());
        const QString message = ReadError(path);
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
    }
    EXPECT_THROW(DecodeTextLines(QByteArray("\xEF\xBB\xBF\xFF")), std::runtime_error);
    EXPECT_THROW(DecodeTextLines(QByteArray("\xFE\xFF\x00", 3)), std::runtime_error);
}

// A named pipe, a device or a file larger than the program can hold is refused at once, with a
// message that names the file and says why.
TEST_F(TextFile, OnlyRegularFilesOfAtMostOneGibibyteAreRead) {
    ASSERT_TRUE(dir.isValid());
    const QString fifo = dir.filePath(u"pipe"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString tooLarge = dir.filePath(u"too-large.txt"_s);
    {
        QFile file(tooLarge); // sparse: takes no room on the disk
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize((qint64(1) << 30) + 1));
    }
    struct Case {
        QString path;
        QString reason;
    };
    const QList<Case> cases = {
        {fifo, u"not a regular file"_s},
        {u"/dev/zero"_s, u"not a regular file"_s},
        {tooLarge, u"1 GiB"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Opening a pipe for reading can block until a writer comes, so the watchdog has to be in
        // place before the read.
        const FifoWatchdog watchdog(fifo);
        const QString message = ReadError(c.path);
        EXPECT_FALSE(watchdog.rescued()) << "the read blocked on the pipe";
        EXPECT_TRUE(message.contains(c.path)) << message.toStdString();
        EXPECT_TRUE(message.contains(c.reason)) << message.toStdString();
    }
}

TEST_F(TextFile, ManyLinesKeepTheirOrder) {
    ASSERT_TRUE(dir.isValid());
    QByteArray bytes;
    constexpr int count = 100'000;
    // The breaks rotate as CR LF, LF, CR. A lone CR is followed by the next address and not by an
    // LF, so no two breaks merge and the number of lines equals the count.
    for (int i = 0; i < count; ++i)
        bytes += "user" + QByteArray::number(i) + "@example.com" + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    const QStringList lines = ReadTextFileLines(Write(bytes));
    ASSERT_EQ(lines.size(), count);
    EXPECT_EQ(lines.first(), u"user0@example.com"_s);
    EXPECT_EQ(lines[54321], u"user54321@example.com"_s);
    EXPECT_EQ(lines.last(), u"user99999@example.com"_s);
}
