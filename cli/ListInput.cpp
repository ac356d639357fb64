#include "ListInput.h"

#include "CommandLine.h"
#include "FdCloser.h"
#include "FileIo.h"
#include "TextFile.h"

#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The bytes of the start of a list looked at for a NUL, which no text list holds.
constexpr qsizetype binaryProbeBytes = 64 * 1024;

const QString tooLarge = QStringLiteral("it holds more than 1 GiB, the most the program can hold");

// A name as a shell command takes it.
QString shellWord(const QString& word) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+=,-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    return u'\'' + QString(word).replace(u'\'', QStringLiteral("'\\''")) + u'\'';
}

// The whole of a stream (a pipe, a terminal, a socket), read as it comes. The stop signals are
// heard on another thread meanwhile, so the wait may take as long as the writer.
QByteArray readStream(int fd, QString* error) {
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        // The descriptor may be non-blocking (a named pipe is opened so): wait for its bytes.
        pollfd input{fd, POLLIN, 0};
        if (::poll(&input, 1, -1) < 0 && errno != EINTR) {
            *error = ErrnoText(errno);
            return {};
        }
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0) {
            *error = ErrnoText(errno);
            return {};
        }
        if (n == 0)
            return bytes;
        if (bytes.size() + n > MaxTextFileSize) {
            *error = tooLarge;
            return {};
        }
        bytes.append(buffer, n);
    }
}

// The bytes of an open list, whatever it is; empty error when they were read.
QByteArray readList(int fd, QString* error) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        *error = ErrnoText(errno);
        return {};
    }
    if (S_ISDIR(info.st_mode)) {
        *error = QStringLiteral("it is a folder");
        return {};
    }
    if (S_ISREG(info.st_mode)) {
        // Opened without blocking; a regular file reads the same either way.
        return ReadOpenFile(fd, info.st_size, MaxTextFileSize, error).value_or(QByteArray());
    }
    if (!S_ISFIFO(info.st_mode) && !S_ISSOCK(info.st_mode) && ::isatty(fd) != 1) {
        *error = QStringLiteral("it is a device, not a file, a pipe or a terminal");
        return {};
    }
    return readStream(fd, error);
}

// The lines of a list's bytes; shownName names the list in the refusal of what is no text.
QStringList decode(const QByteArray& bytes, const QString& file, const QString& shownName, QString* error) {
    if (const QString what = NotATextList(bytes, file); !what.isEmpty())
        throw std::runtime_error(QString(shownName + QStringLiteral(" is ") + what).toStdString());
    try {
        return DecodeTextLines(bytes);
    } catch (const std::runtime_error& e) {
        *error = QString::fromUtf8(e.what());
    }
    return {};
}

// The first list is taken as it is: appending it to the empty list would copy every line's entry.
void append(QStringList& lines, QStringList more) {
    if (lines.isEmpty())
        lines = std::move(more);
    else
        lines += more;
}

// The byte order of UTF-16 text without its mark, told by where its NULs stand: the high halves
// of Latin characters, all at odd offsets (little-endian) or all at even ones. Empty when the
// bytes do not look so.
const char* utf16WithoutMark(QByteArrayView probe) {
    qsizetype nuls[2] = {0, 0};
    for (qsizetype i = 0; i < probe.size(); ++i)
        if (probe[i] == '\0')
            ++nuls[i % 2];
    const qsizetype pairs = probe.size() / 2;
    if (nuls[0] == 0 && nuls[1] * 2 >= pairs && pairs > 0)
        return "UTF-16LE";
    if (nuls[1] == 0 && nuls[0] * 2 >= pairs && pairs > 0)
        return "UTF-16BE";
    return nullptr;
}

} // namespace

QString NotATextList(QByteArrayView bytes, const QString& file) {
    struct Compressed {
        QByteArrayView magic;
        const char* name;
        const char* command; // writes the decompressed text on standard output
    };
    static const Compressed compressed[] = {
        {"\x1f\x8b", "a gzip file", "zcat"},
        {"BZh", "a bzip2 file", "bzcat"},
        {QByteArrayView("\xfd"
                        "7zXZ\0",
                        6),
         "an xz file", "xzcat"},
        {"\x28\xb5\x2f\xfd", "a zstd file", "zstdcat"},
        {"LZIP", "an lzip file", "lzip -dc"},
        {"\x04\x22\x4d\x18", "an lz4 file", "lz4cat"},
        {"PK\x03\x04", "a zip archive (a .xlsx or .ods spreadsheet is one too)", "unzip -p"},
    };
    for (const Compressed& format : compressed)
        if (bytes.startsWith(format.magic))
            return QStringLiteral("%1: decompress it first, for example with %2 %3 | ravelmont-verify -")
                .arg(QLatin1String(format.name), QLatin1String(format.command), shellWord(file));
    struct Binary {
        QByteArrayView magic;
        const char* name;
    };
    static const Binary binary[] = {
        {QByteArrayView("7z\xbc\xaf\x27\x1c", 6), "a 7-Zip archive"},
        {"%PDF-", "a PDF document"},
        {"\x89PNG\r\n\x1a\n", "a PNG image"},
        {"\xff\xd8\xff", "a JPEG image"},
        {"GIF8", "a GIF image"},
        {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", "a Microsoft Office document (save it as CSV first)"},
        {"\x7f"
         "ELF",
         "a program"},
    };
    for (const Binary& format : binary)
        if (bytes.startsWith(format.magic))
            return QLatin1String(format.name) + QStringLiteral(", not a text list");
    if (bytes.size() > 262 && bytes.sliced(257, 5) == "ustar")
        return QStringLiteral("a tar archive, not a text list");
    // UTF-16 has a NUL in nearly every character; without its mark it is read as bytes.
    const QByteArrayView probe = bytes.first(std::min(bytes.size(), binaryProbeBytes));
    if (!bytes.startsWith("\xff\xfe") && !bytes.startsWith("\xfe\xff") && probe.contains('\0')) {
        if (const char* encoding = utf16WithoutMark(probe))
            return QStringLiteral("UTF-16 text without a byte-order mark: convert it first, for example with iconv "
                                  "-f %1 -t UTF-8 %2 | ravelmont-verify -")
                .arg(QLatin1String(encoding), shellWord(file));
        return QStringLiteral("a binary file (it holds NUL bytes), not a text list");
    }
    return QString();
}

QStringList ReadLists(const QStringList& names) {
    QStringList lines;
    for (const QString& name : names) {
        QString error;
        if (name == StandardInputName) {
            const QByteArray bytes = readList(STDIN_FILENO, &error);
            if (error.isEmpty())
                append(lines, decode(bytes, QStringLiteral("FILE"), QStringLiteral("standard input"), &error));
            if (!error.isEmpty())
                throw std::runtime_error(
                    QStringLiteral("Cannot read the list from standard input: %1.").arg(error).toStdString());
            continue;
        }
        // Without blocking: a named pipe opens at once, before a writer comes, and is then polled.
        const int fd = ::open(QFile::encodeName(name).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        QByteArray bytes;
        if (fd < 0) {
            error = ErrnoText(errno);
        } else {
            const FdCloser closer(fd);
            bytes = readList(fd, &error);
        }
        if (error.isEmpty())
            append(lines, decode(bytes, name, QStringLiteral("the list ") + name, &error));
        if (!error.isEmpty())
            throw std::runtime_error(QStringLiteral("Cannot read the file \"%1\": %2.").arg(name, error).toStdString());
    }
    return lines;
}
