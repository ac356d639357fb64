#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The ends of the result files in a folder as a continued run finds them: a line cut off at a
// file's end (a power cut) is what follows its last line end (CR LF, LF or CR). It is cut back
// off before the run appends, so that the next line does not run into it. A file with no line
// end at all is never cut: its one line may be whole, and it is only reported.
class ResultFileTails {
public:
    // Throws std::runtime_error naming a result file that is there but cannot be read.
    explicit ResultFileTails(const QString& folder);

    // Cuts each unfinished last line off, only while its file is as it was read. Call it while
    // holding the folder's lock. Gives a note for the status log per file cut or kept whole.
    QStringList cut() const;

private:
    struct Tail {
        QString path;
        qint64 size = 0;      // the file's size when read
        qint64 wholeSize = 0; // up to the end of its last whole line; 0: no line end at all
    };
    QList<Tail> tails_;
};
