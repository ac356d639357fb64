#pragma once

#include "HandoffQueue.h"

#include <QString>
#include <QStringList>

// The values of a run that the user sets, as they stand when the engine asks.
struct RunSettings {
    int unknownRetries = 0; // passes that may start
    int maxThreads = 1;
    int requestRetries = 1; // attempts per request
    QString apiUrl;
    QString apiKey;
};

// What the run engine needs from whoever shows the run: the lines and settings to work on, a
// pump of the main thread's events, the two hand-offs from workers, and a modal box.
class RunHost {
public:
    virtual ~RunHost() = default;

    // The address list as it stands; a pass works on this copy.
    virtual QStringList passLines() const = 0;
    virtual RunSettings runSettings() const = 0;
    // Runs everything already waiting for the main thread (hand-offs, input, paint), then returns.
    virtual void pump() = 0;
    // From any thread: run on the main thread later, in order (queue), or now while the caller
    // waits (synchronize).
    virtual void queue(HandoffQueue::Task task) = 0;
    virtual void synchronize(HandoffQueue::Task task) = 0;
    // Modal boxes with one OK button; a console only prints them.
    virtual void showMessage(const QString& text) = 0;
    virtual void showError(const QString& text) = 0;
};
