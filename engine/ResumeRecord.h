#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The list line a result line was made from, as LineIdentity gives it, or nothing when it is no
// result line. A result line is its list line (trimmed, lower-cased) with ",CODE" after every
// occurrence of the address, CODE being one CSV field.
std::optional<quint64> ResultLineIdentity(const QString& resultLine);

// What the result files of an earlier run say about the lines of a list, for --resume.
// validResults.csv and invalidResults.csv decide which lines are done: each whole result line
// there answers one list line, the line it was made from (the line trimmed and lower-cased, with
// the status code after the address). unknownResults.csv counts the passes that asked a line and
// found it unknown: a run that keeps its files appends a line there in every pass. allResults.csv
// is not read. A line cut off at a file's end (a power cut) counts for nothing. The files are read
// as a stream in time linear in their size; only a count per answered list line is kept.
class ResumeRecord {
public:
    // Throws std::runtime_error naming a result file that is there but cannot be read.
    ResumeRecord(const QString& folder, const QStringList& lines);

    // Per list line: its result line is in validResults.csv or invalidResults.csv.
    const QList<bool>& done() const { return done_; }
    // The passes that asked a line like this one (the same text but for blanks around it and
    // letter case) and found it unknown.
    int passesAsked(const QString& line) const;
    // Cuts a line left unfinished at the end of a result file back off, so that the next line
    // does not run into it; only while the file is as it was read. Call it while holding the
    // folder's lock. Gives a note for the status log per file cut.
    QStringList cutUnfinishedLines() const;

private:
    struct UnfinishedTail {
        QString path;
        qint64 size = 0;      // the file's size when read
        qint64 wholeSize = 0; // up to the end of its last whole line
    };

    QList<bool> done_;
    QHash<quint64, int> passesAsked_; // by LineIdentity
    QList<UnfinishedTail> tails_;
};
