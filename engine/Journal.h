#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// How one request for a list line ended.
enum class Outcome : char {
    Valid = 'v',
    Invalid = 'i',
    Unknown = 'u', // the service answered, without a verdict
    Failed = 'f',  // no answer: no connection, a time-out, TLS, a cut answer, a status outside 200-299
};

// One recorded request.
struct JournalRecord {
    qint64 listLine = 0;  // in the list of the run that recorded it, from 0
    quint64 identity = 0; // LineIdentity of the line
    int occurrence = 0;   // among the lines of that list with the same identity, from 0
    int pass = 0;         // from 1; 0: taken from the result files of a folder without a journal
    Outcome outcome = Outcome::Failed;
    QByteArrayView resultLine; // as stored: Journal::ResultLine gives it back
};

// The journal: what every run into a result folder recorded, one record per request, appended in
// the same step as the result line. A continued run decides from it alone; the four result files
// are made from it. Every line is written whole by one write and ends with LF, so a kill loses at
// most the record being written, and a reader ignores a last line without its LF.
//
// The format, version 1:
//   ravelmont-journal 1
//   run <SHA-256 of the list, 64 hex digits> <number of list lines> <pass budget>
//   r <list line, or - for none> <identity, 16 hex digits> <occurrence> <pass> <v|i|u|f> <result line>
//   completed
// A "run" line opens the records of each run (a continued one too); "completed" follows the last
// record of a run that completed with every asked line answered. A record of no list line keeps a
// line of an older folder's result files that answers no line of the list. The result line is stored without
// its CR LF, with "\" written "\\", CR "\r" and LF "\n". Lines of another form are skipped.
class Journal {
public:
    static const QString FileName; // ".Tessaline.journal"

    // What identifies a list: the SHA-256 of its lines, each followed by LF, in hexadecimal.
    static QString ListDigest(const QStringList& lines);
    static QByteArray StoredLine(const QString& resultLine);
    static QByteArray ResultLine(QByteArrayView stored); // as UTF-8, with its CR LF

    struct Head {
        QString listDigest;
        qint64 lineCount = 0;
        int passBudget = 0;
    };
    // What the journal says about its last run.
    struct Contents {
        Head head;
        bool completed = false;
    };
    // Reads the journal in folder as a stream, each whole record to onRecord (when given). Nothing,
    // with error set, when there is none ("no journal") or it cannot be read or is no journal.
    static std::optional<Contents> read(const QString& folder,
                                        const std::function<void(const JournalRecord&)>& onRecord, QString* error);
    static bool exists(const QString& folder);
    // A record's line as append writes it.
    static QByteArray RecordLine(const JournalRecord& record);

    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Starts a new journal in folder, replacing an earlier one; the records in the file at
    // recordsFile (lines as RecordLine makes them), when given, come first.
    bool create(const QString& folder, const Head& head, const QString& recordsFile, QString* error);
    // Opens the journal left in folder for a run that continues it: a last line cut by a kill is
    // removed, then the run's head follows.
    bool takeUp(const QString& folder, const Head& head, QString* error);
    bool append(const JournalRecord& record, QString* error);
    bool markCompleted(QString* error);
    void close();

private:
    bool write(const QByteArray& bytes, QString* error);

    int fd_ = -1;
};
