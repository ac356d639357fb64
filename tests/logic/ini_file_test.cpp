/*
 * Checks reading and writing of a settings file through real files in a temporary folder. Reading
 * tests put raw bytes on disk and ask for one key, while writing tests compare the whole file byte
 * for byte, so a change to a line that should be untouched shows up. A new object is usually built
 * for the check, which makes it see the disk and not what an earlier object remembers. The later
 * tests put obstacles at the path, such as a folder, a pipe, a link or a full disk, and look at
 * what is left in the folder as well as at the result.
 */
#include "FifoWatchdog.h"
#include "IniFile.h"
#include "SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// A literal with NUL bytes in it, all of them kept.
template <std::size_t N> QByteArray withNuls(const char (&bytes)[N]) {
    // The explicit length keeps the copy from stopping at the first NUL. N also counts the
    // terminator that the language adds, so a literal of two bytes has N = 3 and gives an array of
    // 2.
    return QByteArray(bytes, qsizetype(N) - 1);
}

// Every test gets its own empty folder, so no settings file exists until the test or the writer
// under test makes one. The folder goes away with the fixture.
class IniFileTest : public ::testing::Test {
protected:
    QString path() const { return dir.filePath(u"Tessaline.ini"_s); }
    // A failed ASSERT leaves only this helper, not the test that called it, and it needs a void
    // return type.
    void write(const QByteArray& bytes) const {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }
    // A file that is missing or cannot be opened gives the same empty array as an empty file, so a
    // test that must tell them apart has to check for existence itself.
    QByteArray contents() const {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

// ---- Reading ----

struct ReadCase {
    const char* name;
    QByteArray file;
    QString key;
    QString expected; // "<default>" when the default is expected
};

// The visible default separates a key that is absent from one that is present but empty: "APIUrl="
// must give an empty string, not "<default>". The encoding rows show that each line is decoded by
// itself. In "mixed lines" the lone byte E9 is not valid UTF-8 and falls back to Windows-1252, yet
// C3 A9 on the next line is still read as UTF-8.
TEST_F(IniFileTest, ReadsValuesByTheFormatsRules) {
    const QString def = u"<default>"_s;
    const QList<ReadCase> cases = {
        {"plain", "[Parameters]\r\nMaxthreads=12\r\n", u"Maxthreads"_s, u"12"_s},
        {"other letter case", "[PARAMETERS]\r\nMAXTHREADS=7\r\n", u"Maxthreads"_s, u"7"_s},
        {"missing key", "[Parameters]\r\nOther=1\r\n", u"Maxthreads"_s, def},
        {"missing section", "[Other]\r\nMaxthreads=1\r\n", u"Maxthreads"_s, def},
        {"key before any section", "Maxthreads=1\r\n[Parameters]\r\n", u"Maxthreads"_s, def},
        {"empty value is a value", "[Parameters]\r\nAPIUrl=\r\n", u"APIUrl"_s, QString()},
        {"blanks around key, = and value", "[Parameters]\r\n \t Maxthreads \t=\t 12 34  \r\n", u"Maxthreads"_s,
         u"12 34"_s},
        {"blanks around section name", "  [ Parameters ]  trailing\r\nA=1\r\n", u"A"_s, u"1"_s},
        {"double quotes removed", "[Parameters]\r\nA=\" x \"\r\n", u"A"_s, u" x "_s},
        {"single quotes removed", "[Parameters]\r\nA='x'\r\n", u"A"_s, u"x"_s},
        {"quotes that do not pair stay", "[Parameters]\r\nA=\"x'\r\n", u"A"_s, u"\"x'"_s},
        {"a lone quote stays", "[Parameters]\r\nA=\"\r\n", u"A"_s, u"\""_s},
        {"only the first = splits", "[Parameters]\r\nAPIUrl=http://h/?a=b\r\n", u"APIUrl"_s, u"http://h/?a=b"_s},
        {"semicolon comment", "[Parameters]\r\n;A=1\r\n", u"A"_s, def},
        {"hash comment", "[Parameters]\r\n  # A=1\r\n", u"A"_s, def},
        {"first of duplicate keys", "[Parameters]\r\nA=1\r\na=2\r\n", u"A"_s, u"1"_s},
        {"key in a repeated section", "[Parameters]\r\nA=1\r\n[X]\r\nB=0\r\n[parameters]\r\nB=2\r\n", u"B"_s, u"2"_s},
        {"line without =", "[Parameters]\r\nA\r\nA=3\r\n", u"A"_s, u"3"_s},
        {"header without ]", "[Parameters]\r\n[Broken\r\nA=3\r\n", u"A"_s, u"3"_s},
        {"LF line ends", "[Parameters]\nA=1\nB=2\n", u"B"_s, u"2"_s},
        {"CR line ends", "[Parameters]\rA=1\rB=2", u"B"_s, u"2"_s},
        {"no line end at the end", "[Parameters]\r\nA=1", u"A"_s, u"1"_s},
        {"UTF-8", "[Parameters]\r\nA=caf\xC3\xA9\r\n", u"A"_s, u"caf\u00E9"_s},
        {"UTF-8 with mark", "\xEF\xBB\xBF[Parameters]\r\nA=caf\xC3\xA9\r\n", u"A"_s, u"caf\u00E9"_s},
        {"Windows-1252 line", "[Parameters]\r\nA=caf\xE9 \x80\r\n", u"A"_s, u"caf\u00E9 \u20AC"_s},
        {"mixed lines", "[Parameters]\r\nA=\xE9\r\nB=\xC3\xA9\r\n", u"B"_s, u"\u00E9"_s},
        {"binary before the section", withNuls("\x00\x01\xFF\x80garbage\x00\r\n[Parameters]\r\nA=5\r\n"), u"A"_s,
         u"5"_s},
        {"truncated in a value", "[Parameters]\r\nA=12", u"A"_s, u"12"_s},
        {"empty file", "", u"A"_s, def},
    };
    // Opening for writing truncates, so each case replaces the previous one at the same path and a
    // new object has to read it from disk.
    for (const ReadCase& c : cases) {
        write(c.file);
        EXPECT_EQ(IniFile(path()).readString(u"Parameters"_s, c.key, def), c.expected) << c.name;
    }
}

TEST_F(IniFileTest, MissingFileOrAFolderReadsAsEmpty) {
    EXPECT_EQ(IniFile(path()).readString(u"Parameters"_s, u"A"_s, u"d"_s), u"d"_s);
    // From here on a folder has the file's name, so the path exists but cannot be read as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"Tessaline.ini"_s));
    EXPECT_EQ(IniFile(path()).readString(u"Parameters"_s, u"A"_s, u"d"_s), u"d"_s);
}

TEST_F(IniFileTest, LongValuesAreCutAt2047Characters) {
    // B follows the long line to show that the rest of the value, 102400 - 2047 characters, is
    // skipped and not taken for further lines.
    write("[Parameters]\r\nA=" + QByteArray(100 * 1024, 'k') + "\r\nB=after\r\n");
    const IniFile ini(path());
    EXPECT_EQ(ini.readString(u"Parameters"_s, u"A"_s, {}), QString(2047, u'k'));
    EXPECT_EQ(ini.readString(u"Parameters"_s, u"B"_s, {}), u"after"_s);

    // A cut through a surrogate pair keeps no half character.
    write("[Parameters]\r\nA=" + QByteArray(2046, 'k') + "\xF0\x9F\x98\x80z\r\n");
    // The emoji takes two UTF-16 units, at positions 2047 and 2048, so the limit of 2047 falls
    // between them. The first half is dropped too, leaving 2046 characters, and the z behind it
    // does not move up.
    EXPECT_EQ(IniFile(path()).readString(u"Parameters"_s, u"A"_s, {}), QString(2046, u'k'));
}

TEST_F(IniFileTest, RandomBytesNeverStopTheReadingOrTheWriting) {
    // The fixed seed gives the same bytes in each run, so the round number in a failure message is
    // enough to repeat it.
    std::mt19937 random(20240611);
    for (int round = 0; round < 60; ++round) {
        // Sizes run from 0 to 511, so an empty file can occur as well.
        QByteArray bytes(static_cast<qsizetype>(random() % 512), Qt::Uninitialized);
        for (char& b : bytes)
            b = static_cast<char>(random());
        // Every third round starts with a UTF-16 mark, to send noise through that decoder too.
        // Round 0 is even and gets FE FF, round 3 is odd and gets FF FE, and so on in turn.
        if (round % 3 == 0)
            bytes.prepend(round % 2 ? "\xFF\xFE" : "\xFE\xFF");
        write(bytes);
        IniFile ini(path());
        // The value read from noise is of no interest; the call only has to return.
        ini.readString(u"Parameters"_s, u"A"_s, {});
        ini.writeString(u"Parameters"_s, u"Zz9"_s, u"written"_s);
        // Whatever the noise was, the added key must be found by a new reader, so the writer may
        // not place it where broken lines or a wrong encoding would hide it.
        EXPECT_EQ(IniFile(path()).readString(u"Parameters"_s, u"Zz9"_s, {}), u"written"_s) << "round " << round;
    }
}

// ---- Writing ----

struct WriteCase {
    const char* name;
    // A null array means that there is no file before the write, which is not the same as an empty
    // file.
    QByteArray before;
    QString key;
    QString value;
    // The complete file expected afterwards, line ends included.
    QByteArray after;
};

// The line that is written takes the caller's spelling of the key and ends in CR LF, even in a
// file that uses LF elsewhere: "A=1\nA=2\n" becomes "A=3\r\nA=2\n". Lines that are not touched
// keep their own bytes, including Windows-1252 ones next to a new UTF-8 line. Line breaks are
// dropped from a value because they would split it into further lines.
TEST_F(IniFileTest, WritingChangesOnlyTheKeysLine) {
    const QList<WriteCase> cases = {
        {"new file", QByteArray(), u"A"_s, u"1"_s, "[Parameters]\r\nA=1\r\n"},
        {"replaced in place, other lines kept byte for byte",
         "; top\n[Other]\nA=9\n[Parameters]\n  a =  old ; not a comment\r\nB=2\n\n# end", u"A"_s, u"new"_s,
         "; top\n[Other]\nA=9\n[Parameters]\nA=new\r\nB=2\n\n# end"},
        {"added after the section's last key, before what leads to the next section",
         "[Parameters]\r\nA=1\r\n\r\n; about Other\r\n[Other]\r\nX=1\r\n", u"B"_s, u"2"_s,
         "[Parameters]\r\nA=1\r\nB=2\r\n\r\n; about Other\r\n[Other]\r\nX=1\r\n"},
        {"added after the header of an empty section", "[parameters]\n[Other]\n", u"B"_s, u"2"_s,
         "[parameters]\nB=2\r\n[Other]\n"},
        {"header without a line end gets one", "[Parameters]", u"B"_s, u"2"_s, "[Parameters]\r\nB=2\r\n"},
        {"missing section at the end", "[Other]\nX=1", u"B"_s, u"2"_s, "[Other]\nX=1\r\n[Parameters]\r\nB=2\r\n"},
        {"first of duplicate keys replaced", "[Parameters]\nA=1\nA=2\n", u"A"_s, u"3"_s, "[Parameters]\nA=3\r\nA=2\n"},
        {"Windows-1252 lines kept", "[Parameters]\r\nX=caf\xE9\r\n", u"A"_s, u"\u00E9"_s,
         "[Parameters]\r\nX=caf\xE9\r\nA=\xC3\xA9\r\n"},
        {"mark of UTF-8 kept", "\xEF\xBB\xBF[Parameters]\r\nA=1\r\n", u"A"_s, u"2"_s,
         "\xEF\xBB\xBF[Parameters]\r\nA=2\r\n"},
        {"empty value", "[Parameters]\r\nA=1\r\n", u"A"_s, QString(), "[Parameters]\r\nA=\r\n"},
        {"line breaks in a value dropped", QByteArray(), u"A"_s, u"x\r\ny\n"_s, "[Parameters]\r\nA=xy\r\n"},
    };
    for (const WriteCase& c : cases) {
        // Without this the cases that start from no file would find the result of the case before
        // them.
        QFile::remove(path());
        if (!c.before.isNull())
            write(c.before);
        IniFile(path()).writeString(u"Parameters"_s, c.key, c.value);
        EXPECT_EQ(contents(), c.after) << c.name;
    }
}

// The reader trims blanks and removes one matching pair of quotes, so such values survive only if
// the writer protects them. Written as it is, the value 'single' with its quotes would come back
// without them. Half a pair, comment signs and brackets inside a value must not be given a meaning
// either.
TEST_F(IniFileTest, EveryValueReadsBackAsWritten) {
    const QStringList values = {u"plain"_s,
                                u" blanks at the ends\t"_s,
                                u"\"quoted\""_s,
                                u"'single'"_s,
                                u"\"half"_s,
                                u"a=b;c#d"_s,
                                u"\u00FCni\u00E7\u00F8de \U0001F600"_s,
                                u"; comment"_s,
                                u"[section]"_s};
    for (const QString& value : values) {
        IniFile(path()).writeString(u"Parameters"_s, u"Key"_s, value);
        EXPECT_EQ(IniFile(path()).readString(u"Parameters"_s, u"Key"_s, {}), value) << value.toStdString();
    }
    // One line for the key, however often it was written.
    EXPECT_EQ(contents().count("Key="), 1);
}

// A file that starts as UTF-16 must not get UTF-8 lines mixed into it, which would make the rest
// unreadable. Both byte orders go through the same steps.
TEST_F(IniFileTest, Utf16FilesStayUtf16InTheirByteOrder) {
    for (const bool bigEndian : {false, true}) {
        const QString text = u"; caf\u00E9\r\n[Parameters]\r\nA=\u00E9t\u00E9\r\n[Other]\r\nB=1"_s;
        const auto encode = [bigEndian](const QString& s) {
            QByteArray bytes;
            for (const QChar c : s) {
                // Splitting each unit by hand makes the bytes independent of the machine's own
                // order. U+00E9 becomes 00 E9 in big endian and E9 00 in little endian.
                const char hi = static_cast<char>(c.unicode() >> 8), lo = static_cast<char>(c.unicode() & 0xFF);
                bytes.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
            }
            return bytes;
        };
        const QByteArray mark = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
        write(mark + encode(text) + "\x41"); // a half character at the end
        IniFile ini(path());
        EXPECT_EQ(ini.readString(u"Parameters"_s, u"A"_s, {}), u"\u00E9t\u00E9"_s);
        ini.writeString(u"Parameters"_s, u"A"_s, u"\u00FC"_s);
        // The second write goes through the same object and must build on the first one's result,
        // not on the text read at the start.
        ini.writeString(u"Parameters"_s, u"C"_s, u"3"_s);
        // C goes behind A, the last key of its section, and the last line still has no line end.
        // The odd byte 41 is gone, as it cannot form a character.
        EXPECT_EQ(contents(), mark + encode(u"; caf\u00E9\r\n[Parameters]\r\nA=\u00FC\r\nC=3\r\n[Other]\r\nB=1"_s))
            << "big endian: " << bigEndian;
    }
}

// The object stays alive during both checks, so the bytes cannot depend on its destructor or on a
// later flush.
TEST_F(IniFileTest, EachWriteReachesTheDiskAtOnce) {
    IniFile ini(path());
    ini.writeString(u"Parameters"_s, u"A"_s, u"1"_s);
    EXPECT_EQ(contents(), "[Parameters]\r\nA=1\r\n");
    ini.writeString(u"Parameters"_s, u"B"_s, u"2"_s);
    EXPECT_EQ(contents(), "[Parameters]\r\nA=1\r\nB=2\r\n");
}

TEST_F(IniFileTest, ARefusedWriteThrowsWithTheFullPath) {
    const QString folderInTheWay = path();
    ASSERT_TRUE(QDir(dir.path()).mkdir(u"Tessaline.ini"_s));
    const QString underMissingFolder = dir.filePath(u"missing/Tessaline.ini"_s);
    for (const QString& target : {folderInTheWay, underMissingFolder}) {
        // The object is built outside the try block: a path that cannot be written must not be an
        // error until something is written.
        IniFile ini(target);
        try {
            ini.writeString(u"Parameters"_s, u"A"_s, u"1"_s);
            ADD_FAILURE() << "no error for " << target.toStdString();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), u"Unable to write to "_s + target);
        }
    }
    EXPECT_TRUE(QFileInfo(folderInTheWay).isDir());
    // The single entry shows that the missing folder was not created and that no temporary file
    // was left behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{u"Tessaline.ini"_s});
}

