#pragma once

#include "WindowOps.h"

#include <array>

class QSize;
class QWidget;
class QtAddressList;
class QtPageControl;
class QtPicture;
class QtPieChart;
class QtProgressBar;

// Builds the main window's controls and places them as the window shows them at 96 dots per inch:
// the window's own properties, the top area, the five pages, the bottom panel and the keyboard
// order. Every control carries its name as objectName; the named controls are reachable by Ctl.
// Where the style draws a control larger than its design size, the control grows and the rows
// below it and the window make room for it; otherwise every control keeps its design place.
class QtWindowLayout {
public:
    explicit QtWindowLayout(QWidget* window);

    QWidget* control(Ctl ctl) const;

    QtAddressList* addressList = nullptr;
    QtPageControl* pages = nullptr;
    QtProgressBar* progress = nullptr;
    QtPieChart* chart = nullptr;
    // Image1 ("Help"), Image2 ("Get demo API Key"), Image3 ("Buy API Key").
    std::array<QtPicture*, 3> pictures{};

private:
    // The window's own properties; gives the client area that holds the controls.
    QWidget* buildWindow(QWidget* window);
    // Fixed to the client area and centred on the screen's available area; on a smaller screen as
    // large as it allows.
    static void place(QWidget* window, QSize clientSize);
    void buildTopArea(QWidget* window);
    void buildPages(QWidget* window);
    // Gives the height the page needs.
    int buildParametersPage(QWidget* page);
    // The result folder, shown with a button to choose another and one to open it, on a row of its
    // own at the given top.
    struct ResultFolderRow {
        QWidget* choose;
        QWidget* open;
    };
    ResultFolderRow buildResultFolderRow(QWidget* page, int top);
    void buildBottomPanel(QWidget* window);
    void remember(Ctl ctl, QWidget* widget) { controls_[std::size_t(ctl)] = widget; }

    std::array<QWidget*, std::size_t(Ctl::Timer1) + 1> controls_{};
};
