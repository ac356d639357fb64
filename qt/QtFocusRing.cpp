#include "QtFocusRing.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QTabBar>

namespace {
constexpr int kRingWidth = 4;
} // namespace

QtFocusRing::QtFocusRing(QWidget* window) : QFocusFrame(window), window_(window) {
    hide();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
}

void QtFocusRing::follow(QWidget* focus) {
    if (target_)
        target_->removeEventFilter(this);
    target_ = focus && focus->window() == window_ ? focus : nullptr;
    if (!target_) {
        hide();
        return;
    }
    setParent(target_);
    target_->installEventFilter(this);
    place();
    show();
    raise();
}

void QtFocusRing::place() {
    if (!target_)
        return;
    const auto* tabs = qobject_cast<const QTabBar*>(target_.data());
    setGeometry(tabs ? tabs->tabRect(tabs->currentIndex()) : target_->rect());
}

bool QtFocusRing::eventFilter(QObject* watched, QEvent* event) {
    // Also a tab bar's current tab moves with a page change, and a scroll area lays its scroll
    // bars over its other children: the ring goes back on top (raising the top child is a no-op).
    if (watched == target_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Paint || event->type() == QEvent::ChildAdded)) {
        place();
        raise();
    }
    return false;
}

void QtFocusRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor colour = window_->palette().color(QPalette::WindowText);
    const QRect r = rect();
    painter.fillRect(QRect(r.left(), r.top(), r.width(), kRingWidth), colour);
    painter.fillRect(QRect(r.left(), r.bottom() - kRingWidth + 1, r.width(), kRingWidth), colour);
    painter.fillRect(QRect(r.left(), r.top(), kRingWidth, r.height()), colour);
    painter.fillRect(QRect(r.right() - kRingWidth + 1, r.top(), kRingWidth, r.height()), colour);
}