// A full disk in the middle of a write leaves the old file whole.
TEST_F(IniFileTest, AFullDiskLeavesTheOldFileWhole) {
    const SmallTmpfs disk(dir.filePath(u"small"_s), 64);
    // Mounting may not be possible where the tests run, and the test is then skipped, not failed.
    if (!disk.mounted())
        GTEST_SKIP() << disk.skipReason().toStdString();
    const QString mountPoint = disk.path();
    const QString file = mountPoint + u"/Tessaline.ini"_s;
    IniFile ini(file);
    ini.writeString(u"Parameters"_s, u"A"_s, u"old"_s);
    const QByteArray before = "[Parameters]\r\nA=old\r\n";
    {
        QFile filler(mountPoint + u"/filler"_s);
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        // The block closes the file, which flushes Qt's buffer, so the space is really taken
        // before the next write. The filler leaves too little room for the 30 KiB value.
        filler.write(QByteArray(40 * 1024, 'f'));
    }
    EXPECT_THROW(ini.writeString(u"Parameters"_s, u"A"_s, QString(30 * 1024, u'n')), std::runtime_error);
    QFile check(file);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), before);
    // Hidden entries are included so that a temporary file with a leading dot would be noticed
    // too.
    QStringList left = QDir(mountPoint).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    // Sorting puts capitals before small letters, hence "Tessaline.ini" before "filler".
    left.sort();
    EXPECT_EQ(left, QStringList({u"Tessaline.ini"_s, u"filler"_s})); // no temporary file left behind
    // The object still holds the file as it is on disk: a later small write keeps the old lines.
    ini.writeString(u"Parameters"_s, u"B"_s, u"2"_s);
    EXPECT_EQ(IniFile(file).readString(u"Parameters"_s, u"A"_s, {}), u"old"_s);
}

