#pragma once

#include <QKeySequence>
#include <QLabel>

// A picture that opens something: a click of the left mouse button (pressed and released over
// it), or Space or Enter while it has the keyboard focus (the window's focus ring shows it).
class QtPicture : public QLabel {
    Q_OBJECT
public:
    QtPicture(const QString& iconPath, QWidget* parent = nullptr);

    void click() { emit clicked(); }
    // A key that clicks the picture while the scope's window is active, shown or not.
    void setShortcut(const QKeySequence& keys, QWidget* scope);
    QKeySequence shortcut() const { return shortcut_; }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool pressed_ = false;
    QKeySequence shortcut_;
};
