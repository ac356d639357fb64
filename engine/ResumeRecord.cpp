#include "ResumeRecord.h"

#include "AddressRoutines.h"
#include "FdCloser.h"
#include "FileIo.h"
#include "Formatting.h"
#include "LineIdentity.h"
#include "LineReader.h"
#include "TextFile.h"
#include "WorkerTexts.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The code field that follows an address in a result line starting at from: a quoted field up to
// its closing quote, else up to the next comma. Gives where it ends, or -1 when it is not whole.
qsizetype codeFieldEnd(const QString& line, qsizetype from) {
    if (from >= line.size() || line.at(from) != u'"') {
        const qsizetype comma = line.indexOf(u',', from);
        return comma < 0 ? line.size() : comma;
    }
    for (qsizetype at = from + 1; at < line.size(); ++at) {
        if (line.at(at) != u'"')
            continue;
        if (at + 1 < line.size() && line.at(at + 1) == u'"')
            ++at;
        else
            return at + 1;
    }
    return -1;
}

// What one result file says: how many result lines answer each list line. A missing file says
// nothing.
struct ResultFile {
    QHash<quint64, int> answers;
    LinesExtent extent;
};

// One line up to its LF, decoded as the list was: UTF-8 when it is valid UTF-8, else Windows-1252.
void takeLine(QByteArrayView bytes, bool firstInFile, QHash<quint64, int>& answers) {
    if (firstInFile && bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // Lines end with CR LF; a lone CR ends one as well.
    qsizetype begin = 0;
    while (begin <= bytes.size()) {
        qsizetype end = bytes.indexOf('\r', begin);
        if (end < 0)
            end = bytes.size();
        const QByteArrayView part = bytes.sliced(begin, end - begin);
        begin = end + 1;
        if (part.isEmpty())
            continue;
        const QString line = part.isValidUtf8() ? QString::fromUtf8(part) : DecodeWindows1252(part);
        if (const std::optional<quint64> identity = ResultLineIdentity(line))
            ++answers[*identity];
    }
}

[[noreturn]] void cannotRead(const QString& path, const QString& reason) {
    throw std::runtime_error(
        QStringLiteral("Cannot read the result file \"%1\" to resume: %2.").arg(path, reason).toStdString());
}

// Where the last whole line of a file ends, found from its end: false, with errno set, when a
// read fails.
bool readTail(int fd, qint64 size, LinesExtent& extent) {
    extent = {size, 0};
    char buffer[65536];
    for (qint64 end = size; end > 0;) {
        const qint64 begin = std::max<qint64>(0, end - qint64(sizeof buffer));
        const ssize_t got = ::pread(fd, buffer, size_t(end - begin), begin);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            errno = EIO; // the file was cut shorter meanwhile
        if (got <= 0)
            return false;
        if (const void* lf = ::memrchr(buffer, '\n', size_t(got))) {
            extent.wholeSize = begin + (static_cast<const char*>(lf) - buffer) + 1;
            return true;
        }
        end = begin;
    }
    return true;
}

// Reads the file as a stream: only the count of answers per list line is kept, never the lines.
// Without answers wanted only its end is read, for a line left unfinished there.
ResultFile readResultFile(const QString& path, bool answersWanted) {
    ResultFile file;
    struct stat info {};
    QString reason;
    const int fd = OpenRegularFile(path, O_RDONLY, info, &reason);
    if (fd < 0) {
        if (errno == ENOENT)
            return file;
        cannotRead(path, reason);
    }
    const FdCloser closer(fd);
    // A result line is some 40 bytes: room for the answers from the start spares rehashing them.
    if (answersWanted)
        file.answers.reserve(qsizetype(info.st_size / 40));
    const auto onLine = [&file](QByteArrayView line, bool first) { takeLine(line, first, file.answers); };
    const bool read =
        answersWanted ? ForEachLine(fd, onLine, file.extent) : readTail(fd, qint64(info.st_size), file.extent);
    if (!read)
        cannotRead(path, ErrnoText(errno));
    return file;
}

} // namespace

