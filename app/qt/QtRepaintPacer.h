#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

// Paces the repaints of a window: a repaint asked for less than a display frame after the last
// one is held back until the frame has passed. During a run the loop is pumped several times per
// line, and each result changes the log, the bar and the pie: painting at every pump would cost
// more than the run itself.
class QtRepaintPacer : public QObject {
    Q_OBJECT
public:
    explicit QtRepaintPacer(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    QElapsedTimer lastRepaint_;
    QTimer deferredRepaint_;
};
