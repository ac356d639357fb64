/*
 * Runs API keys through ProtectKey, which turns a key into "enc1:" text, and UnprotectKey, which
 * turns it back or gives std::nullopt, against a real key file on disk. The key folder is a
 * setting outside the fixture, so pointing it at another folder makes the same process act as
 * another user, and KeyFilePath() follows it. A typical test protects a key first, which makes the
 * key file, then damages the value, the file or its surroundings and checks both the outcome and
 * what is left on disk. The two directions fail differently: reading fills a problem text, while
 * protecting throws std::runtime_error.
 */
#include "FifoWatchdog.h"
#include "ProtectedKey.h"
#include "SmallTmpfs.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

class ProtectedKeyTest : public ::testing::Test {
protected:
    void SetUp() override { useKeyFolder(u"user-a"_s); }
    // Runs before dir is destroyed, so the setting does not go on naming a deleted folder after
    // the test.
    void TearDown() override { SetKeyFileDirectoryForTests(QString()); }
    // Only chooses the folder and creates nothing; ProtectKey makes it when it first needs a key
    // file.
    void useKeyFolder(const QString& name) { SetKeyFileDirectoryForTests(dir.filePath(name)); }
    // A file that is missing or cannot be opened gives the same empty array as an empty file, so
    // existence has to be checked separately where it matters.
    QByteArray keyFileBytes() const {
        QFile file(KeyFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

TEST_F(ProtectedKeyTest, KeysComeBackAsTheyWere) {
    // One character, an ordinary identifier, text with accents and a character that takes two
    // UTF-16 units, and a key of 1500 characters.
    const QStringList keys = {u"k"_s, u"3f2a9c0d-77e1-4b7e-9c1d-a1b2c3d4e5f6"_s,
                              u"\u00FCn\u00EF\u00E7\u00F8d\u00E9 \U0001F511"_s, QString(1500, u'x')};
    for (const QString& key : keys) {
        const QString stored = ProtectKey(key);
        EXPECT_TRUE(stored.startsWith(u"enc1:"_s));
        if (key.size() >= 8) { // a short key turns up in any base64 text by chance
            EXPECT_FALSE(stored.contains(key));
        }
        EXPECT_EQ(UnprotectKey(stored), key);
        // StoredKeyLength works from the key alone, so it has to agree with the real output for
        // non-ASCII and long keys too.
        EXPECT_EQ(stored.size(), StoredKeyLength(key));
    }
}

TEST_F(ProtectedKeyTest, EachProtectionUsesAFreshNonce) {
    const QString key = u"same-key"_s;
    const QString first = ProtectKey(key);
    const QString second = ProtectKey(key);
    EXPECT_NE(first, second);
    // Position 5 skips "enc1:". The 12 nonce bytes fill exactly 16 base64 characters (12 / 3 * 4),
    // so this slice holds no bits of the ciphertext.
    EXPECT_NE(first.mid(5, 16), second.mid(5, 16)); // the nonce leads the base64 text
}

TEST_F(ProtectedKeyTest, EmptyAndPlainValues) {
    EXPECT_EQ(ProtectKey(QString()), QString());
    EXPECT_FALSE(QFile::exists(KeyFilePath())); // an empty key needs no key file
    EXPECT_EQ(UnprotectKey(QString()), QString());
    // Text without the exact prefix counts as a plain key and comes back unchanged.
    EXPECT_EQ(UnprotectKey(u"PLAIN-KEY-123"_s), u"PLAIN-KEY-123"_s);
    EXPECT_EQ(UnprotectKey(u"ENC1:abc"_s), u"ENC1:abc"_s); // the prefix is case-sensitive
    EXPECT_EQ(StoredKeyLength(QString()), 0);
}

TEST_F(ProtectedKeyTest, TheKeyFileIsPrivateAndHoldsNoApiKey) {
    const QString apiKey = u"secret-api-key-0042"_s;
    ProtectKey(apiKey);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(KeyFilePath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The mask 07777 drops the file type but keeps the setuid, setgid and sticky bits, so a stray
    // one of those fails the check too.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const QByteArray bytes = keyFileBytes();
    EXPECT_EQ(bytes.size(), 32);
    EXPECT_FALSE(bytes.contains(apiKey.toUtf8()));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(KeyFilePath()).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"apikey-protection.key"_s});
}

// Every folder made on the way to the key file is the user's alone, whatever the umask lets through
// or takes away.
TEST_F(ProtectedKeyTest, TheFoldersMadeForTheKeyFileAre0700WhateverTheUmask) {
    // The umask belongs to the whole process. It is cleared here and restricted only around
    // ProtectKey, so it does not shape what the rest of the test does.
    const mode_t before = ::umask(0);
    // 0 takes nothing away, 022 takes write from group and others, and 0277 takes write even from
    // the owner: a plain mkdir with 0700 would then give 0500, a folder its owner cannot create
    // anything in.
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
        SCOPED_TRACE(mask);
        const QString top = dir.filePath(u"umask-%1"_s.arg(mask, 0, 8));
        // None of the three levels exists yet, so ProtectKey has to make them all, and each is
        // checked below.
        SetKeyFileDirectoryForTests(top + u"/config/Tessaline"_s);
        ::umask(mask);
        const QString stored = ProtectKey(u"secret-api-key-0042"_s);
        ::umask(0);
        EXPECT_FALSE(stored.isEmpty());
        for (const QString& folder : QStringList{top, top + u"/config"_s, top + u"/config/Tessaline"_s}) {
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0) << folder.toStdString();
            EXPECT_EQ(info.st_mode & 07777, 0700u) << folder.toStdString();
        }
    }
    ::umask(before);
}

