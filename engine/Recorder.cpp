#include "Recorder.h"

#include "AtomicFile.h"
#include "TextRules.h"
#include "WorkerTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <future>

namespace {

const QString& fileOf(Outcome outcome) {
    return ResultFileName(outcome == Outcome::Valid     ? Verdict::Valid
                          : outcome == Outcome::Invalid ? Verdict::Invalid
                                                        : Verdict::Unknown);
}

} // namespace

Recorder::Recorder(QString folder, std::function<void(const QString&, const QString&)> lost,
                   std::function<void(const QString&)> note)
    : folder_(std::move(folder)), lost_(std::move(lost)), note_(std::move(note)), files_(folder_) {}

void Recorder::begin(const Start& start) {
    start_ = start;
    recording_ = true;
    keys_ = std::move(start_.keys);
    // Telling a million lines apart takes a while: it is done beside the run's start, which the
    // first request then need not wait for.
    if (!keys_)
        pendingKeys_ =
            std::async(std::launch::async | std::launch::deferred, [lines = start.lines] { return LineKeys(lines); });
    flags_ = QList<quint8>(start.lines.size(), 0);
    filesChanged_.clear();
    files_.reserveDescriptors();
    for (const QString& name : ResultFileNames)
        startFile(name);
    // Kept files hold what earlier runs wrote, in their order: the end makes them anew.
    if (start.keepFiles)
        filesChanged_ = QList<QString>(std::begin(ResultFileNames), std::end(ResultFileNames));
    const Journal::Head head{start.listDigest, start.lines.size(), start.passBudget};
    QString reason;
    journalOpen_ = start.takeUpJournal ? journal_.takeUp(folder_, head, &reason)
                                       : journal_.create(folder_, head, start.startingRecordsFile, &reason);
    if (!journalOpen_)
        note_(QStringLiteral("Could not write the journal %1: %2").arg(files_.path(Journal::FileName), reason));
    // Its records are in the journal now; a program ended by a second signal leaves it no later.
    else if (!start.startingRecordsFile.isEmpty())
        QFile::remove(start.startingRecordsFile);
    removeLeftovers(start.startingRecordsFile);
}

