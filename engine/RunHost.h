#pragma once

#include <QStringList>

// What the run engine needs from whoever shows the run: the address list, and the next pass's
// lines. Workers reach the engine through the host's event loop, which must keep running.
class RunHost {
public:
    virtual ~RunHost() = default;

    // The address list as it stands when Start is pressed; the run works on this copy.
    virtual QStringList passLines() const = 0;
    // A line of the next pass: a line of the run's list (listIndex, from 0), or, with listIndex -1,
    // a line the user wrote where the unknown lines are shown.
    struct NextPassLine {
        int listIndex = -1;
        QString text;
    };
    // At the end of a pass that a further one follows: the next pass's list, from the pass's
    // unknown lines (indexes into the run's list, in the order they were recorded). By default
    // every one of them, as recorded.
    virtual QList<NextPassLine> nextPassLines(const QList<int>& unknownLines) {
        QList<NextPassLine> next;
        next.reserve(unknownLines.size());
        for (int index : unknownLines)
            next.append(NextPassLine{index, {}});
        return next;
    }
};
