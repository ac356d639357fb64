#pragma once

#include "HandoffQueue.h"

#include <QStringList>

// What the run engine needs from whoever shows the run: the address list, and the two hand-offs
// by which workers reach the main thread. The host's event loop must run the hand-offs it is
// given; the engine never waits for them itself.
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
    // From any thread: run on the main thread later, in order (queue), or there while the caller
    // waits (synchronize).
    virtual void queue(HandoffQueue::Task task) = 0;
    virtual void synchronize(HandoffQueue::Task task) = 0;
};
