#pragma once

#include <QProgressBar>

class QtNewsPacer;

// The run's progress bar. A run moves it with nearly every result: it shows each position from the
// next paint, and tells assistive technology about it at most once a second (announce() tells at
// once). QProgressBar's own value, whose change Qt announces, is the position last told; the bar's
// accessible interface answers the position shown.
class QtProgressBar : public QProgressBar {
    Q_OBJECT
public:
    explicit QtProgressBar(QWidget* parent = nullptr);

    // The position shown, brought into the range.
    void setPosition(int position);
    int position() const { return position_; }
    // Tells assistive technology the position shown, if it was not told yet.
    void announce();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int position_ = 0;
    QtNewsPacer* news_; // owned by the bar
};
