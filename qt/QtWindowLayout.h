#pragma once

#include "WindowOps.h"

#include <QRect>
#include <array>
#include <vector>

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

    // Lays the controls out on a client area of the given size, at least the smallest the window
    // allows: the address list, the log and the result pages take what is more than the design.
    void fitTo(QSize clientSize);

    QtAddressList* addressList = nullptr;
    QtPageControl* pages = nullptr;
    QtProgressBar* progress = nullptr;
    QtPieChart* chart = nullptr;
    // Image1 ("Help"), Image2 ("Get demo API Key"), Image3 ("Buy API Key").
    std::array<QtPicture*, 3> pictures{};

private:
    // The window's own properties; gives the client area that holds the controls.
    QWidget* buildWindow(QWidget* window);
    // At the client area's size and centred on the screen's available area; on a lower screen the
    // address list gives up rows first, then the window is as large as the screen allows.
    void place(QWidget* window);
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
    QWidget* client_ = nullptr;
    // The controls that move or grow with the window, with their places at the design size.
    enum class Follow {
        RightTop,   // Start: keeps its distance to the right edge; on a low screen shorter with the list
        RightBelow, // Stop: as RightTop, below Start
        Width,      // as wide as the window allows
        TopRoom,    // the address list and its group: wider and taller
        PagesRoom,  // the page control: below the top area, wider and taller
        Bottom,     // the bottom panel: wider, and at the bottom
    };
    struct Stretch {
        QWidget* widget;
        QRect place;
        Follow follow;
    };
    // The widget, at its place now, follows the window's size so.
    void follow(QWidget* widget, Follow how);
    std::vector<Stretch> stretches_;
    QSize designClient_;
    QRect start_, stop_; // Start and Stop at the design size
};
