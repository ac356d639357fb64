#pragma once

#include <QLabel>

// A picture that opens something: a click of the left mouse button (pressed and released over
// it), or Space or Enter while it has the keyboard focus, which it shows with a focus frame.
class QtPicture : public QLabel {
    Q_OBJECT
public:
    QtPicture(const QString& iconPath, QWidget* parent = nullptr);

    void click() { emit clicked(); }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool pressed_ = false;
};
