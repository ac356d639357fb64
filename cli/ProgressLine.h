#pragma once

#include "OutputStream.h"

#include <QElapsedTimer>
#include <QString>

// The progress bar of a console run: one line on a terminal, redrawn in place a few times a
// second and wiped before anything else is written to that terminal.
class ProgressLine {
public:
    struct Counts {
        int pass = 0;
        int passAddresses = 0; // well-formed addresses of the pass
        int passDone = 0;      // of them, recorded
        int valid = 0;
        int invalid = 0;
        int unknown = 0; // lines whose last answer was unknown
        qint64 passMs = 0;
    };

    explicit ProgressLine(OutputStream& terminal) : terminal_(terminal) {}

    // Redraws the line, at most every 200 ms.
    void show(const Counts& counts);
    // Wipes the line, if one is shown.
    void clear();

    // "pass 1: 40/120 addresses, 30 valid, 5 invalid, 5 unknown, 9.8/s, 0:00:08 left"
    static QString text(const Counts& counts);

private:
    OutputStream& terminal_;
    QElapsedTimer lastDraw_;
    bool shown_ = false;
};
