#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What tells the lines of a list apart across runs and list changes: each line's identity
// (LineIdentity: the line trimmed and lower-cased) and its occurrence among the lines with that
// identity (0 for the first), so that the k-th of several equal lines is found again as the k-th.
// A copy shares its parts until one of them appends.
class LineKeys {
public:
    explicit LineKeys(const QStringList& lines);

    qsizetype size() const { return identities_.size(); }
    quint64 identity(qsizetype line) const { return identities_.at(line); }
    int occurrence(qsizetype line) const { return occurrences_.at(line); }
    // The line with that identity and occurrence, or -1 when the list has none.
    qsizetype find(quint64 identity, int occurrence) const;
    // The lines with that identity, in list order.
    QList<int> equalLines(quint64 identity) const;
    // A line that joins the end of the list.
    void append(const QString& line);

private:
    struct Entry {
        quint64 identity;
        int occurrence;
        int line;
        auto key() const { return std::pair(identity, occurrence); }
    };

    QList<quint64> identities_;
    QList<int> occurrences_;
    QList<Entry> sorted_; // by identity and occurrence
};
