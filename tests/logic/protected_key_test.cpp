#include "ProtectedKey.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

class ProtectedKeyTest : public ::testing::Test {
protected:
    void SetUp() override { useKeyFolder(u"user-a"_s); }
    void TearDown() override { SetKeyFileDirectoryForTests(QString()); }
    void useKeyFolder(const QString& name) { SetKeyFileDirectoryForTests(dir.filePath(name)); }
    QByteArray keyFileBytes() const {
        QFile file(KeyFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QTemporaryDir dir;
};

TEST_F(ProtectedKeyTest, KeysComeBackAsTheyWere) {
    const QStringList keys = {u"k"_s, u"3f2a9c0d-77e1-4b7e-9c1d-a1b2c3d4e5f6"_s,
                              u"\u00FCn\u00EF\u00E7\u00F8d\u00E9 \U0001F511"_s, QString(1500, u'x')};
    for (const QString& key : keys) {
        const QString stored = ProtectKey(key);
        EXPECT_TRUE(stored.startsWith(u"enc1:"_s));
        if (key.size() >= 8) { // a short key turns up in any base64 text by chance
            EXPECT_FALSE(stored.contains(key));
        }
        EXPECT_EQ(UnprotectKey(stored), key);
    }
}

TEST_F(ProtectedKeyTest, EachProtectionUsesAFreshNonce) {
    const QString key = u"same-key"_s;
    const QString first = ProtectKey(key);
    const QString second = ProtectKey(key);
    EXPECT_NE(first, second);
    EXPECT_NE(first.mid(5, 16), second.mid(5, 16)); // the nonce leads the base64 text
}

TEST_F(ProtectedKeyTest, EmptyAndPlainValues) {
    EXPECT_EQ(ProtectKey(QString()), QString());
    EXPECT_FALSE(QFile::exists(KeyFilePath())); // an empty key needs no key file
    EXPECT_EQ(UnprotectKey(QString()), QString());
    EXPECT_EQ(UnprotectKey(u"PLAIN-KEY-123"_s), u"PLAIN-KEY-123"_s);
    EXPECT_EQ(UnprotectKey(u"ENC1:abc"_s), u"ENC1:abc"_s); // the prefix is case-sensitive
}

TEST_F(ProtectedKeyTest, TheKeyFileIsPrivateAndHoldsNoApiKey) {
    const QString apiKey = u"secret-api-key-0042"_s;
    ProtectKey(apiKey);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(KeyFilePath()).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    const QByteArray bytes = keyFileBytes();
    EXPECT_EQ(bytes.size(), 32);
    EXPECT_FALSE(bytes.contains(apiKey.toUtf8()));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(QFileInfo(KeyFilePath()).path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{u"apikey-protection.key"_s});
}

TEST_F(ProtectedKeyTest, ReadingNeverMakesAKeyFile) {
    const QString stored = ProtectKey(u"k"_s);
    useKeyFolder(u"user-b"_s);
    EXPECT_EQ(UnprotectKey(stored), QString());
    EXPECT_FALSE(QFile::exists(KeyFilePath()));
}

TEST_F(ProtectedKeyTest, AValueThatCannotBeTurnedBackGivesTheEmptyKey) {
    const QString key = u"3f2a9c0d-77e1-4b7e"_s;
    const QString stored = ProtectKey(key);
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(5).toLatin1());
    const auto withSealed = [](const QByteArray& bytes) -> QString {
        return u"enc1:"_s + QString::fromLatin1(bytes.toBase64());
    };
    const auto flipped = [&](qsizetype at) -> QString {
        QByteArray bytes = sealed;
        bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
        return withSealed(bytes);
    };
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
    for (const QString& value : damaged)
        EXPECT_EQ(UnprotectKey(value), QString()) << value.toStdString();
    EXPECT_EQ(UnprotectKey(stored), key); // the untouched value still opens
}

TEST_F(ProtectedKeyTest, AnotherUsersValueGivesTheEmptyKey) {
    const QString stored = ProtectKey(u"user-a-key"_s);
    useKeyFolder(u"user-b"_s);
    const QString storedForB = ProtectKey(u"user-b-key"_s);
    EXPECT_EQ(UnprotectKey(stored), QString());
    EXPECT_EQ(UnprotectKey(storedForB), u"user-b-key"_s);
    useKeyFolder(u"user-a"_s);
    EXPECT_EQ(UnprotectKey(storedForB), QString());
    EXPECT_EQ(UnprotectKey(stored), u"user-a-key"_s);
}

TEST_F(ProtectedKeyTest, ADamagedKeyFileIsReplacedAndNeverCrashes) {
    const QString keyFile = KeyFilePath();
    const std::vector<std::function<void()>> damage = {
        [&] { // too short
            QFile file(keyFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("short");
        },
        [&] { ASSERT_TRUE(QDir().mkpath(keyFile)); },                             // a folder in its place
        [&] { ASSERT_TRUE(QFile::link(dir.filePath(u"elsewhere"_s), keyFile)); }, // a link
    };
    for (std::size_t i = 0; i < damage.size(); ++i) {
        const QString stored = ProtectKey(u"before"_s);
        QFile::remove(keyFile);
        damage[i]();
        EXPECT_EQ(UnprotectKey(stored), QString()) << "damage " << i;
        const QString again = ProtectKey(u"after"_s);
        EXPECT_EQ(UnprotectKey(again), u"after"_s) << "damage " << i;
        EXPECT_EQ(keyFileBytes().size(), 32);
        EXPECT_TRUE(QFileInfo::exists(keyFile + u".damaged"_s) || QFileInfo(keyFile + u".damaged"_s).isSymLink());
        QDir(keyFile + u".damaged"_s).removeRecursively();
        QFile::remove(keyFile + u".damaged"_s);
    }
}

TEST_F(ProtectedKeyTest, AKeyFileThatCannotBeMadeIsAnErrorWithoutTheApiKey) {
    // A file where the key folder should be.
    QFile blocker(dir.filePath(u"blocked"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SetKeyFileDirectoryForTests(dir.filePath(u"blocked/keys"_s));
    try {
        ProtectKey(u"never-shown-key"_s);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromUtf8(e.what());
        EXPECT_TRUE(message.startsWith(u"Unable to protect the API key"_s)) << e.what();
        EXPECT_FALSE(message.contains(u"never-shown-key"_s));
    }
}

// Several programs saving at once on a first start all end up with the one key file.
TEST_F(ProtectedKeyTest, ConcurrentFirstUsesAgreeOnOneKeyFile) {
    constexpr int Threads = 8;
    std::vector<QString> stored(Threads);
    std::vector<std::thread> threads;
    for (int i = 0; i < Threads; ++i)
        threads.emplace_back([&stored, i] { stored[i] = ProtectKey(u"key-%1"_s.arg(i)); });
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < Threads; ++i)
        EXPECT_EQ(UnprotectKey(stored[i]), u"key-%1"_s.arg(i));
}

} // namespace
