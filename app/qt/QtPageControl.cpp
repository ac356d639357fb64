#include "QtPageControl.h"

#include <QShortcut>

QtPageControl::QtPageControl(QWidget* parent) : QTabWidget(parent) {
    auto* next = new QShortcut(this);
    next->setKeys(nextPageKeys());
    connect(next, &QShortcut::activated, this, &QtPageControl::showNextPage);
    auto* previous = new QShortcut(this);
    // Shift+Tab arrives as Backtab.
    previous->setKeys(previousPageKeys() << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab));
    connect(previous, &QShortcut::activated, this, &QtPageControl::showPreviousPage);
}

void QtPageControl::showNextPage() {
    if (count() > 0)
        setCurrentIndex((currentIndex() + 1) % count());
}

void QtPageControl::showPreviousPage() {
    if (count() > 0)
        setCurrentIndex((currentIndex() + count() - 1) % count());
}

QList<QKeySequence> QtPageControl::nextPageKeys() {
    return {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)};
}

QList<QKeySequence> QtPageControl::previousPageKeys() {
    return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)};
}
