#include "QtNewsPacer.h"

#include <algorithm>

namespace {
// Shortest time between two pieces of news: a screen reader speaks the last one meanwhile.
constexpr qint64 kNewsIntervalMs = 1000;
} // namespace

QtNewsPacer::QtNewsPacer(std::function<void()> tell, QObject* parent) : QObject(parent), tell_(std::move(tell)) {
    timer_.setSingleShot(true);
    // A coarse timer may fire early, which would tell twice within a second.
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &QtNewsPacer::tellNow);
}

void QtNewsPacer::changed() {
    if (waiting_)
        return;
    waiting_ = true;
    const qint64 since = sinceNews_.isValid() ? sinceNews_.elapsed() : kNewsIntervalMs;
    timer_.start(int(std::max<qint64>(0, kNewsIntervalMs - since)));
}

void QtNewsPacer::tellNow() {
    timer_.stop();
    if (!waiting_)
        return;
    waiting_ = false;
    sinceNews_.start();
    tell_();
}
