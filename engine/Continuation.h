#pragma once

#include "Journal.h"
#include "LineKeys.h"
#include "ResultFileTails.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <memory>

// A run that takes up where the earlier runs into its result folder left off (Continue in the
// window, --resume): each pass leaves out what they already settled. What decides is the journal:
// a line answered valid or invalid is done; each unknown answer used one pass of the line; a
// request that got no answer used none. Lines are matched by identity and occurrence, so a line
// keeps what it had when the list changed around it. A folder with result files and no journal is
// read once from its files instead (see ReadResultFiles), and what they say starts the journal.
class Continuation {
public:
    // Reads the journal in folder, or without one the result files, for the list's lines. Throws
    // std::runtime_error naming a file that is there but cannot be read.
    Continuation(const QString& folder, const QStringList& lines);

    // Whether the line (listIndex, from 0) is left out of the pass about to begin (from 1) of a
    // run that may start passBudget passes.
    bool leaveOut(int pass, int listIndex, int passBudget) const;
    // The journal was there (it is taken up); else the file of the records to start it with,
    // from the result files, beside them until the Continuation goes.
    bool journalFound() const { return journalFound_; }
    // There was no journal, and the result files were read to start one (a folder that is missing
    // or holds no result file has nothing to read: the run starts fresh).
    bool resultFilesRead() const { return startingRecords_ != nullptr; }
    QString startingRecordsFile() const { return startingRecords_ ? startingRecords_->fileName() : QString(); }
    // The lines of the list told apart, for the run's recording.
    const LineKeys& keys() const { return keys_; }
    // See ResultFileTails::cut: only while the run holds the folder.
    QStringList cutUnfinishedLines() const { return tails_.cut(); }

private:
    static constexpr quint8 done = 255;
    void take(const JournalRecord& record, qsizetype line);

    LineKeys keys_;
    bool journalFound_ = false;
    std::unique_ptr<QTemporaryFile> startingRecords_;
    QList<quint8> used_; // per list line: the unknown answers it had, or done
    ResultFileTails tails_;
};