TEST_F(ProtectedKeyTest, ReadingNeverMakesAKeyFile) {
    const QString stored = ProtectKey(u"k"_s);
    // The value is well formed, but this folder has no key file. A key made now could not open the
    // value anyway, so reading must report the missing path instead of creating one.
    useKeyFolder(u"user-b"_s);
    QString problem;
    EXPECT_EQ(UnprotectKey(stored, &problem), std::nullopt);
    EXPECT_TRUE(problem.contains(KeyFilePath())) << problem.toStdString();
    EXPECT_FALSE(QFile::exists(KeyFilePath()));
}

TEST_F(ProtectedKeyTest, AValueThatCannotBeTurnedBackGivesNoKey) {
    const QString key = u"3f2a9c0d-77e1-4b7e"_s;
    const QString stored = ProtectKey(key);
    // Past the five prefix characters the bytes are the nonce (0 to 11), the ciphertext from 12
    // on, and a 16-byte tag at the end.
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(5).toLatin1());
    const auto withSealed = [](const QByteArray& bytes) -> QString {
        return u"enc1:"_s + QString::fromLatin1(bytes.toBase64());
    };
    const auto flipped = [&](qsizetype at) -> QString {
        QByteArray bytes = sealed;
        // Changing a single bit is enough: the tag has to catch it in any of the three parts.
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return withSealed(bytes);
    };
    // 27 bytes is one short of the 28 that nonce and tag take together. Qt's default base64
    // decoding skips characters outside the alphabet, so the values with "!" and with a blank
    // would still open under it; the reader has to be strict.
    const QStringList damaged = {
        flipped(0),                                // nonce
        flipped(12),                               // ciphertext
        flipped(sealed.size() - 1),                // tag
        withSealed(sealed.chopped(1)),             // cut short
        withSealed(sealed.first(27)),              // shorter than nonce and tag
        withSealed(sealed + "x"),                  // bytes added
        stored.left(stored.size() - 4),            // base64 cut
        stored + u"!"_s,                           // not base64
        stored.left(10) + u" "_s + stored.mid(10), // blank inside
        u"enc1:"_s,
        u"enc1:\u00E9\u00E9\u00E9\u00E9"_s,
    };
    for (const QString& value : damaged) {
        QString problem;
        EXPECT_EQ(UnprotectKey(value, &problem), std::nullopt) << value.toStdString();
        EXPECT_FALSE(problem.isEmpty());
        EXPECT_FALSE(problem.contains(key));
    }
    EXPECT_EQ(UnprotectKey(stored), key); // the untouched value still opens
}

