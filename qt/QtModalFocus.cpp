#include "QtModalFocus.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWindow>

namespace {
void closePopups() {
    // A popup that refuses to close stays; the next one is never reached then.
    for (QWidget* closed = nullptr; QWidget* popup = QApplication::activePopupWidget(); closed = popup) {
        if (popup == closed)
            break;
        popup->close();
    }
}
} // namespace

QtModalFocus::QtModalFocus(QWidget* window) : window_(window) {
    QApplication::instance()->installEventFilter(this);
}

QtModalFocus::~QtModalFocus() {
    QApplication::instance()->removeEventFilter(this);
    closePopups();
    if (!window_->isVisible())
        return;
    if (QGuiApplication::focusWindow() != window_->windowHandle())
        window_->activateWindow();
    else if (QApplication::activeWindow() != window_)
        QApplication::setActiveWindow(window_); // the activation QApplication dropped
}

bool QtModalFocus::eventFilter(QObject* watched, QEvent* event) {
    // While the box hides, before the window system's answer to it comes in.
    if (event->type() == QEvent::Hide && qobject_cast<QDialog*>(watched) && static_cast<QWidget*>(watched)->isWindow())
        closePopups();
    return false;
}
