#pragma once

#include "RunEngine.h"

#include <QChar>
#include <QString>
#include <deque>

// The line under the progress bar that says where a run is:
// "Pass 1 of 2 · 1,234 of 2,000 lines · 98 a second · about 0:00:08 left".
// The run's state is noted as it changes (cheap: a result notes it); the text is made only when
// asked, once a second. The rate is taken over the last seconds; the time left counts the lines
// still to take in this pass and, in each pass that may follow, as many as this pass leaves
// unknown at its present share; once Stop or an error came, no time left is told.
class RunProgressLine {
public:
    // A run starts at nowMs (any clock that counts milliseconds).
    void start(qint64 nowMs);
    void note(const RunSnapshot& run);
    // The line at nowMs; the rate learns from it.
    QString text(qint64 nowMs);
    // The line as the run ended: its last counts and rate, with nothing left to wait for.
    QString finalText() const;

    // The time format's separator of the locale.
    QChar timeSeparator = QLatin1Char(':');

private:
    struct Sample {
        qint64 ms;
        qint64 linesDone; // over the whole run
    };
    qint64 linesDone() const { return earlierPasses_ + done_; }
    QString counts() const;
    // The counts and the rate, without a time left.
    QString countsAndRate() const;
    // Lines per second over the last seconds; 0 while too little is known.
    double rate() const;

    int pass_ = 0;
    int passes_ = 0;
    bool stopSeen_ = false;    // Stop came during the run
    bool noMoreLines_ = false; // Stop or an error came: no line is taken any more
    int passLines_ = 0;
    int done_ = 0;    // lines of this pass done
    int unknown_ = 0; // of them, left unknown
    qint64 earlierPasses_ = 0;
    std::deque<Sample> samples_;
};
