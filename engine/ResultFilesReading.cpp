#include "ResultFilesReading.h"

#include "AddressRoutines.h"
#include "FdCloser.h"
#include "FileIo.h"
#include "LineIdentity.h"
#include "LineReader.h"
#include "TextFile.h"
#include "TextRules.h"
#include "WorkerTexts.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Where the inserted field follows: the list line (lower-cased, trimmed) up to the end of its
// address, which its result lines begin with too. -1 without an address.
qsizetype prefixLength(const QString& text, const QString& address) {
    if (address.isEmpty())
        return -1;
    const qsizetype at = text.indexOf(address);
    return at < 0 ? -1 : at + address.size();
}

class Matcher {
public:
    Matcher(const QStringList& lines, const LineKeys& keys) : lines_(lines), keys_(keys), state_(lines.size()) {}

    // The record a result line of a file with that verdict makes, of the list line it answers or
    // of none.
    void take(const QString& resultLine, Outcome outcome, const std::function<void(const JournalRecord&)>& onRecord) {
        const QString address = WellFormedAddress(resultLine);
        const qsizetype length = prefixLength(resultLine, address);
        if (length < 0 || length >= resultLine.size() || resultLine.at(length) != u',')
            return; // no result line: a header, a note
        QString field;
        QList<int> equal = guessedLines(resultLine, address, length, field);
        if (equal.isEmpty())
            equal = indexedLines(resultLine, address, length, field);
        const qsizetype chosen = choose(equal, outcome);
        const QByteArray stored = Journal::StoredLine(resultLine);
        if (chosen < 0) {
            // Kept as a line of the files, answering nothing.
            onRecord({-1, LineIdentity(resultLine), 0, 0, outcome, stored});
            return;
        }
        if (outcome == Outcome::Unknown && isFailure(field))
            outcome = Outcome::Failed;
        LineState& state = state_[chosen];
        if (outcome == Outcome::Unknown && state.unknown < 255)
            ++state.unknown;
        else if (outcome == Outcome::Valid || outcome == Outcome::Invalid)
            state.done = true;
        onRecord({chosen, keys_.identity(chosen), keys_.occurrence(chosen), 0, outcome, stored});
    }

private:
    // Nearly every field is a status code or an error text, followed by what came after the
    // address: the list line is guessed with the field ending at its first character that is no
    // letter or digit, at the next comma, or at the line's end; a guess counts only when a list
    // line gives back exactly this result line.
    QList<int> guessedLines(const QString& resultLine, const QString& address, qsizetype length, QString& field) const {
        const qsizetype from = length + 1;
        qsizetype word = from;
        while (word < resultLine.size() && resultLine.at(word).isLetterOrNumber())
            ++word;
        const qsizetype comma = resultLine.indexOf(u',', from);
        qsizetype tried = -1;
        for (const qsizetype end : {word, comma < 0 ? resultLine.size() : comma, resultLine.size()}) {
            if (std::exchange(tried, end) == end)
                continue;
            QList<int> lines =
                keys_.equalLines(LineIdentity(QString(resultLine.left(length) + QStringView(resultLine).sliced(end))));
            if (!lines.isEmpty() && givesBack(lines.first(), address, resultLine, field))
                return lines;
        }
        return {};
    }
    // Any other result line: the list lines whose text up to the end of the address is the same
    // are tried; they are indexed at the first such line only.
    QList<int> indexedLines(const QString& resultLine, const QString& address, qsizetype length, QString& field) {
        if (!indexed_) {
            indexed_ = true;
            for (qsizetype i = 0; i < lines_.size(); ++i) {
                const QString text = TrimControl(LowerAZ(lines_.at(i)));
                if (const qsizetype end = prefixLength(text, WellFormedAddress(lines_.at(i))); end >= 0)
                    byPrefix_.push_back({LineIdentity(QStringView(text).first(end)), int(i)});
            }
            std::sort(byPrefix_.begin(), byPrefix_.end());
        }
        const quint64 key = LineIdentity(QStringView(resultLine).first(length));
        for (auto it = std::lower_bound(byPrefix_.cbegin(), byPrefix_.cend(), std::pair(key, 0));
             it != byPrefix_.cend() && it->first == key; ++it)
            if (givesBack(it->second, address, resultLine, field))
                return keys_.equalLines(keys_.identity(it->second));
        return {};
    }
    // Of the equal list lines a result line answers: for a valid or invalid one the first not yet
    // answered, for an unknown one the one with the fewest unknown answers so far; -1: none.
    qsizetype choose(const QList<int>& equal, Outcome outcome) const {
        qsizetype chosen = -1;
        for (const int line : equal) {
            const LineState& state = state_.at(line);
            if (outcome == Outcome::Valid || outcome == Outcome::Invalid) {
                if (!state.done)
                    return line;
            } else if (chosen < 0 || state.unknown < state_.at(chosen).unknown) {
                chosen = line;
            }
        }
        return chosen;
    }
    // Whether the list line gives exactly this result line with one field for every occurrence of
    // its address; the field is set when it does.
    bool givesBack(qsizetype line, const QString& address, const QString& resultLine, QString& field) const {
        const QString text = TrimControl(LowerAZ(lines_.at(line)));
        const qsizetype occurrences = text.count(address);
        const qsizetype added = resultLine.size() - text.size();
        if (occurrences == 0 || added <= 0 || added % occurrences != 0)
            return false;
        const qsizetype length = prefixLength(text, address);
        field = resultLine.mid(length + 1, added / occurrences - 1);
        QString remade = text;
        remade.replace(address, address + u',' + field);
        return remade == resultLine;
    }
    // The text of a request that got no answer, as the worker writes it.
    static bool isFailure(const QString& field) {
        return field.startsWith(QLatin1String("Error ")) || field.startsWith(QLatin1String("\"Error "));
    }

