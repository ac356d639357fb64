#include "QtRepaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace {
// Shortest time between two repaints of what the program itself changed.
constexpr int kContentIntervalMs = 100;
// Shortest time between two repaints after the user's input: about one frame of a 60 Hz display.
constexpr int kInputIntervalMs = 16;

bool isUserInput(QEvent::Type type) {
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::InputMethod:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}
} // namespace

QtRepaintPacer::QtRepaintPacer(QWidget* window) : QObject(window), window_(window) {
    deferredRepaint_.setSingleShot(true);
    deferredRepaint_.setTimerType(Qt::PreciseTimer);
    connect(&deferredRepaint_, &QTimer::timeout, this, [this] {
        QEvent updateRequest(QEvent::UpdateRequest);
        QCoreApplication::sendEvent(window_, &updateRequest);
    });
    // Input goes to the control under the mouse or with the focus, not to the window.
    QCoreApplication::instance()->installEventFilter(this);
}

void QtRepaintPacer::paintNow(QWidget* widget) {
    // A repaint() asks the window for an update request at once; this one is let through.
    paintingNow_ = true;
    widget->repaint();
    paintingNow_ = false;
}

void QtRepaintPacer::repaintStarts() {
    deferredRepaint_.stop();
    lastRepaint_.start();
    inputSinceRepaint_ = false;
    ++repaints_;
    emit aboutToRepaint();
}

bool QtRepaintPacer::eventFilter(QObject* watched, QEvent* event) {
    if (isUserInput(event->type())) {
        // A repaint held back for the content's pace is brought forward to the input's.
        if (!inputSinceRepaint_ && deferredRepaint_.isActive())
            deferredRepaint_.start(int(std::max<qint64>(0, kInputIntervalMs - lastRepaint_.elapsed())));
        inputSinceRepaint_ = true;
        return false;
    }
    if (watched != window_ || event->type() != QEvent::UpdateRequest)
        return false;
    if (paintingNow_) {
        repaintStarts();
        return false;
    }
    // Qt sends no further request while one is unanswered, so a held-back one is answered by the
    // timer.
    const int interval = inputSinceRepaint_ ? kInputIntervalMs : kContentIntervalMs;
    if (lastRepaint_.isValid() && lastRepaint_.elapsed() < interval) {
        if (!deferredRepaint_.isActive())
            deferredRepaint_.start(int(interval - lastRepaint_.elapsed()));
        return true;
    }
    repaintStarts();
    return false;
}
