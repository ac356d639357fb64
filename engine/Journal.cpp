#include "Journal.h"

#include "AppendUtf8ToFile.h"
#include "FdCloser.h"
#include "FileIo.h"
#include "LineReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

const QByteArray magic = QByteArrayLiteral("ravelmont-journal 1");
const QByteArray runTag = QByteArrayLiteral("run ");
const QByteArray recordTag = QByteArrayLiteral("r ");
const QByteArray completedLine = QByteArrayLiteral("completed");

bool fail(QString* error, const QString& reason) {
    if (error)
        *error = reason;
    return false;
}

QString path(const QString& folder) {
    return QDir(folder).filePath(Journal::FileName);
}

// The next blank-separated field of text from at; at moves past it.
QByteArrayView field(QByteArrayView text, qsizetype& at) {
    const qsizetype end = text.indexOf(' ', at);
    const QByteArrayView f = text.sliced(at, (end < 0 ? text.size() : end) - at);
    at = end < 0 ? text.size() : end + 1;
    return f;
}

// A number the writer could have written: one that does not fit T (a wrapped one would turn a
// record into one of no line, or of another occurrence) is no number.
template <typename T> bool number(QByteArrayView text, T& value, int base = 10) {
    bool ok = false;
    const qulonglong n = text.toULongLong(&ok, base);
    value = T(n);
    return ok && !text.isEmpty() && std::in_range<T>(n);
}

std::optional<JournalRecord> recordOf(QByteArrayView line) {
    JournalRecord r;
    qsizetype at = recordTag.size();
    const QByteArrayView listLine = field(line, at);
    if (listLine == "-")
        r.listLine = -1;
    const QByteArrayView outcome =
        ((r.listLine < 0 || number(listLine, r.listLine)) && number(field(line, at), r.identity, 16) &&
         number(field(line, at), r.occurrence) && number(field(line, at), r.pass))
            ? field(line, at)
            : QByteArrayView();
    if (outcome.size() != 1 || !QByteArrayView("viuf").contains(outcome.front()))
        return std::nullopt;
    r.outcome = Outcome(outcome.front());
    r.resultLine = line.sliced(at);
    return r;
}

std::optional<Journal::Head> headOf(QByteArrayView line) {
    Journal::Head head;
    qsizetype at = runTag.size();
    const QByteArrayView digest = field(line, at);
    if (digest.size() != 64 || !number(field(line, at), head.lineCount) || !number(field(line, at), head.passBudget))
        return std::nullopt;
    head.listDigest = QString::fromLatin1(digest);
    return head;
}

QByteArray headLine(const Journal::Head& head) {
    return runTag + head.listDigest.toLatin1() + ' ' + QByteArray::number(head.lineCount) + ' ' +
           QByteArray::number(head.passBudget) + '\n';
}

} // namespace

const QString Journal::FileName = QStringLiteral(".Tessaline.journal");

QString Journal::ListDigest(const QStringList& lines) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& line : lines) {
        hash.addData(line.toUtf8());
        hash.addData(QByteArrayView("\n"));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QByteArray Journal::StoredLine(const QString& resultLine) {
    QByteArray bytes = QStringView(resultLine).chopped(resultLine.endsWith(QLatin1String("\r\n")) ? 2 : 0).toUtf8();
    // List lines hold no line end, so the escapes are nearly never needed.
    if (bytes.contains('\\') || bytes.contains('\r') || bytes.contains('\n'))
        bytes.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n");
    return bytes;
}

QByteArray Journal::ResultLine(QByteArrayView stored) {
    QByteArray bytes;
    bytes.reserve(stored.size() + 2);
    if (!stored.contains('\\'))
        return bytes.append(stored).append("\r\n");
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const char c = stored.at(i);
        if (c != '\\' || i + 1 == stored.size()) {
            bytes.append(c);
            continue;
        }
        const char next = stored.at(++i);
        bytes.append(next == 'r' ? '\r' : next == 'n' ? '\n' : next);
    }
    return bytes.append("\r\n");
}

