#pragma once

#include "ResumeRecord.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

// A run that takes up where an earlier run over the same list left off (Continue in the window,
// --resume): the result files stay, and each pass leaves out what they already answer. A line
// whose result line is in validResults.csv or invalidResults.csv is done; any other line takes
// part only in the passes left to it. The passes a line used come from the run record when it
// was written for this list, else from the unknown lines of the result files.
class Continuation {
public:
    // Reads the result files and the run record in folder for the list's lines, whose
    // RunRecordFile::ListDigest is listDigest. Throws std::runtime_error naming a result file that
    // is there but cannot be read.
    Continuation(const QString& folder, const QStringList& lines, const QString& listDigest);

    // Whether the line (listIndex, from 0) is left out of the pass about to begin (from 1) of a
    // run that may start passBudget passes.
    bool leaveOut(int pass, int listIndex, const QString& line, int passBudget) const;
    // See ResumeRecord::cutUnfinishedLines: only while the run holds the folder.
    QStringList cutUnfinishedLines() const { return record_.cutUnfinishedLines(); }

private:
    int passesAsked(const QString& line) const;

    ResumeRecord record_;
    std::optional<QHash<quint64, int>> passesUsed_; // from the run record of this list
};
