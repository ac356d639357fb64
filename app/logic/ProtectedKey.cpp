/*
 * Turns an API key into text fit for a settings file and back, using OpenSSL's AES-256-GCM under a
 * random key kept in a file of its own. Sealing reads that key file, makes it when it is missing
 * or damaged and reads it again, then encrypts and encodes the result. Opening runs the same
 * layout backwards and gives the empty text at a failed check, leaving the key file as it is. Both
 * directions build the path through one directory setting, and key bytes pass through a holder
 * that wipes them.
 */
#include "ProtectedKey.h"

#include "UsefulTools.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char Prefix[] = "enc1:";
// sizeof counts the closing zero byte, so this is 6 - 1 = 5.
constexpr int PrefixSize = sizeof(Prefix) - 1;
constexpr int KeySize = 32;
// 12 bytes is the nonce length GCM takes by default in OpenSSL, so neither direction sets a
// length. Another value would need that extra call.
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
// Far above any real API key; keeps the sizes within what the cipher calls take.
constexpr qsizetype MaxKeyBytes = 64 * 1024;

QString& keyDirectoryOverride() {
    static QString directory;
    return directory;
}

// Looked up on each call, so a changed override takes effect with the next path built.
QString keyDirectory() {
    const QString& chosen = keyDirectoryOverride();
    return chosen.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) : chosen;
}

// Secret bytes that are wiped when they go out of scope.
struct Secret {
    explicit Secret(qsizetype size) : bytes(size, '\0') {}
    // data() detaches a shared QByteArray, so a copy taken of bytes would keep its contents after
    // this wipe.
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes.data()); }
    QByteArray bytes;
};

// The error number comes in as an argument because building the message may itself change errno.
[[noreturn]] void failKeyFile(const QString& what, int error) {
    throw std::runtime_error(QStringLiteral("Unable to protect the API key: %1 %2 (%3)")
                                 .arg(what, KeyFilePath(), QString::fromLocal8Bit(std::strerror(error)))
                                 .toStdString());
}

// Missing lets a new file be made at once; Damaged means something occupies the name and must be
// moved away first, since link() would not replace it.
enum class KeyFileState { Missing, Damaged, Good };

// A good key file is a regular file (not a link) of exactly KeySize bytes.
KeyFileState readKeyFile(Secret& key) {
    const QByteArray path = QFile::encodeName(KeyFilePath());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // With O_NOFOLLOW a symbolic link at this name makes open fail with an error other than
    // ENOENT, so it counts as Damaged.
    if (fd < 0)
        return errno == ENOENT ? KeyFileState::Missing : KeyFileState::Damaged;
    struct stat info {};
    // Checks the opened descriptor, not the path, so the file examined is the one read. A file of
    // 31 or 33 bytes is refused before any reading.
    const bool good = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == KeySize &&
                      ReadExactly(fd, key.bytes.data(), KeySize);
    ::close(fd);
    return good ? KeyFileState::Good : KeyFileState::Damaged;
}

// Makes the key file in one step: the key goes into a private temporary file (mkstemp: mode
// 0600 from the start), which is then linked to the final name. link() never replaces a file, so
// when two programs race, both end up with the one that was linked first.
void createKeyFile() {
    const QString directory = keyDirectory();
    if (!QDir().mkpath(directory))
        failKeyFile(QStringLiteral("cannot make the folder of"), errno);
    const QByteArray finalPath = QFile::encodeName(KeyFilePath());
    // In the same folder as the final name, because a hard link cannot cross file systems. mkstemp
    // overwrites the X's in this buffer, which then holds the name that link and unlink need.
    QByteArray temporaryPath = QFile::encodeName(directory + QStringLiteral("/.apikey-protection.XXXXXX"));
    const int fd = ::mkstemp(temporaryPath.data());
    if (fd < 0)
        failKeyFile(QStringLiteral("cannot make"), errno);
    Secret key(KeySize);
    // fsync comes before the link, so the final name is not given to contents that are still
    // unwritten.
    bool written = RAND_bytes(key.data(), KeySize) == 1 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                   WriteAll(fd, key.bytes) && ::fsync(fd) == 0;
    // Kept now, since close and unlink may overwrite errno before the failure is reported.
    int error = errno;
    // close stands first so that it runs even when writing failed.
    written = ::close(fd) == 0 && written;
    // EEXIST is no failure: another program's key is already in place. The key made here is then
    // dropped, which is why the caller must read the file back.
    if (written && ::link(temporaryPath.constData(), finalPath.constData()) != 0 && errno != EEXIST) {
        error = errno;
        written = false;
    }
    ::unlink(temporaryPath.constData());
    if (!written)
        failKeyFile(QStringLiteral("cannot write"), error);
    // The new name is made durable too: a settings file saved later must not outlive its key.
    const int directoryFd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Best effort: a folder that cannot be opened or synced does not undo a key file already
    // linked.
    if (directoryFd >= 0) {
        ::fsync(directoryFd);
        ::close(directoryFd);
    }
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    CipherContext context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context)
        throw std::bad_alloc();
    return context;
}

