#pragma once

#include <QLabel>

// A picture that reacts to a click of the left mouse button (pressed and released over it).
class QtPicture : public QLabel {
    Q_OBJECT
public:
    QtPicture(const QString& iconPath, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};