std::optional<quint64> ResultLineIdentity(const QString& resultLine) {
    const QString address = WellFormedAddress(resultLine);
    if (address.isEmpty())
        return std::nullopt;
    const qsizetype first = resultLine.indexOf(address) + address.size();
    if (first >= resultLine.size() || resultLine.at(first) != u',')
        return std::nullopt;
    const qsizetype codeEnd = codeFieldEnd(resultLine, first + 1);
    if (codeEnd < 0)
        return std::nullopt;
    QString listText;
    if (resultLine.indexOf(address, codeEnd) < 0) {
        // The address once, as nearly always: the list line is the result line without the code,
        // and gives it back when the address is still there once (not also across the cut).
        listText = resultLine.left(first) + QStringView(resultLine).sliced(codeEnd);
        if (listText.indexOf(address, first - address.size() + 1) >= 0)
            return std::nullopt;
    } else {
        const QString withCode = address + QStringView(resultLine).sliced(first, codeEnd - first);
        listText = resultLine.left(first) + resultLine.sliced(codeEnd).replace(withCode, address);
        // Only a line that gives back exactly this result line: the code cannot have hidden an address.
        QString remade = listText;
        remade.replace(address, withCode);
        if (remade != resultLine)
            return std::nullopt;
    }
    // What follows the code ends the address there too unless the code was quoted and more follows
    // it at once: only then can the list line's address differ.
    const bool addressEnds = codeEnd == resultLine.size() || resultLine.at(codeEnd) == u',';
    if (!addressEnds && WellFormedAddress(listText) != address)
        return std::nullopt;
    return LineIdentity(listText);
}

ResumeRecord::ResumeRecord(const QString& folder, const QStringList& lines) {
    // The list's lines are hashed on a thread of their own while the files are read (each takes
    // about as long for a list of a million lines), or at get() when no thread can be had.
    std::future<QList<quint64>> list = std::async(std::launch::async | std::launch::deferred, [&lines] {
        QList<quint64> identities;
        identities.reserve(lines.size());
        for (const QString& line : lines)
            identities.append(LineIdentity(line));
        return identities;
    });
    const QDir dir(folder);
    QHash<quint64, int> answered;
    QHash<quint64, int> unknown;
    for (const QString& name : {ValidResultsFile, InvalidResultsFile, UnknownResultsFile, AllResultsFile}) {
        ResultFile file = readResultFile(dir.filePath(name), name != AllResultsFile);
        if (file.extent.wholeSize < file.extent.size)
            tails_.append({dir.filePath(name), file.extent.size, file.extent.wholeSize});
        if (name == UnknownResultsFile) {
            unknown = std::move(file.answers);
        } else if (answered.isEmpty()) {
            answered = std::move(file.answers);
        } else {
            for (auto it = file.answers.cbegin(); it != file.answers.cend(); ++it)
                answered[it.key()] += it.value();
        }
    }

    const QList<quint64> identities = list.get();
    QHash<quint64, int> copies; // of the lines that unknownResults.csv names
    done_.reserve(lines.size());
    // Only the text of a line with its address is ever recorded (ResultLineIdentity checks it), so a
    // line without one finds nothing.
    for (const quint64 identity : identities) {
        if (unknown.contains(identity))
            ++copies[identity];
        // Each recorded line answers one list line: two equal lines need two.
        const auto found = answered.find(identity);
        const bool isDone = found != answered.end() && *found > 0;
        if (isDone)
            --*found;
        done_.append(isDone);
    }
    // Equal lines share the unknown lines recorded for them: each gets its share, rounded down,
    // so that a doubt costs a request rather than a line left unasked.
    for (auto it = copies.cbegin(); it != copies.cend(); ++it)
        if (const int asked = unknown.value(it.key()) / it.value(); asked > 0)
            passesAsked_.insert(it.key(), asked);
}

int ResumeRecord::passesAsked(const QString& line) const {
    return passesAsked_.value(LineIdentity(line), 0);
}

QStringList ResumeRecord::cutUnfinishedLines() const {
    QStringList notes;
    for (const UnfinishedTail& tail : tails_) {
        struct stat info {};
        QString reason;
        const int fd = OpenRegularFile(tail.path, O_WRONLY, info, &reason);
        if (fd < 0)
            continue;
        if (info.st_size == tail.size && ::ftruncate(fd, tail.wholeSize) == 0)
            notes << QStringLiteral("Removed an unfinished last line (%1) from %2")
                         .arg(CountOf(tail.size - tail.wholeSize, u"byte", u"bytes"), tail.path);
        ::close(fd);
    }
    return notes;
}