    struct LineState {
        bool done = false;
        quint8 unknown = 0;
    };
    const QStringList& lines_;
    const LineKeys& keys_;
    std::vector<LineState> state_;
    bool indexed_ = false;
    std::vector<std::pair<quint64, int>> byPrefix_; // per list line with an address
};

void readFile(const QString& path, Outcome outcome, Matcher& matcher,
              const std::function<void(const JournalRecord&)>& onRecord) {
    struct stat info {};
    QString reason;
    const int fd = OpenRegularFile(path, O_RDONLY, info, &reason);
    if (fd < 0) {
        if (errno == ENOENT)
            return;
        throw std::runtime_error(
            QStringLiteral("Cannot read the result file \"%1\" to resume: %2.").arg(path, reason).toStdString());
    }
    const FdCloser closer(fd);
    const auto onLine = [&](QByteArrayView bytes, bool first) {
        if (first && bytes.startsWith("\xEF\xBB\xBF"))
            bytes = bytes.sliced(3);
        if (!bytes.isEmpty())
            matcher.take(bytes.isValidUtf8() ? QString::fromUtf8(bytes) : DecodeWindows1252(bytes), outcome, onRecord);
    };
    LinesExtent extent;
    if (!ForEachTextLine(fd, onLine, extent))
        throw std::runtime_error(QStringLiteral("Cannot read the result file \"%1\" to resume: %2.")
                                     .arg(path, ErrnoText(errno))
                                     .toStdString());
}

} // namespace

void ReadResultFiles(const QString& folder, const QStringList& lines, const LineKeys& keys,
                     const std::function<void(const JournalRecord&)>& onRecord) {
    Matcher matcher(lines, keys);
    const QDir dir(folder);
    readFile(dir.filePath(ValidResultsFile), Outcome::Valid, matcher, onRecord);
    readFile(dir.filePath(InvalidResultsFile), Outcome::Invalid, matcher, onRecord);
    readFile(dir.filePath(UnknownResultsFile), Outcome::Unknown, matcher, onRecord);
}
