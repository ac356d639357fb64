#include "Continuation.h"

#include "Journal.h"
#include "LineKeys.h"
#include "ResultFilesReading.h"
#include "UsefulTools.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

Continuation::Continuation(const QString& folder, const QStringList& lines) : used_(lines.size(), 0), tails_(folder) {
    const LineKeys keys(lines);
    if (Journal::exists(folder)) {
        QString error;
        const auto onRecord = [&](const JournalRecord& r) {
            if (r.listLine >= 0)
                take(r, keys.find(r.identity, r.occurrence));
        };
        if (!Journal::read(folder, onRecord, &error))
            throw std::runtime_error(QStringLiteral("Cannot read the journal \"%1\" to resume: %2.")
                                         .arg(folder + QLatin1Char('/') + Journal::FileName, error)
                                         .toStdString());
        journalFound_ = true;
        return;
    }
    // Room for the records from the start: growing them would hold two copies for a while.
    qint64 resultBytes = 0;
    for (const QString& name : {ValidResultsFile, InvalidResultsFile, UnknownResultsFile})
        resultBytes += QFileInfo(QDir(folder).filePath(name)).size();
    startingRecords_.reserve(qsizetype(resultBytes * 2));
    ReadResultFiles(folder, lines, keys, [&](const JournalRecord& r) {
        take(r, r.listLine);
        startingRecords_ += Journal::RecordLine(r);
    });
}

void Continuation::take(const JournalRecord& record, qsizetype line) {
    if (line < 0 || used_.at(line) == done)
        return;
    switch (record.outcome) {
    case Outcome::Valid:
    case Outcome::Invalid:
        used_[line] = done;
        break;
    case Outcome::Unknown:
        used_[line] = quint8(std::min(used_.at(line) + 1, done - 1));
        break;
    case Outcome::Failed:
        break;
    }
}

bool Continuation::leaveOut(int pass, int listIndex, int passBudget) const {
    const int used = used_.value(listIndex);
    // The first pass leaves out what is answered, or asked in every pass already.
    if (pass == 1)
        return used == done || used >= passBudget;
    return used + pass > passBudget;
}