// A pipe at the path is neither read (it would never end) nor replaced by a file.
TEST_F(IniFileTest, APipeAtThePathIsNeitherReadNorReplaced) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(path()).constData(), 0600), 0);
    // This has to be running before the first access, because opening a pipe that has no other end
    // can block forever.
    const FifoWatchdog watchdog(path());
    IniFile ini(path());
    EXPECT_EQ(ini.readString(u"Parameters"_s, u"A"_s, u"d"_s), u"d"_s);
    EXPECT_THROW(ini.writeString(u"Parameters"_s, u"A"_s, u"1"_s), std::runtime_error);
    EXPECT_FALSE(watchdog.rescued()) << "blocked on the pipe";
    struct stat info {};
    // A plain look at the path is enough to tell whether the pipe is still there or a regular file
    // took its place.
    ASSERT_EQ(::lstat(QFile::encodeName(path()).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    // QDir lists pipes only when QDir::System is given; without it the list would be empty.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System),
              QStringList{u"Tessaline.ini"_s});
}

// A settings file reached through a symbolic link is written where the link points; the link stays.
TEST_F(IniFileTest, ALinkedFileIsWrittenThroughTheLink) {
    const QString target = dir.filePath(u"real.ini"_s);
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Parameters]\r\nA=1\r\n");
    }
    ASSERT_TRUE(QFile::link(target, path()));
    IniFile(path()).writeString(u"Parameters"_s, u"A"_s, u"2"_s);
    // Renaming a new file over the path itself would have replaced the link with a regular file.
    EXPECT_TRUE(QFileInfo(path()).isSymLink());
    // The helper opens the path through the link, so these are the bytes of real.ini.
    EXPECT_EQ(contents(), "[Parameters]\r\nA=2\r\n");
}

