#include "QtProgressBar.h"

#include "QtNewsPacer.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>
#include <algorithm>

QtProgressBar::QtProgressBar(QWidget* parent)
    : QProgressBar(parent), news_(new QtNewsPacer([this] { setValue(position_); }, this)) {}

void QtProgressBar::setPosition(int position) {
    position = std::clamp(position, minimum(), maximum());
    if (position == position_)
        return;
    position_ = position;
    update();
    news_->changed();
}

void QtProgressBar::announce() {
    news_->tellNow();
}

void QtProgressBar::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    option.progress = position_;
    painter.drawControl(QStyle::CE_ProgressBar, option);
}
