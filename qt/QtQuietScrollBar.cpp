#include "QtQuietScrollBar.h"

#include <QStyle>
#include <QStyleOptionSlider>

QtQuietScrollBar::QtQuietScrollBar(Qt::Orientation orientation, QWidget* parent) : QScrollBar(orientation, parent) {}

QtQuietScrollBar::Look QtQuietScrollBar::currentLook() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum()};
}

void QtQuietScrollBar::holdRepaints() {
    held_ = true;
}

void QtQuietScrollBar::releaseRepaints() {
    held_ = false;
    if (changedWhileHeld_)
        repaintIfChanged();
    changedWhileHeld_ = false;
}

void QtQuietScrollBar::repaintIfChanged() {
    if (!paintedOnce_ || currentLook() != painted_)
        update();
}

void QtQuietScrollBar::sliderChange(SliderChange change) {
    if (change == SliderOrientationChange)
        QScrollBar::sliderChange(change);
    else if (held_)
        changedWhileHeld_ = true;
    else
        repaintIfChanged();
}

void QtQuietScrollBar::paintEvent(QPaintEvent* event) {
    painted_ = currentLook();
    paintedOnce_ = true;
    QScrollBar::paintEvent(event);
}