TEST_F(ProtectedKeyTest, AnotherUsersValueGivesNoKey) {
    const QString stored = ProtectKey(u"user-a-key"_s);
    useKeyFolder(u"user-b"_s);
    const QString storedForB = ProtectKey(u"user-b-key"_s);
    EXPECT_EQ(UnprotectKey(stored), std::nullopt);
    EXPECT_EQ(UnprotectKey(storedForB), u"user-b-key"_s);
    // Going back finds the first user's key file still in its folder, so each value opens only
    // under the folder it was made in.
    useKeyFolder(u"user-a"_s);
    EXPECT_EQ(UnprotectKey(storedForB), std::nullopt);
    EXPECT_EQ(UnprotectKey(stored), u"user-a-key"_s);
}

// Only a key file whose content is malformed (here: of the wrong size) is set aside: the next
// protection makes a new one.
TEST_F(ProtectedKeyTest, AKeyFileOfTheWrongSizeIsSetAsideAndReplaced) {
    const QString keyFile = KeyFilePath();
    // Too short, one byte over the 32 expected, and empty.
    for (const QByteArray& content : {QByteArray("short"), QByteArray(33, 'k'), QByteArray()}) {
        const QString stored = ProtectKey(u"before"_s);
        QFile file(keyFile);
        // Truncating in place keeps the file's owner and mode, so the size is the only thing wrong
        // with it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        QString problem;
        EXPECT_EQ(UnprotectKey(stored, &problem), std::nullopt);
        EXPECT_TRUE(problem.contains(keyFile)) << problem.toStdString();
        EXPECT_EQ(keyFileBytes(), content); // reading leaves it alone

        // Protecting, unlike reading, may replace the file: it moves the malformed one to
        // ".damaged" and makes a new key.
        const QString again = ProtectKey(u"after"_s);
        EXPECT_EQ(UnprotectKey(again), u"after"_s);
        EXPECT_EQ(keyFileBytes().size(), 32);
        // From the second round on, a ".damaged" file from the round before is already there; it
        // has to give way to the latest one.
        QFile aside(keyFile + u".damaged"_s);
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), content);
    }
}