TEST_F(IniFileTest, WritingKeepsTheFilesPermissions) {
    write("[Parameters]\r\nA=1\r\n");
    // Qt reports the rights of the current user next to those of the owner, so both pairs are
    // named to match what permissions() returns.
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    ASSERT_TRUE(QFile::setPermissions(path(), mode));
    IniFile(path()).writeString(u"Parameters"_s, u"A"_s, u"2"_s);
    EXPECT_EQ(QFile::permissions(path()), mode);
}

// A kill during a save leaves the temporary file beside the settings; the next start removes it,
// but not one that a running writer (this process here) may still be filling.
TEST_F(IniFileTest, ATemporaryFileLeftByAKilledWriterIsRemovedAtTheNextStart) {
    write("[Parameters]\r\nA=1\r\n");
    // The child exits at once and serves only to supply a process number that was real and is no
    // longer running.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    // Until it has been waited for, an ended child still counts as an existing process, and its
    // file could be taken for that of a running writer.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    // The four names cover the choices of the cleanup: a writer that has ended, a name without a
    // process number, a writer that still runs, and a file that belongs to other settings. Only
    // the first two may go.
    const QString gone = u"Tessaline.ini.new-%1-k3x9"_s.arg(child);
    const QString olderForm = u"Tessaline.ini.new-8fz2q1"_s;
    const QString running = u"Tessaline.ini.new-%1-p0q7"_s.arg(::getpid());
    const QString another = u"Other.ini.new-%1-k3x9"_s.arg(child);
    for (const QString& name : {gone, olderForm, running, another}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Parameters]\r\nA=");
    }
    // Opening and reading is all that happens here, so the cleanup cannot depend on a later write.
    EXPECT_EQ(IniFile(path()).readString(u"Parameters"_s, u"A"_s, {}), u"1"_s);
    QStringList left = QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    left.sort();
    EXPECT_EQ(left, QStringList({another, u"Tessaline.ini"_s, running}));
}

} // namespace
