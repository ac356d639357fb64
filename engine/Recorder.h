#pragma once

#include "Journal.h"
#include "LineKeys.h"
#include "ResultFiles.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <future>
#include <optional>

// The recorder: what a run records, into the journal and the four result files of its folder.
// Each result is a record of the journal and its line in the files, in one step, the journal
// first: a kill between the two costs a line of a file, which the end of the next run makes
// again, never a request asked twice. At the end of a run the files are made from the journal,
// each in one step where it must change, so that they say how every line ended: each line
// answered valid or invalid once in its file, each line whose latest request got no verdict once
// in unknownResults.csv, every asked line once in allResults.csv with its latest result (in the
// order those results came), a line never asked in none. A fresh run that completed has written
// exactly that as it went, and nothing changes then.
class Recorder {
public:
    // lost: a result line could not be written to the file at path; note: a line for the log.
    Recorder(QString folder, std::function<void(const QString& path, const QString& reason)> lost,
             std::function<void(const QString& text)> note);

    struct Start {
        QStringList lines;  // the run's list
        QString header;     // the result header; empty: none
        QString listDigest; // Journal::ListDigest of the lines
        int passBudget = 0;
        bool keepFiles = false;       // the result files of earlier runs stay and are appended to
        bool takeUpJournal = false;   // the journal of earlier runs goes on
        QString startingRecordsFile;  // else: the records the new journal starts with, if any
        std::optional<LineKeys> keys; // of the lines, when the caller has them already
    };
    // Where the next run records; only between runs.
    void setFolder(const QString& folder) {
        folder_ = folder;
        files_.setFolder(folder);
    }
    // Starts the files (deleted and given the header, or kept) and the journal.
    void begin(const Start& start);
    // A pass begins: unknownResults.csv starts again, unless the files are kept.
    void startPass();
    // A line joins the end of the run's list.
    void lineAdded(const QString& line);
    // One result of the line (listIndex in the run's list; -1: of no line of it) in the pass.
    void record(int listIndex, int pass, Outcome outcome, const QString& resultLine, bool toAllResults);
    // The run is over: the files are made from the journal where they must change; completed
    // marks the journal so. Nothing is recorded after it. Gives the number of result lines that
    // could not be written and that no file made here holds either.
    int finish(bool completed);

private:
    enum Flag : quint8 {
        InAllResults = 1,     // its latest result line is in allResults.csv
        InUnknownResults = 2, // ... in unknownResults.csv as it stands
        Unsettled = 4,        // its latest request got no verdict
    };
    void startFile(const QString& name);
    QString headerLine() const;
    void removeLeftovers(const QString& current) const;
    void append(const QString& name, const QString& line);
    QList<QString> makeFiles(const QList<QString>& names);
    // A record the journal refused (a full disk, a quota), kept until the journal takes it.
    struct Unjournaled {
        JournalRecord record;
        QByteArray resultLine; // as stored
        JournalRecord stored() const {
            JournalRecord r = record;
            r.resultLine = resultLine;
            return r;
        }
    };
    bool writeUnjournaled(QString* reason);
    QList<QString> filesToMake() const;

    QString folder_;
    std::function<void(const QString&, const QString&)> lost_;
    std::function<void(const QString&)> note_;
    ResultFiles files_;
    Journal journal_;
    bool journalOpen_ = false;
    Start start_;
    bool recording_ = false; // from begin to finish
    std::optional<LineKeys> keys_;
    std::future<LineKeys> pendingKeys_; // until keys() first needs them
    LineKeys& keys();
    QList<quint8> flags_;           // per line of the run's list
    QList<QString> filesChanged_;   // names of files whose lines no longer say how each line ended
    QHash<QString, int> linesLost_; // per file name: the lines it could not take
    // In their order, behind the journal's records: the files made at the end take them from here.
    QList<Unjournaled> unjournaled_;
};
