#pragma once

#include "OutputStream.h"

#include <QElapsedTimer>
#include <QString>

// The progress line of a console run: one line on a terminal, redrawn in place at most 10 times a
// second. Everything else written to that terminal goes through writeAbove(), which wipes the
// line first; at the end, finish() leaves the final counts on the screen. On a terminal that
// takes no escape sequences (TERM dumb or unset) the line is redrawn and wiped with a carriage
// return and blanks alone. The line stays narrower than the terminal, so that it never wraps:
// a wrapped line cannot be redrawn in place.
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
        bool takesNoMoreLines = false; // Stop or an error came: no time left is told
    };

    // The shortest time between two redraws.
    static constexpr qint64 RedrawIntervalMs = 100;

    // escapes: the terminal takes "erase to the end of the line" (ESC [ K). terminalFd: the
    // terminal's descriptor, whose width the line keeps within; -1: COLUMNS, else 80 columns.
    ProgressLine(OutputStream& terminal, bool escapes, int terminalFd = -1)
        : terminal_(terminal), escapes_(escapes), terminalFd_(terminalFd) {}

    // Whether the terminal described by TERM takes escape sequences: not when it is unset, empty or
    // "dumb".
    static bool TermTakesEscapes(const QString& term);

    // Redraws the line, unless it was drawn less than RedrawIntervalMs ago or the run is finished.
    void show(const Counts& counts);
    // Other text is about to reach the terminal: the line is wiped by the next writeAbove(), and
    // drawn again by a later show(). Nothing is written here, so that a run that writes nothing
    // else to the terminal keeps its line in place and redraws it at its own pace.
    void clear() {}
    // Writes text (ending with a line end) to the terminal, the line wiped before it.
    void writeAbove(const QString& text);
    // Wipes the line now, for text that reaches the terminal another way (standard output on the
    // same terminal); a later show() draws it again.
    void wipe();
    // Replaces the line by the final text (the summary), which stays on the screen; no line is
    // drawn afterwards.
    void finish(const QString& text);

    // "pass 1: 40/120 addresses, 30 valid, 5 invalid, 5 unknown, 9.8/s, 0:00:08 left", or a
    // shorter form that fits in width characters (as a last resort cut to it).
    static QString text(const Counts& counts, int width);

private:
    // The terminal's width now (it may change during a run).
    int columns() const;

    OutputStream& terminal_;
    bool escapes_;
    int terminalFd_;
    QElapsedTimer lastDraw_;
    qsizetype shownLength_ = 0; // characters of the line on the screen; 0: none
    bool finished_ = false;
};
