#include "Continuation.h"

#include "Journal.h"
#include "LineKeys.h"
#include "ResultFilesReading.h"
#include "WorkerTexts.h"

#include <QDir>

#include <algorithm>
#include <iterator>
#include <stdexcept>

Continuation::Continuation(const QString& folder, const QStringList& lines)
    : keys_(lines), used_(lines.size(), 0), tails_(folder) {
    if (Journal::exists(folder)) {
        QString error;
        const auto onRecord = [&](const JournalRecord& r) {
            if (r.listLine >= 0)
                take(r, keys_.find(r.identity, r.occurrence));
        };
        if (!Journal::read(folder, onRecord, &error))
            throw std::runtime_error(QStringLiteral("Cannot read the journal \"%1\" to resume: %2.")
                                         .arg(folder + QLatin1Char('/') + Journal::FileName, error)
                                         .toStdString());
        journalFound_ = true;
        return;
    }
    const QDir dir(folder);
    if (std::none_of(std::begin(ResultFileNames), std::end(ResultFileNames),
                     [&](const QString& name) { return dir.exists(name); }))
        return;
    // The records go to a file as they are made: a million of them would otherwise be held at once.
    const auto cannotWrite = [](const QFileDevice& file) {
        return std::runtime_error(
            QStringLiteral("Cannot write the records of the result files to \"%1\" to resume: %2.")
                .arg(file.fileName(), file.errorString())
                .toStdString());
    };
    startingRecords_ =
        std::make_unique<QTemporaryFile>(dir.filePath(Journal::FileName + QStringLiteral(".start-XXXXXX")));
    if (!startingRecords_->open())
        throw cannotWrite(*startingRecords_);
    ReadResultFiles(folder, lines, keys_, [&](const JournalRecord& r) {
        take(r, r.listLine);
        if (startingRecords_->write(Journal::RecordLine(r)) < 0)
            throw cannotWrite(*startingRecords_);
    });
    if (!startingRecords_->flush())
        throw cannotWrite(*startingRecords_);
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