// Anything else in the key file's place, or a key file that cannot be opened, fails the operation
// with a message naming the file and leaves it as it is; a pipe never holds the caller.
TEST_F(ProtectedKeyTest, AKeyFileThatCannotBeUsedIsLeftAlone) {
    const QString keyFile = KeyFilePath();
    const QString stored = ProtectKey(u"before"_s);
    const QByteArray good = keyFileBytes();
    const QString elsewhere = dir.filePath(u"elsewhere.key"_s);
    // make puts the obstacle at the key file's path; reason is the wording that both the problem
    // text and the exception must contain.
    struct Case {
        const char* name;
        std::function<void()> make;
        QString reason;
    };
    // The lambdas run only inside the loop, after the good key file has been renamed to ".good",
    // so they can copy from it and find the key path free.
    const QList<Case> cases = {
        {"pipe", [&] { ASSERT_EQ(::mkfifo(QFile::encodeName(keyFile).constData(), 0600), 0); },
         u"not a regular file"_s},
        {"folder", [&] { ASSERT_TRUE(QDir().mkpath(keyFile)); }, u"not a regular file"_s},
        {"symbolic link to a good key file",
         [&] {
             // The link leads to a valid key file, so the link itself is the only ground for
             // refusal.
             QFile::copy(keyFile + u".good"_s, elsewhere);
             ASSERT_TRUE(QFile::link(elsewhere, keyFile));
         },
         u"symbolic link"_s},
        {"another user's file",
         [&] {
             QFile::copy(keyFile + u".good"_s, keyFile);
             // The content is good and only the owner is wrong. Giving a file to another user
             // needs privileges such as root's.
             ASSERT_EQ(::chown(QFile::encodeName(keyFile).constData(), 4321, 4321), 0);
         },
         u"another user"_s},
    };
    ASSERT_TRUE(QFile::rename(keyFile, keyFile + u".good"_s));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const auto entries = [&] {
            return QDir(QFileInfo(keyFile).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        };
        // Taken after the obstacle is in place, so the comparison covers only what the two calls
        // do.
        const QStringList before = entries();
        {
            // Opening a pipe that has no writer blocks, so the watchdog must exist before the
            // first call, and rescued() is read while it is still alive.
            const FifoWatchdog watchdog(keyFile);
            QString problem;
            EXPECT_EQ(UnprotectKey(stored, &problem), std::nullopt);
            EXPECT_TRUE(problem.contains(keyFile) && problem.contains(c.reason)) << problem.toStdString();
            try {
                ProtectKey(u"never-shown-key"_s);
                ADD_FAILURE() << "no error";
            } catch (const std::runtime_error& e) {
                const QString message = QString::fromUtf8(e.what());
                EXPECT_TRUE(message.contains(keyFile) && message.contains(c.reason)) << e.what();
                EXPECT_FALSE(message.contains(u"never-shown-key"_s));
            }
            EXPECT_FALSE(watchdog.rescued()) << "blocked on the pipe";
        }
        EXPECT_EQ(entries(), before); // nothing set aside, nothing made
        QFileInfo info(keyFile);
        // QFileInfo may otherwise answer from cached data instead of asking the file system.
        info.setCaching(false);
        // exists() follows a link to its target, so isSymLink() is needed to recognise a link
        // whose target has gone.
        EXPECT_TRUE(info.exists() || info.isSymLink());
        // The path must be free for the next case and for the final rename, which does not
        // overwrite. QFile::remove deletes a link itself, not its target.
        if (info.isDir())
            QDir(keyFile).removeRecursively();
        else
            QFile::remove(keyFile);
    }
    ASSERT_TRUE(QFile::rename(keyFile + u".good"_s, keyFile));
    EXPECT_EQ(keyFileBytes(), good);
    EXPECT_EQ(UnprotectKey(stored), u"before"_s);
}

TEST_F(ProtectedKeyTest, TooManyOpenFilesIsAnErrorAndLeavesTheKeyFileAlone) {
    const QString stored = ProtectKey(u"before"_s);
    const QByteArray good = keyFileBytes();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // open returns the lowest free descriptor, so every number below it is in use. If it is 7, a
    // limit of 7 allows only 0 to 6 and the next open fails. Nothing may open or close a
    // descriptor between this probe and setrlimit.
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    // Only the soft limit is lowered; the hard limit stays, so the old value can be restored
    // without privileges.
    rlimit low = saved;
    low.rlim_cur = rlim_t(lowestFree); // the next open fails with EMFILE
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    QString problem;
    const std::optional<QString> unprotected = UnprotectKey(stored, &problem);
    QString message;
    try {
        ProtectKey(u"k"_s);
    } catch (const std::runtime_error& e) {
        message = QString::fromUtf8(e.what());
    }
    // The limit is restored before any outcome is checked, because reading the key file again
    // needs a descriptor.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_EQ(unprotected, std::nullopt);
    EXPECT_TRUE(problem.contains(u"Too many open files"_s)) << problem.toStdString();
    EXPECT_TRUE(message.contains(u"Too many open files"_s)) << message.toStdString();
    EXPECT_EQ(keyFileBytes(), good);
    // A file that could not be opened is not known to be malformed, so it must not be set aside.
    EXPECT_FALSE(QFileInfo::exists(KeyFilePath() + u".damaged"_s));
    EXPECT_EQ(UnprotectKey(stored), u"before"_s);
}

