#include "RunProgressLine.h"

#include "Formatting.h"

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>

namespace {

// The rate is the lines done over this span, which smooths the bursts of a pass's start and end.
constexpr qint64 kRateSpanMs = 5000;
// Less time than this says too little about the pace.
constexpr qint64 kShortestSpanMs = 900;

QString number(qint64 n) {
    return QLocale::system().toString(n);
}

} // namespace

void RunProgressLine::start(qint64 nowMs) {
    const QChar separator = timeSeparator;
    *this = RunProgressLine();
    timeSeparator = separator;
    samples_.push_back({nowMs, 0});
}

void RunProgressLine::note(const RunSnapshot& run) {
    // Stop takes the passes that were still to come; the line keeps saying how many there were,
    // and so does the engine idle again after any end.
    stopSeen_ = stopSeen_ || run.stopRequested();
    noMoreLines_ = noMoreLines_ || run.takesNoMoreLines();
    if (!stopSeen_ && run.running())
        passes_ = run.pass + run.budgetLeft;
    if (run.pass != pass_) {
        // A pass begins only once the one before has taken all its lines.
        earlierPasses_ += passLines_;
        pass_ = run.pass;
        passLines_ = run.passLines;
        done_ = 0;
        unknown_ = 0;
        return;
    }
    // A request under way may hold several lines of one address; it counts as one until it is back.
    // Idle again, the engine has let go of the pass's lines and awaits no request.
    done_ = std::clamp(run.linesTaken - run.threadsUnderWay, done_, passLines_);
    unknown_ = run.unknown;
}

QString RunProgressLine::counts() const {
    return QStringLiteral("Pass %1 of %2 · %3 of %4 lines")
        .arg(number(pass_), number(std::max(passes_, pass_)), number(done_), number(passLines_));
}

double RunProgressLine::rate() const {
    if (samples_.size() < 2)
        return 0;
    const qint64 span = samples_.back().ms - samples_.front().ms;
    if (span < kShortestSpanMs)
        return 0;
    return double(samples_.back().linesDone - samples_.front().linesDone) * 1000.0 / double(span);
}

QString RunProgressLine::text(qint64 nowMs) {
    if (pass_ == 0)
        return {};
    samples_.push_back({nowMs, linesDone()});
    while (samples_.size() > 2 && nowMs - samples_[1].ms >= kRateSpanMs)
        samples_.pop_front();
    // The lines a stopped or failed run will not take leave nothing to wait for but its workers.
    if (noMoreLines_)
        return countsAndRate();
    const double perSecond = rate();
    if (perSecond <= 0)
        return counts();
    const int passesAfter = std::max(0, passes_ - pass_);
    const double unknownShare = done_ > 0 ? double(unknown_) / done_ : 0;
    const double linesLeft = (passLines_ - done_) + passesAfter * unknownShare * passLines_;
    const auto secondsLeft = qint64(std::ceil(linesLeft / perSecond));
    return counts() +
           QStringLiteral(" · %1 a second · about %2 left")
               .arg(number(qint64(std::lround(perSecond))), FormatDuration(secondsLeft * 1000, timeSeparator));
}

QString RunProgressLine::countsAndRate() const {
    const double perSecond = rate();
    if (perSecond <= 0)
        return counts();
    return counts() + QStringLiteral(" · %1 a second").arg(number(qint64(std::lround(perSecond))));
}

QString RunProgressLine::finalText() const {
    if (pass_ == 0)
        return {};
    return countsAndRate();
}
