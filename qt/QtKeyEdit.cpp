#include "QtKeyEdit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <algorithm>

namespace {
constexpr QChar kMask = u'*';

QString masked(qsizetype length) {
    return QString(length, kMask);
}
} // namespace

QtKeyEdit::QtKeyEdit(QWidget* parent) : QLineEdit(parent) {
    setEchoMode(QLineEdit::Password);
    setAcceptDrops(false);
    connect(this, &QLineEdit::textChanged, this, &QtKeyEdit::follow);
}

void QtKeyEdit::setKey(const QString& key) {
    key_ = key;
    ownChange_ = true;
    setText(masked(key.size()));
    ownChange_ = false;
}

void QtKeyEdit::insertKeyText(const QString& text) {
    // A key is one line: a pasted text keeps its first.
    const QString line = text.section(u'\n', 0, 0).remove(u'\r');
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int length = hasSelectedText() ? int(selectedText().size()) : 0;
    key_.replace(start, length, line);
    ownChange_ = true;
    insert(masked(line.size()));
    ownChange_ = false;
}

void QtKeyEdit::paste(bool fromSelection) {
    if (!isReadOnly())
        insertKeyText(
            QGuiApplication::clipboard()->text(fromSelection ? QClipboard::Selection : QClipboard::Clipboard));
}

void QtKeyEdit::follow(const QString& shown) {
    if (ownChange_)
        return;
    const bool onlyMasks = std::all_of(shown.begin(), shown.end(), [](QChar c) { return c == kMask; });
    if (onlyMasks && shown.size() <= key_.size()) {
        // Backspace, Delete, a cut selection or word: the caret stands where the removed part began.
        key_.remove(cursorPosition(), key_.size() - shown.size());
        return;
    }
    setKey(shown); // QLineEdit::setText from outside: the new key as a whole
}

void QtKeyEdit::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Paste)) {
        paste(false);
        event->accept();
        return;
    }
    // Undo and redo would bring back masks without their characters.
    if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    const bool printable = !text.isEmpty() && std::all_of(text.begin(), text.end(),
                                                          [](QChar c) { return c.isPrint() || c.isSurrogate(); });
    if (printable && !isReadOnly() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        insertKeyText(text);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void QtKeyEdit::inputMethodEvent(QInputMethodEvent* event) {
    // The line edit would take the committed text in the clear, and the key would then be its masks.
    if (!event->commitString().isEmpty() && !isReadOnly())
        insertKeyText(event->commitString());
    event->accept();
}

void QtKeyEdit::mouseReleaseEvent(QMouseEvent* event) {
    // The middle button pastes the selection on X11; the line edit would take it in the clear.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        paste(true);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void QtKeyEdit::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = createStandardContextMenu();
    for (QAction* action : menu->actions()) {
        const QString name = action->objectName();
        if (name == u"edit-undo" || name == u"edit-redo")
            action->setVisible(false);
        if (name == u"edit-paste") {
            action->disconnect();
            connect(action, &QAction::triggered, this, [this] { paste(false); });
        }
    }
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
