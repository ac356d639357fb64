#pragma once

#include <QFocusFrame>
#include <QPointer>

// The focus indicator of the window: a ring four pixels wide in the window's text colour (black on
// the light face, light on a dark one: at least 3:1 against every face a control shows) along the
// inner edge of the control that has the keyboard focus, or of the current tab when the tabs have
// it. The styles' own indicators are a dotted frame or a thin line of the highlight colour, and
// some controls (the address list, the chart) have none. As a QFocusFrame it is no part of what
// assistive technology reads.
class QtFocusRing : public QFocusFrame {
    Q_OBJECT
public:
    explicit QtFocusRing(QWidget* window);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow(QWidget* focus);
    void place();

    QWidget* window_;
    QPointer<QWidget> target_;
};
