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
    // From any thread: run on the main thread later, in order (queue), or there while the caller
    // waits (synchronize).
    virtual void queue(HandoffQueue::Task task) = 0;
    virtual void synchronize(HandoffQueue::Task task) = 0;
};
