#pragma once

#include <QObject>

class QWidget;

// Lives while a modal dialog or box of the window runs, and gives the window its activation and its
// focus back when the box is gone, whether or not the window system does so.
//
// A box can close while a popup it opened is still up (the file dialog's completion list, when the
// Enter key reaches the file name box itself, as it does when a screen reader's key round-trip
// delivers it late). The window manager then activates the window while Qt's widgets are still in
// popup mode, and QApplication drops that activation: the window has the keyboard, but no active
// window, no focus events, no focus frame. So a box that hides takes its popups with it, and at the
// end the window is made active again (QApplication's view is brought in line with the window
// system's, or the window system is asked when it gave the focus to nobody).
class QtModalFocus : public QObject {
    Q_OBJECT
public:
    explicit QtModalFocus(QWidget* window);
    ~QtModalFocus() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
};
