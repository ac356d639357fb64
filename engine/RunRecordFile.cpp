#include "RunRecordFile.h"

#include "AppendUtf8ToFile.h"
#include "FdCloser.h"
#include "FileIo.h"
#include "LineIdentity.h"
#include "LineReader.h"

#include <QCryptographicHash>
#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray magic = QByteArrayLiteral("ravelmont-run-record 1");
const QByteArray listTag = QByteArrayLiteral("list ");
const QByteArray unknownTag = QByteArrayLiteral("unknown ");
const QByteArray continued = QByteArrayLiteral("continued");
const QByteArray completed = QByteArrayLiteral("completed");

bool fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

// A line identity as this class writes it, 16 hexadecimal digits; nothing for anything else (a
// torn one too).
std::optional<quint64> identityOf(QByteArrayView text) {
    bool ok = false;
    const quint64 value = text.toULongLong(&ok, 16);
    return ok && text.size() == 16 ? std::optional(value) : std::nullopt;
}

// Takes one whole line of the record into contents.
void takeLine(QByteArrayView line, RunRecordFile::Contents& contents) {
    if (line.startsWith(unknownTag)) {
        if (const std::optional<quint64> identity = identityOf(line.sliced(unknownTag.size())))
            ++contents.passesUsed[*identity];
    } else if (line == completed) {
        contents.completed = true;
    } else if (line == continued) {
        contents.completed = false;
    } else if (line.startsWith(listTag)) {
        const QList<QByteArray> parts = line.sliced(listTag.size()).toByteArray().split(' ');
        bool ok = false;
        const qsizetype count = parts.size() == 2 ? parts.at(1).toLongLong(&ok) : 0;
        if (ok && count >= 0) {
            contents.listDigest = QString::fromLatin1(parts.at(0));
            contents.lineCount = count;
        }
    }
}

} // namespace

const QString RunRecordFile::FileName = QStringLiteral(".Tessaline.run");

QString RunRecordFile::ListDigest(const QStringList& lines) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& line : lines) {
        hash.addData(line.toUtf8());
        hash.addData(QByteArrayView("\n"));
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<RunRecordFile::Contents> RunRecordFile::read(const QString& folder, QString* error) {
    struct stat info {};
    QString reason;
    const int fd = OpenRegularFile(QDir(folder).filePath(FileName), O_RDONLY, info, &reason);
    if (fd < 0) {
        fail(error, errno == ENOENT ? QStringLiteral("no run record") : reason);
        return std::nullopt;
    }
    const FdCloser closer(fd);
    Contents contents;
    bool isRecord = false;
    LinesExtent extent;
    const auto onLine = [&](QByteArrayView line, bool first) {
        if (first)
            isRecord = line == magic;
        else if (isRecord)
            takeLine(line, contents);
    };
    if (!ForEachLine(fd, onLine, extent)) {
        fail(error, ErrnoText(errno));
        return std::nullopt;
    }
    if (!isRecord || contents.listDigest.isEmpty()) {
        fail(error, QStringLiteral("it is not a run record"));
        return std::nullopt;
    }
    return contents;
}

RunRecordFile::~RunRecordFile() {
    close();
}

void RunRecordFile::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool RunRecordFile::open(const QString& folder, int flags, QString* error) {
    close();
    struct stat info {};
    QString reason;
    // Read and write: taking a record up looks at its last byte.
    fd_ = OpenRegularFile(QDir(folder).filePath(FileName), O_RDWR | O_APPEND | flags, info, &reason);
    return fd_ >= 0 || fail(error, reason);
}

bool RunRecordFile::create(const QString& folder, const QString& listDigest, qsizetype lineCount, QString* error) {
    return open(folder, O_CREAT | O_TRUNC, error) &&
           append(magic + '\n' + listTag + listDigest.toLatin1() + ' ' + QByteArray::number(lineCount) + '\n', error);
}

bool RunRecordFile::takeUp(const QString& folder, QString* error) {
    if (!open(folder, 0, error))
        return false;
    // A line torn by a kill gets its end, so that it stays one bad line the reader skips.
    char last = '\n';
    const off_t size = ::lseek(fd_, 0, SEEK_END);
    const bool torn = size > 0 && ::pread(fd_, &last, 1, size - 1) == 1 && last != '\n';
    return append((torn ? QByteArrayLiteral("\n") : QByteArray()) + continued + '\n', error);
}

bool RunRecordFile::addUnknown(const QString& line, QString* error) {
    return append(unknownTag + QByteArray::number(LineIdentity(line), 16).rightJustified(16, '0') + '\n', error);
}

bool RunRecordFile::markCompleted(QString* error) {
    return append(completed + '\n', error);
}

bool RunRecordFile::append(const QByteArray& record, QString* error) {
    if (fd_ < 0)
        return fail(error, QStringLiteral("the run record is not open"));
    return AppendWhole(fd_, record, error);
}
