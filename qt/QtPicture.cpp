#include "QtPicture.h"

#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>

QtPicture::QtPicture(const QString& iconPath, QWidget* parent) : QLabel(parent) {
    setPixmap(QIcon(iconPath).pixmap(QSize(32, 32)));
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

void QtPicture::setShortcut(const QKeySequence& keys, QWidget* scope) {
    shortcut_ = keys;
    connect(new QShortcut(keys, scope), &QShortcut::activated, this, &QtPicture::click);
}

void QtPicture::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        if (!event->isAutoRepeat())
            click();
        return;
    default:
        QLabel::keyPressEvent(event);
    }
}

void QtPicture::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void QtPicture::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    if (click)
        emit clicked();
}