QByteArray Journal::RecordLine(const JournalRecord& r) {
    QByteArray line = recordTag;
    line.reserve(48 + r.resultLine.size());
    line += (r.listLine < 0 ? QByteArray("-") : QByteArray::number(r.listLine)) + ' ' +
            QByteArray::number(r.identity, 16).rightJustified(16, '0') + ' ' + QByteArray::number(r.occurrence) + ' ' +
            QByteArray::number(r.pass) + ' ' + char(r.outcome) + ' ';
    line += r.resultLine;
    line += '\n';
    return line;
}

bool Journal::exists(const QString& folder) {
    return QFileInfo::exists(path(folder));
}

std::optional<Journal::Contents>
Journal::read(const QString& folder, const std::function<void(const JournalRecord&)>& onRecord, QString* error) {
    struct stat info {};
    QString reason;
    const int fd = OpenRegularFile(path(folder), O_RDONLY, info, &reason);
    if (fd < 0) {
        fail(error, errno == ENOENT ? QStringLiteral("no journal") : reason);
        return std::nullopt;
    }
    const FdCloser closer(fd);
    Contents contents;
    bool isJournal = false;
    bool headSeen = false;
    LinesExtent extent;
    const auto onLine = [&](QByteArrayView line, bool first) {
        if (first) {
            isJournal = line == magic;
        } else if (!isJournal) {
            return;
        } else if (line.startsWith(recordTag)) {
            if (const std::optional<JournalRecord> record = recordOf(line); record && onRecord)
                onRecord(*record);
        } else if (line.startsWith(runTag)) {
            if (const std::optional<Head> head = headOf(line)) {
                contents.head = *head;
                contents.completed = false;
                headSeen = true;
            }
        } else if (line == completedLine) {
            contents.completed = true;
        }
    };
    if (!ForEachLine(fd, onLine, extent)) {
        fail(error, ErrnoText(errno));
        return std::nullopt;
    }
    if (!isJournal || !headSeen) {
        fail(error, QStringLiteral("it is not a journal of this program"));
        return std::nullopt;
    }
    return contents;
}

Journal::~Journal() {
    close();
}

void Journal::close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool Journal::create(const QString& folder, const Head& head, const QString& recordsFile, QString* error) {
    close();
    struct stat info {};
    QString reason;
    fd_ = OpenRegularFile(path(folder), O_WRONLY | O_APPEND | O_CREAT | O_TRUNC, info, &reason);
    if (fd_ < 0)
        return fail(error, reason);
    if (!write(magic + '\n' + headLine(head), error))
        return false;
    if (recordsFile.isEmpty())
        return true;
    // A piece at a time: a million records are never held at once. A kill in between leaves a
    // last record cut, which counts for nothing.
    QFile records(recordsFile);
    if (!records.open(QIODevice::ReadOnly))
        return fail(error, records.errorString());
    for (QByteArray piece; !(piece = records.read(1 << 20)).isEmpty();)
        if (!write(piece, error))
            return false;
    return records.error() == QFileDevice::NoError || fail(error, records.errorString());
}

bool Journal::takeUp(const QString& folder, const Head& head, QString* error) {
    close();
    struct stat info {};
    QString reason;
    // Read and write: the end of a line cut by a kill is looked for.
    fd_ = OpenRegularFile(path(folder), O_RDWR | O_APPEND, info, &reason);
    if (fd_ < 0)
        return fail(error, reason);
    // Everything after the last LF is a record the kill cut: it counted for nothing and goes.
    off_t whole = info.st_size;
    char last = '\n';
    while (whole > 0 && ::pread(fd_, &last, 1, whole - 1) == 1 && last != '\n')
        --whole;
    if (whole < info.st_size && ::ftruncate(fd_, whole) != 0)
        return fail(error, ErrnoText(errno));
    return write(headLine(head), error);
}

bool Journal::append(const JournalRecord& record, QString* error) {
    return write(RecordLine(record), error);
}

bool Journal::markCompleted(QString* error) {
    return write(completedLine + '\n', error);
}

bool Journal::write(const QByteArray& bytes, QString* error) {
    if (fd_ < 0)
        return fail(error, QStringLiteral("the journal is not open"));
    return AppendWhole(fd_, bytes, error);
}
