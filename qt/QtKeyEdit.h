#pragma once

#include <QLineEdit>

// The API key box. The line edit underneath holds a mask character for each character of the key
// and never the key itself, so what it tells assistive technology (its text, and the text of every
// insert and remove it reports) is stars only. Typing, pasting, Backspace, Delete and the context
// menu edit the key beside it, and so does an input method's commit (its composing text is not
// shown); undo, redo, drops and copying are left out (Qt copies nothing from a password box
// either).
class QtKeyEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit QtKeyEdit(QWidget* parent = nullptr);

    QString key() const { return key_; }
    void setKey(const QString& key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A character composed by an input method (a dead key, a compose sequence) is committed here,
    // not pressed.
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    // Puts the text in place of the selection, or at the caret.
    void insertKeyText(const QString& text);
    void paste(bool fromSelection);
    // Follows a change the line edit made by itself: a removal, or a whole new text set from outside.
    void follow(const QString& shown);

    QString key_;
    bool ownChange_ = false;
};
