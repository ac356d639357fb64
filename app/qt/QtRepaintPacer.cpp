#include "QtRepaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace {
// Shortest time between two repaints of the window: about one frame of a 60 Hz display.
constexpr int kRepaintIntervalMs = 16;
} // namespace

QtRepaintPacer::QtRepaintPacer(QWidget* window) : QObject(window), window_(window) {
    deferredRepaint_.setSingleShot(true);
    deferredRepaint_.setTimerType(Qt::PreciseTimer);
    connect(&deferredRepaint_, &QTimer::timeout, this, [this] {
        QEvent updateRequest(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window_, &updateRequest);
    });
    window->installEventFilter(this);
}

void QtRepaintPacer::paintNow(QWidget* widget) {
    // A repaint() asks the window for an update request at once; this one is let through.
    paintingNow_ = true;
    widget->repaint();
    paintingNow_ = false;
}

bool QtRepaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_ || event->type() != QEvent::UpdateRequest)
        return false;
    if (paintingNow_) {
        lastRepaint_.start();
        ++repaints_;
        emit aboutToRepaint();
        return false;
    }
    // Qt sends no further request while one is unanswered, so a held-back one is answered by the
    // timer.
    if (lastRepaint_.isValid() && lastRepaint_.elapsed() < kRepaintIntervalMs) {
        if (!deferredRepaint_.isActive())
            deferredRepaint_.start(int(kRepaintIntervalMs - lastRepaint_.elapsed()));
        return true;
    }
    deferredRepaint_.stop();
    lastRepaint_.start();
    ++repaints_;
    emit aboutToRepaint();
    return false;
}
