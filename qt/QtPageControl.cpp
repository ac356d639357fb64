#include "QtPageControl.h"

#include <QShortcut>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>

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
        showPageFromTab((currentIndex() + 1) % count());
}

void QtPageControl::showPreviousPage() {
    if (count() > 0)
        showPageFromTab((currentIndex() + count() - 1) % count());
}

void QtPageControl::showPageFromTab(int index) {
    // Focused first, the tab bar tells assistive technology of the new current tab as the focus.
    // A switch that left the focus where it was would be silent.
    tabBar()->setFocus(Qt::TabFocusReason);
    setCurrentIndex(index);
}

QList<QKeySequence> QtPageControl::nextPageKeys() {
    return {QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown)};
}

QList<QKeySequence> QtPageControl::previousPageKeys() {
    return {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp)};
}

int QtPageControl::pageHeight() const {
    QStyleOptionTabWidgetFrame option;
    initStyleOption(&option);
    return style()->subElementRect(QStyle::SE_TabWidgetTabContents, &option, this).height();
}
