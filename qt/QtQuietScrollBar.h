#pragma once

#include <QRect>
#include <QScrollBar>

// A scroll bar that repaints only when what it draws changes. A growing log changes its bars'
// range, value and page step with every frame, and QScrollBar repaints for each such change even
// when the handle ends up where it was; painting a bar costs about as much as painting the text.
class QtQuietScrollBar : public QScrollBar {
    Q_OBJECT
public:
    QtQuietScrollBar(Qt::Orientation orientation, QWidget* parent);

    // Between these two the bar's changes are only noted; the release repaints it once if it
    // then looks different (a text that grows and then scrolls to its end leaves the handle in place).
    void holdRepaints();
    void releaseRepaints();

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // What a paint shows that range, value and steps decide: the handle's place, and whether the
    // bar stands at either end.
    struct Look {
        QRect handle;
        bool atStart = false;
        bool atEnd = false;
        bool operator==(const Look&) const = default;
    };
    Look currentLook() const;
    void repaintIfChanged();

    Look painted_;
    bool paintedOnce_ = false;
    bool held_ = false;
    bool changedWhileHeld_ = false;
};
