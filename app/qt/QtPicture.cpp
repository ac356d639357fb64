#include "QtPicture.h"

#include <QIcon>
#include <QMouseEvent>

QtPicture::QtPicture(const QString& iconPath, QWidget* parent) : QLabel(parent) {
    setPixmap(QIcon(iconPath).pixmap(QSize(32, 32)));
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
}

void QtPicture::mousePressEvent(QMouseEvent* event) {
    // Another button clears the flag: left down, right down, left up does not click.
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