const unsigned char* prefixBytes() {
    return reinterpret_cast<const unsigned char*>(Prefix);
}

} // namespace

void SetKeyFileDirectoryForTests(const QString& directory) {
    keyDirectoryOverride() = directory;
}

QString KeyFilePath() {
    return keyDirectory() + QStringLiteral("/apikey-protection.key");
}

QString ProtectKey(const QString& plainKey) {
    if (plainKey.isEmpty())
        return QString();
    Secret key(KeySize);
    KeyFileState state = readKeyFile(key);
    if (state == KeyFileState::Damaged) {
        // Nothing protected under it can be turned back any more; keep it aside and start afresh.
        const QString aside = KeyFilePath() + QStringLiteral(".damaged");
        QFile::remove(aside);
        if (::rename(QFile::encodeName(KeyFilePath()).constData(), QFile::encodeName(aside).constData()) != 0)
            failKeyFile(QStringLiteral("cannot replace the damaged"), errno);
        state = KeyFileState::Missing;
    }
    // Read back rather than taken from createKeyFile, as the file may hold the key of a program
    // that linked first.
    if (state == KeyFileState::Missing) {
        createKeyFile();
        if (readKeyFile(key) != KeyFileState::Good)
            failKeyFile(QStringLiteral("cannot read"), errno);
    }

    Secret plain(0);
    plain.bytes = plainKey.toUtf8();
    // This bound also makes the narrowing to int below lossless.
    if (plain.bytes.size() > MaxKeyBytes)
        throw std::runtime_error("Unable to protect the API key: it is too long.");
    const int plainSize = static_cast<int>(plain.bytes.size());
    // Layout is nonce, ciphertext, tag. A 20-byte key gives 12 + 20 + 16 = 48 bytes, which is 64
    // base64 characters and 69 with the prefix.
    QByteArray sealed(NonceSize + plainSize + TagSize, Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    unsigned char* cipherText = nonce + NonceSize;
    unsigned char* tag = cipherText + plainSize;

    CipherContext context = newContext();
    int length = 0;
    int finalLength = 0;
    // The order matters: a fresh nonce for each sealing, as GCM must not repeat one under the same
    // key; then the prefix as authenticated data (null output); then the text; and the tag only
    // after the final call. The same API key therefore gives different text each time.
    const bool sealedOk = RAND_bytes(nonce, NonceSize) == 1 &&
                          EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
                          EVP_EncryptUpdate(context.get(), nullptr, &length, prefixBytes(), PrefixSize) == 1 &&
                          EVP_EncryptUpdate(context.get(), cipherText, &length, plain.data(), plainSize) == 1 &&
                          EVP_EncryptFinal_ex(context.get(), cipherText + length, &finalLength) == 1 &&
                          length + finalLength == plainSize &&
                          EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, TagSize, tag) == 1;
    if (!sealedOk)
        throw std::runtime_error("Unable to protect the API key: the cipher failed.");
    return QLatin1String(Prefix) + QLatin1String(sealed.toBase64());
}

QString UnprotectKey(const QString& stored) {
    if (!stored.startsWith(QLatin1String(Prefix)))
        return stored;
    // Strict decoding: a stray character fails the whole value instead of being skipped.
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.sliced(PrefixSize).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& sealed = decoded.decoded;
    // The lower bound, 28 bytes, keeps cipherSize from going negative; the upper one matches the
    // limit on sealing.
    if (!decoded || sealed.size() < NonceSize + TagSize || sealed.size() > NonceSize + MaxKeyBytes + TagSize)
        return QString();
    Secret key(KeySize);
    if (readKeyFile(key) != KeyFileState::Good)
        return QString();

    // For 48 bytes this gives 48 - 12 - 16 = 20, with the tag in the last 16.
    const int cipherSize = static_cast<int>(sealed.size()) - NonceSize - TagSize;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const unsigned char* cipherText = nonce + NonceSize;
    QByteArray tag = sealed.right(TagSize);
    Secret plain(cipherSize);
    CipherContext context = newContext();
    int length = 0;
    int finalLength = 0;
    // The final call compares the tag, so it must be set before. Bytes decrypted earlier are
    // unproven until then and are used only when the whole chain succeeds.
    const bool opened = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
                        EVP_DecryptUpdate(context.get(), nullptr, &length, prefixBytes(), PrefixSize) == 1 &&
                        EVP_DecryptUpdate(context.get(), plain.data(), &length, cipherText, cipherSize) == 1 &&
                        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1 &&
                        EVP_DecryptFinal_ex(context.get(), plain.data() + length, &finalLength) == 1 &&
                        length + finalLength == cipherSize;
    // Checked first because fromUtf8 would turn malformed bytes into replacement characters,
    // giving a wrong key instead of none.
    if (!opened || !QByteArrayView(plain.bytes).isValidUtf8())
        return QString();
    return QString::fromUtf8(plain.bytes);
}
