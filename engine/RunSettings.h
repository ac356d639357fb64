#pragma once

#include "Continuation.h"
#include "RequestClient.h"

#include <QString>
#include <chrono>
#include <memory>

// What a run is asked to do, taken once at Start. Only the thread cap and the pass budget may
// change during a run, each through its own call on the engine.
struct RunSettings {
    int unknownRetries = 0; // passes that may start
    int maxThreads = 1;
    int requestRetries = 1; // attempts per request
    int readTimeoutMs = 0;  // 0: no limit of the client's own
    QString apiUrl;
    QString apiKey;
    // A pass starts at most one line per slot; the window always uses 10 ms (100 lines a second).
    std::chrono::microseconds lineSlot{10000};
    // Each distinct address is asked once per pass, and every line holding it gets its own
    // result from that answer.
    bool askEachAddressOnce = false;
    // The result files of an earlier run stay and the new results are appended: nothing is
    // deleted, and the header goes only into a file that is missing or empty.
    bool keepResultFiles = false;
    // A run that continues an earlier one over the same list (with keepResultFiles): each pass
    // leaves out what the earlier run answered.
    std::shared_ptr<const Continuation> continuation;
    // Journal::ListDigest of the run's list when the caller has made it already (it takes a
    // while for a long list); empty: Start makes it.
    QString listDigest;
    ClientOptions clientOptions;
};
