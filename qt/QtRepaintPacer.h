#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// Paces the repaints of a window. What the program adds by itself (results, log lines, counts)
// is shown at most ten times a second: during a run the loop turns several times per line and
// each result changes the log, the bar and the pie, and painting them at every turn, or even at
// every display frame, would cost more than the run itself. A repaint that follows the user's
// input (a key, the mouse, the wheel) waits at most one display frame.
class QtRepaintPacer : public QObject {
    Q_OBJECT
public:
    explicit QtRepaintPacer(QWidget* window);

    // Paints the widget at once, paced or not: for a control that may be hidden again before the
    // next paced repaint (the wait label of Stop is shown only while Stop adds two status lines).
    void paintNow(QWidget* widget);
    // Repaints of the window let through so far (for benchmarks).
    long repaints() const { return repaints_; }

signals:
    // The window is about to paint: what waits to be shown goes in now.
    void aboutToRepaint();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void repaintStarts();

    QWidget* window_;
    QElapsedTimer lastRepaint_;
    QTimer deferredRepaint_;
    bool paintingNow_ = false;
    bool inputSinceRepaint_ = false;
    long repaints_ = 0;
};
