#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

// Paces what assistive technology is told of a state that a run changes many times a second (the
// bar, the pie): the news goes out at most once a second, with the state as it is then, and at
// once when asked (before a box opens, so that a screen reader has nothing older left to say).
// Readers that ask get the current state at any time; only the telling is paced.
class QtNewsPacer : public QObject {
    Q_OBJECT
public:
    QtNewsPacer(std::function<void()> tell, QObject* parent);

    // The state changed: it is told at most a second after the last news.
    void changed();
    // Tells a change not told yet, now.
    void tellNow();

private:
    std::function<void()> tell_;
    QTimer timer_;
    QElapsedTimer sinceNews_;
    bool waiting_ = false;
};