// A program killed while it read an older folder's result files leaves their records behind, and
// one killed while it made a result file from the journal leaves that file's new copy; the run
// holds the folder now, so no other run is still writing one.
void Recorder::removeLeftovers(const QString& current) const {
    for (const QString& name : ResultFileNames)
        RemoveLeftTemporaries(files_.path(name));
    QDir dir(folder_);
    const QStringList left =
        dir.entryList({Journal::FileName + QStringLiteral(".start-*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : left)
        if (dir.filePath(name) != current)
            dir.remove(name);
}

void Recorder::startPass() {
    startFile(UnknownResultsFile);
}

void Recorder::lineAdded(const QString& line) {
    keys().append(line);
    flags_.append(0);
}

void Recorder::record(int listIndex, int pass, Outcome outcome, const QString& resultLine, bool toAllResults) {
    if (!recording_)
        return; // the recording has ended
    const bool ofTheList = listIndex >= 0 && listIndex < flags_.size();
    if (ofTheList && journalOpen_) {
        // A paid result the journal refused must not go missing from the files made from it at the end.
        unjournaled_.append({{listIndex, keys().identity(listIndex), keys().occurrence(listIndex), pass, outcome, {}},
                             Journal::StoredLine(resultLine)});
        QString reason;
        if (!writeUnjournaled(&reason))
            note_(QStringLiteral("Could not write to the journal %1: %2").arg(files_.path(Journal::FileName), reason));
    }
    append(fileOf(outcome), resultLine);
    if (toAllResults)
        append(AllResultsFile, resultLine);
    if (!ofTheList)
        return;
    quint8& flags = flags_[listIndex];
    // A line recorded again leaves its earlier line behind in the file that has it.
    if (flags & InAllResults)
        filesChanged_.append(AllResultsFile);
    if (flags & InUnknownResults)
        filesChanged_.append(UnknownResultsFile);
    const bool unsettled = outcome == Outcome::Unknown || outcome == Outcome::Failed;
    flags = (toAllResults ? InAllResults : 0) | (unsettled ? InUnknownResults | Unsettled : 0);
}

int Recorder::finish(bool completed) {
    if (!recording_)
        return 0;
    files_.closeAll();
    QString reason;
    if (journalOpen_ && !writeUnjournaled(&reason))
        note_(QStringLiteral("Could not write to the journal %1: %2").arg(files_.path(Journal::FileName), reason));
    const QList<QString> names = filesToMake();
    const QList<QString> unmade = names.isEmpty() ? QList<QString>() : makeFiles(names);
    // A file made from the journal holds the lines it could not take before.
    int stillLost = 0;
    for (auto it = linesLost_.cbegin(); it != linesLost_.cend(); ++it)
        stillLost += unmade.contains(it.key()) ? it.value() : 0;
    // A journal that lacks records, or whose results a file still lacks, never says the run
    // completed: a continued run then takes them up and makes the files from it.
    if (completed && unmade.isEmpty() && journalOpen_ && unjournaled_.isEmpty()) {
        if (!journal_.markCompleted(&reason))
            note_(QStringLiteral("Could not write to the journal %1: %2").arg(files_.path(Journal::FileName), reason));
    }
    journal_.close();
    journalOpen_ = false;
    unjournaled_.clear();
    keys_.reset();
    pendingKeys_ = {}; // awaits the lines told apart beside the start, if no record took them
    recording_ = false;
    flags_.clear();
    linesLost_.clear();
    start_ = {};
    return stillLost;
}

// The records the journal refused go in first, in their order, once it takes records again.
bool Recorder::writeUnjournaled(QString* reason) {
    qsizetype written = 0;
    while (written < unjournaled_.size() && journal_.append(unjournaled_.at(written).stored(), reason))
        ++written;
    unjournaled_.remove(0, written);
    return unjournaled_.isEmpty();
}

LineKeys& Recorder::keys() {
    if (!keys_)
        keys_.emplace(pendingKeys_.get());
    return *keys_;
}

// A result file as a run or a pass begins: deleted and given the header, or kept as it is.
void Recorder::startFile(const QString& name) {
    files_.start(name, start_.keepFiles);
    if (name == UnknownResultsFile && !start_.keepFiles)
        for (quint8& flags : flags_)
            flags &= quint8(~InUnknownResults);
    if (!start_.header.isEmpty() && (!start_.keepFiles || files_.isEmpty(name)))
        append(name, headerLine());
}

// The header as a line of a result file; empty when there is none.
QString Recorder::headerLine() const {
    return start_.header.isEmpty() ? QString() : TrimControl(start_.header) + QStringLiteral("\r\n");
}

void Recorder::append(const QString& name, const QString& line) {
    QString reason;
    if (files_.append(name, line, &reason))
        return;
    filesChanged_.append(name);
    ++linesLost_[name];
    lost_(files_.path(name), reason);
}

// The files whose lines do not say how each line ended: a line lost or left behind, or a line
// whose latest request got no verdict and whose line a file lacks (a run stopped before its last
// pass asked it).
QList<QString> Recorder::filesToMake() const {
    QList<QString> names = filesChanged_;
    for (const quint8 flags : flags_) {
        if ((flags & Unsettled) && !(flags & InUnknownResults))
            names.append(UnknownResultsFile);
        if ((flags & Unsettled) && !(flags & InAllResults))
            names.append(AllResultsFile);
    }
    names.removeDuplicates();
    return names;
}

// Each file made from the journal: per line, its latest record, in the order the records came.
// Records of lines that are no longer in the list keep their latest line too, and lines of older
// result files that answer no line stay. Gives the names of the files that could not be made.
QList<QString> Recorder::makeFiles(const QList<QString>& names) {
    const QString journalPath = files_.path(Journal::FileName);
    if (!journalOpen_) {
        note_(QStringLiteral("The result files could not be made from the journal %1, which could not be written")
                  .arg(journalPath));
        return names;
    }
    QList<int> latest(flags_.size(), -1);
    QHash<std::pair<quint64, int>, int> latestElsewhere;
    int ordinal = 0;
    QString reason;
    const auto findLatest = [&](const JournalRecord& r) {
        // A line of older result files that answers no line is kept as it is.
        if (const qsizetype line = r.listLine < 0 ? -1 : keys().find(r.identity, r.occurrence); line >= 0)
            latest[line] = ordinal;
        else if (r.listLine >= 0)
            latestElsewhere.insert({r.identity, r.occurrence}, ordinal);
        ++ordinal;
    };
    QHash<QString, QByteArray> texts;
    const QByteArray header = headerLine().toUtf8();
    for (const QString& name : names)
        texts.insert(name, header);
    const auto collect = [&](const JournalRecord& r) {
        const qsizetype line = r.listLine < 0 ? -1 : keys().find(r.identity, r.occurrence);
        const bool isLatest =
            r.listLine < 0 ||
            (line >= 0 ? latest.at(line) == ordinal : latestElsewhere.value({r.identity, r.occurrence}) == ordinal);
        ++ordinal;
        if (!isLatest)
            return;
        const QByteArray text = Journal::ResultLine(r.resultLine);
        for (const QString& name : {fileOf(r.outcome), AllResultsFile})
            if (const auto it = texts.find(name); it != texts.end())
                it->append(text);
    };
    // The journal's records, then those it refused.
    const auto readAll = [&](const std::function<void(const JournalRecord&)>& onRecord) {
        ordinal = 0;
        if (!Journal::read(folder_, onRecord, &reason))
            return false;
        for (const Unjournaled& record : std::as_const(unjournaled_))
            onRecord(record.stored());
        return true;
    };
    if (!readAll(findLatest) || !readAll(collect)) {
        note_(QStringLiteral("The result files could not be made from the journal %1: %2").arg(journalPath, reason));
        return names;
    }
    QList<QString> unmade;
    for (const QString& name : names) {
        // A link put in place of a file is not ours to follow: the file it names stays as it is.
        if (QFileInfo(files_.path(name)).isSymLink())
            reason = QStringLiteral("it is a symbolic link");
        else if (WriteFileAtomically(files_.path(name), texts.value(name), &reason))
            continue;
        note_(QStringLiteral("Could not make %1 from the journal: %2").arg(files_.path(name), reason));
        unmade.append(name);
    }
    return unmade;
}
