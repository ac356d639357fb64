#pragma once

#include <QKeySequence>
#include <QList>
#include <QTabWidget>

// The page control. Ctrl+Tab and Ctrl+PgDown show the next page, Ctrl+Shift+Tab and Ctrl+PgUp the
// previous one, from anywhere in the window (QTabWidget alone does so only while its tabs or a
// page have the focus); both wrap around, and the focus goes to the new page's tab.
class QtPageControl : public QTabWidget {
    Q_OBJECT
public:
    explicit QtPageControl(QWidget* parent = nullptr);

    void showNextPage();
    void showPreviousPage();
    // Shows the page with the focus on its tab, so that a reader hears the page's name.
    void showPageFromTab(int index);
    static QList<QKeySequence> nextPageKeys();
    static QList<QKeySequence> previousPageKeys();
    // The height its pages get at the control's present size, within the style's tabs and frame.
    int pageHeight() const;
};
