#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

// The run record: a small file beside the result files that a run writes as it goes, so that a
// later run (Continue in the window, --resume) knows, after a kill as well, which list the run had,
// whether it completed, and how many passes each list line has used: one record per answer
// "unknown" from the service (a failed request is no answer and uses no pass). Lines are told
// apart by LineIdentity. Each record is appended whole by one write, so a kill loses at most the
// record being written; the reader ignores a torn last line.
//
// The format, one line each, ending in LF:
//   ravelmont-run-record 1
//   list <SHA-256 of the list, 64 hex digits> <number of list lines>
//   unknown <line identity, 16 hex digits>      one per unknown answer
//   continued                                   a later run took the record up again
//   completed                                   the run completed
// Lines of another form are skipped.
class RunRecordFile {
public:
    static const QString FileName; // ".Tessaline.run"

    // What identifies a list: the SHA-256 of its lines, each followed by LF, in hexadecimal.
    static QString ListDigest(const QStringList& lines);

    // What the record of an earlier run says.
    struct Contents {
        QString listDigest;
        qsizetype lineCount = 0;
        bool completed = false;         // the last run that took the record up completed
        QHash<quint64, int> passesUsed; // per line identity: the answers "unknown" recorded
    };
    // Reads the record in folder as a stream. Nothing, with error set, when there is no record
    // ("no run record") or it cannot be read or is not a run record.
    static std::optional<Contents> read(const QString& folder, QString* error);

    RunRecordFile() = default;
    ~RunRecordFile();
    RunRecordFile(const RunRecordFile&) = delete;
    RunRecordFile& operator=(const RunRecordFile&) = delete;

    // Starts a new record in folder for a run over a list, replacing an earlier one.
    bool create(const QString& folder, const QString& listDigest, qsizetype lineCount, QString* error);
    // Takes up the record an earlier run left in folder (its list is the caller's check): the
    // records that follow add to it and it is no longer completed.
    bool takeUp(const QString& folder, QString* error);
    // One answer "unknown" for the list line (the line as it stands in the list).
    bool addUnknown(const QString& line, QString* error);
    bool markCompleted(QString* error);
    void close();

private:
    bool open(const QString& folder, int flags, QString* error);
    bool append(const QByteArray& record, QString* error);

    int fd_ = -1;
};
