#include "ResumeRecord.h"

#include "UsefulTools.h"

#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A list line as its result lines are made from it.
struct ResultTemplate {
    QString text;    // the line trimmed and lower-cased; a result line inserts ",CODE" after each address
    QString address; // empty: the line gets no result line
    qsizetype addressEnd = 0;
    int addressCount = 0;
};

int occurrences(const QString& text, const QString& part) {
    int count = 0;
    for (qsizetype at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + part.size()))
        ++count;
    return count;
}

ResultTemplate templateOf(const QString& line) {
    ResultTemplate t;
    t.text = TrimControl(LowerAZ(line));
    t.address = WellFormedAddress(line);
    if (!t.address.isEmpty()) {
        t.addressEnd = t.text.indexOf(t.address) + t.address.size();
        t.addressCount = occurrences(t.text, t.address);
    }
    return t;
}

// The text up to the end of the line's first address: the same for a list line and its result lines.
QString matchKey(const QString& text, const QString& address) {
    return text.left(text.indexOf(address) + address.size());
}

// Whether a result line was made from the list line: the same text with one code after every
// occurrence of the address.
bool answers(const QString& resultLine, const ResultTemplate& t) {
    const qsizetype inserted = resultLine.size() - t.text.size();
    if (inserted < t.addressCount || inserted % t.addressCount != 0 || resultLine.at(t.addressEnd) != QLatin1Char(','))
        return false;
    const QString code = resultLine.mid(t.addressEnd + 1, inserted / t.addressCount - 1);
    QString expected = t.text;
    expected.replace(t.address, t.address + QLatin1Char(',') + code);
    return expected == resultLine;
}

// The whole result lines of a file by their match key; a missing file has none.
struct ResultFile {
    QHash<QString, QStringList> linesByKey;
    qint64 size = 0;
    qint64 wholeSize = 0;
};

ResultFile readResultFile(const QString& path) {
    ResultFile file;
    if (!QFileInfo::exists(path))
        return file;
    QString reason;
    const std::optional<QByteArray> bytes = ReadRegularFile(path, MaxTextFileSize, &reason);
    if (!bytes)
        throw std::runtime_error(
            QStringLiteral("Cannot read the result file \"%1\" to resume: %2.").arg(path, reason).toStdString());
    file.size = bytes->size();
    file.wholeSize = bytes->lastIndexOf('\n') + 1;
    for (const QString& line : DecodeTextLines(bytes->left(file.wholeSize))) {
        const QString address = WellFormedAddress(line);
        if (!address.isEmpty())
            file.linesByKey[matchKey(line, address)].append(line);
    }
    return file;
}

} // namespace

ResumeRecord::ResumeRecord(const QString& folder, const QStringList& lines) {
    const QDir dir(folder);
    const std::pair<QString, ResultFile> files[] = {
        {ValidResultsFile, readResultFile(dir.filePath(ValidResultsFile))},
        {InvalidResultsFile, readResultFile(dir.filePath(InvalidResultsFile))},
        {UnknownResultsFile, readResultFile(dir.filePath(UnknownResultsFile))},
        {AllResultsFile, readResultFile(dir.filePath(AllResultsFile))}};
    for (const auto& [name, file] : files)
        if (file.wholeSize < file.size)
            tails_.append({dir.filePath(name), file.size, file.wholeSize});
    QHash<QString, QStringList> answered = files[0].second.linesByKey;
    for (auto it = files[1].second.linesByKey.cbegin(); it != files[1].second.linesByKey.cend(); ++it)
        answered[it.key()] += it.value();
    const QHash<QString, QStringList>& unknown = files[2].second.linesByKey;

    // Equal lines share the unknown lines recorded for them: each gets its share, rounded down,
    // so that a doubt costs a request rather than a line left unasked.
    QHash<QString, int> copies;
    done_.reserve(lines.size());
    for (const QString& line : lines) {
        const ResultTemplate t = templateOf(line);
        bool isDone = false;
        if (!t.address.isEmpty()) {
            const QString key = matchKey(t.text, t.address);
            // Each recorded line answers one list line: two equal lines need two.
            auto found = answered.find(key);
            for (qsizetype i = 0; found != answered.end() && i < found->size() && !isDone; ++i) {
                if (answers(found->at(i), t)) {
                    found->removeAt(i);
                    isDone = true;
                }
            }
            if (++copies[t.text] == 1) {
                int asked = 0;
                for (const QString& resultLine : unknown.value(key))
                    asked += answers(resultLine, t) ? 1 : 0;
                if (asked > 0)
                    passesAsked_.insert(t.text, asked);
            }
        }
        done_.append(isDone);
    }
    for (auto it = passesAsked_.begin(); it != passesAsked_.end(); ++it)
        it.value() /= copies.value(it.key(), 1);
}

int ResumeRecord::passesAsked(const QString& line) const {
    return passesAsked_.value(TrimControl(LowerAZ(line)), 0);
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
            notes << QStringLiteral("Removed an unfinished last line (%1 bytes) from %2")
                         .arg(tail.size - tail.wholeSize)
                         .arg(tail.path);
        ::close(fd);
    }
    return notes;
}
