#include "ProtectedKey.h"

#include "FdCloser.h"
#include "FileIo.h"

#include <QByteArray>
#include <QFile>
#include <QStandardPaths>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char Prefix[] = "enc1:";
constexpr int PrefixSize = sizeof(Prefix) - 1;
constexpr int KeySize = 32;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
// Far above any real API key; keeps the sizes within what the cipher calls take.
constexpr qsizetype MaxKeyBytes = 64 * 1024;

QString& keyDirectoryOverride() {
    static QString directory;
    return directory;
}

QString keyDirectory() {
    const QString& chosen = keyDirectoryOverride();
    return chosen.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) : chosen;
}

// Secret bytes that are wiped when they go out of scope.
struct Secret {
    explicit Secret(qsizetype size) : bytes(size, '\0') {}
    ~Secret() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    unsigned char* data() { return reinterpret_cast<unsigned char*>(bytes.data()); }
    QByteArray bytes;
};

// A failure to make the key file.
[[noreturn]] void failWrite(const QString& reason) {
    throw std::runtime_error(QStringLiteral("Unable to write to %1 (%2)").arg(KeyFilePath(), reason).toStdString());
}

// A key file that is there but cannot be used; it is left as it is.
struct KeyFileUnusable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void failUnusable(const QString& reason) {
    throw KeyFileUnusable(
        QStringLiteral("the key file %1 cannot be used (%2)").arg(KeyFilePath(), reason).toStdString());
}

enum class KeyFileState { Missing, Malformed, Good };

// Reads the key file. Missing: there is none. Malformed: a regular file of the user's own whose
// content cannot be a key (the wrong size). Any other trouble (a link, a pipe, a folder, another
// user's file, an error opening or reading it) throws, and the file is left alone. The file is
// opened without blocking and without following a link; a mode wider than 0600 is narrowed,
// with a note for the status log.
KeyFileState readKeyFile(Secret& key, QStringList* notes) {
    struct stat info {};
    QString reason;
    const int fd = OpenRegularFile(KeyFilePath(), O_RDONLY, info, &reason);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) // ENOTDIR: a file stands where its folder would be
            return KeyFileState::Missing;
        failUnusable(reason);
    }
    const FdCloser closer(fd);
    if (info.st_uid != ::geteuid())
        failUnusable(QStringLiteral("it belongs to another user"));
    if ((info.st_mode & 077) != 0) {
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
            failUnusable(ErrnoText(errno));
        if (notes)
            *notes << QStringLiteral("Other users could read the key file %1; its mode is now 0600").arg(KeyFilePath());
    }
    if (info.st_size != KeySize)
        return KeyFileState::Malformed;
    if (!ReadExactly(fd, key.bytes.data(), KeySize)) {
        if (errno == 0) // it shrank since fstat
            return KeyFileState::Malformed;
        failUnusable(ErrnoText(errno));
    }
    return KeyFileState::Good;
}

// Makes the key file in one step: the key goes into a private temporary file (mkstemp: mode
// 0600 from the start), which is then linked to the final name. link() never replaces a file, so
// when two programs race, both end up with the one that was linked first. A malformed key file is
// set aside as "...damaged" only once its successor is written, so a failure leaves it in place.
void createKeyFile(bool replaceMalformed) {
    const QString directory = keyDirectory();
    if (!MakePrivateFolder(directory))
        failWrite(QStringLiteral("its folder cannot be made: %1").arg(ErrnoText(errno)));
    const QByteArray finalPath = QFile::encodeName(KeyFilePath());
    QByteArray temporaryPath = QFile::encodeName(directory + QStringLiteral("/.apikey-protection.XXXXXX"));
    const int fd = ::mkstemp(temporaryPath.data());
    if (fd < 0)
        failWrite(ErrnoText(errno));
    Secret key(KeySize);
    bool written = RAND_bytes(key.data(), KeySize) == 1 && ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 &&
                   WriteAll(fd, key.bytes) && ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && replaceMalformed) {
        const QByteArray aside = finalPath + ".damaged";
        if (::rename(finalPath.constData(), aside.constData()) != 0 && errno != ENOENT) {
            written = false;
            error = errno;
        }
    }
    if (written && ::link(temporaryPath.constData(), finalPath.constData()) != 0 && errno != EEXIST) {
        written = false;
        error = errno;
    }
    ::unlink(temporaryPath.constData());
    if (!written)
        failWrite(ErrnoText(error));
    // The new name is made durable too: a settings file saved later must not outlive its key.
    SyncFolder(directory);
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