TEST_F(ProtectedKeyTest, AKeyFileOthersCanReadIsNarrowedTo0600WithANote) {
    const QString stored = ProtectKey(u"k"_s);
    const auto mode = [] {
        struct stat info {};
        ::stat(QFile::encodeName(KeyFilePath()).constData(), &info);
        return info.st_mode & 07777;
    };
    ASSERT_EQ(::chmod(QFile::encodeName(KeyFilePath()).constData(), 0666), 0);
    QStringList notes;
    // Loose permissions do not make the key unusable: the value still opens, and the change is
    // reported through notes.
    EXPECT_EQ(UnprotectKey(stored, nullptr, &notes), u"k"_s);
    EXPECT_EQ(mode(), 0600u);
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().contains(KeyFilePath()) && notes.first().contains(u"0600"_s))
        << notes.first().toStdString();

    // Read access for the group alone is enough to trigger the narrowing.
    ASSERT_EQ(::chmod(QFile::encodeName(KeyFilePath()).constData(), 0640), 0);
    notes.clear();
    // ProtectKey runs first and does the narrowing, so the single note comes from it; the outer
    // call is given no list.
    EXPECT_EQ(UnprotectKey(ProtectKey(u"k2"_s, &notes)), u"k2"_s);
    EXPECT_EQ(mode(), 0600u);
    EXPECT_EQ(notes.size(), 1);
}

// A full disk while a malformed key file is replaced: the old file stays where it was and no
// temporary file is left.
TEST_F(ProtectedKeyTest, AFullDiskLeavesTheOldKeyFileInPlace) {
    const SmallTmpfs disk(dir.filePath(u"small"_s), 64);
    if (!disk.mounted())
        GTEST_SKIP() << disk.skipReason().toStdString();
    SetKeyFileDirectoryForTests(disk.filePath(u"keys"_s));
    // The folder and the malformed file must exist before fill(), so that the full disk affects
    // only the writing of the new key file.
    ASSERT_TRUE(QDir().mkpath(disk.filePath(u"keys"_s)));
    {
        QFile file(KeyFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("malformed");
    }
    disk.fill();
    try {
        ProtectKey(u"k"_s);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(u"Unable to write to "_s + KeyFilePath())) << e.what();
    }
    // The old file must still be under its own name, and the listing below shows that no
    // ".damaged" copy was made either.
    EXPECT_EQ(keyFileBytes(), "malformed");
    EXPECT_EQ(QDir(disk.filePath(u"keys"_s)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{u"apikey-protection.key"_s});
}

TEST_F(ProtectedKeyTest, AKeyFileThatCannotBeMadeIsAnErrorWithoutTheApiKey) {
    // A file where the key folder should be.
    QFile blocker(dir.filePath(u"blocked"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A path that runs through a regular file cannot be created even by root, whereas permission
    // bits would not stop root.
    SetKeyFileDirectoryForTests(dir.filePath(u"blocked/keys"_s));
    try {
        ProtectKey(u"never-shown-key"_s);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.startsWith(u"Unable to write to "_s + KeyFilePath())) << e.what();
        EXPECT_FALSE(message.contains(u"never-shown-key"_s));
    }
}

// Several programs saving at once on a first start all end up with the one key file.
TEST_F(ProtectedKeyTest, ConcurrentFirstUsesAgreeOnOneKeyFile) {
    constexpr int Threads = 8;
    // Sized beforehand, so each thread writes only its own element and needs no lock.
    std::vector<QString> stored(Threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back([&stored, i] { stored[i] = ProtectKey(u"key-%1"_s.arg(i)); });
    for (std::thread& t : threads)
        t.join();
    // If two threads each kept a key of their own, only one key file would remain, and the values
    // sealed with the other key would not open here.
    for (int i = 0; i < Threads; ++i)
        EXPECT_EQ(UnprotectKey(stored[i]), u"key-%1"_s.arg(i));
}

} // namespace