qsizetype StoredKeyLength(const QString& plainKey) {
    if (plainKey.isEmpty())
        return 0;
    const qsizetype sealed = NonceSize + plainKey.toUtf8().size() + TagSize;
    return PrefixSize + 4 * ((sealed + 2) / 3);
}

QString ProtectKey(const QString& plainKey, QStringList* notes) {
    if (plainKey.isEmpty())
        return QString();
    Secret key(KeySize);
    try {
        const KeyFileState state = readKeyFile(key, notes);
        if (state != KeyFileState::Good) {
            createKeyFile(state == KeyFileState::Malformed);
            if (readKeyFile(key, notes) != KeyFileState::Good)
                failUnusable(QStringLiteral("it was just made but cannot be read back"));
        }
    } catch (const KeyFileUnusable& e) {
        throw std::runtime_error(
            QStringLiteral("Unable to protect the API key: %1").arg(QString::fromUtf8(e.what())).toStdString());
    }

    Secret plain(0);
    plain.bytes = plainKey.toUtf8();
    if (plain.bytes.size() > MaxKeyBytes)
        throw std::runtime_error("Unable to protect the API key: it is too long.");
    const int plainSize = static_cast<int>(plain.bytes.size());
    QByteArray sealed(NonceSize + plainSize + TagSize, Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    unsigned char* cipherText = nonce + NonceSize;
    unsigned char* tag = cipherText + plainSize;

    CipherContext context = newContext();
    int length = 0;
    int finalLength = 0;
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

std::optional<QString> UnprotectKey(const QString& stored, QString* problem, QStringList* notes) {
    if (!stored.startsWith(QLatin1String(Prefix)))
        return stored;
    const auto cannot = [problem](const QString& why) -> std::optional<QString> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    const auto decoded =
        QByteArray::fromBase64Encoding(stored.sliced(PrefixSize).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const QByteArray& sealed = decoded.decoded;
    if (!decoded || sealed.size() < NonceSize + TagSize || sealed.size() > NonceSize + MaxKeyBytes + TagSize)
        return cannot(QStringLiteral("the stored value is damaged"));
    Secret key(KeySize);
    try {
        switch (readKeyFile(key, notes)) {
        case KeyFileState::Missing:
            return cannot(QStringLiteral("the key file %1 is missing").arg(KeyFilePath()));
        case KeyFileState::Malformed:
            return cannot(QStringLiteral("the key file %1 is damaged").arg(KeyFilePath()));
        case KeyFileState::Good:
            break;
        }
    } catch (const KeyFileUnusable& e) {
        return cannot(QString::fromUtf8(e.what()));
    }

    const int cipherSize = static_cast<int>(sealed.size()) - NonceSize - TagSize;
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    const unsigned char* cipherText = nonce + NonceSize;
    QByteArray tag = sealed.right(TagSize);
    Secret plain(cipherSize);
    CipherContext context = newContext();
    int length = 0;
    int finalLength = 0;
    const bool opened = EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
                        EVP_DecryptUpdate(context.get(), nullptr, &length, prefixBytes(), PrefixSize) == 1 &&
                        EVP_DecryptUpdate(context.get(), plain.data(), &length, cipherText, cipherSize) == 1 &&
                        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1 &&
                        EVP_DecryptFinal_ex(context.get(), plain.data() + length, &finalLength) == 1 &&
                        length + finalLength == cipherSize;
    if (!opened || !QByteArrayView(plain.bytes).isValidUtf8())
        return cannot(QStringLiteral("it was changed, or protected with another user's key file"));
    return QString::fromUtf8(plain.bytes);
}
