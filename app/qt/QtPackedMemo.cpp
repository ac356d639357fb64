#include "QtPackedMemo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

QtPackedMemo::QtPackedMemo(int linesPerParagraph, QWidget* parent)
    : QPlainTextEdit(parent), linesPerParagraph_(linesPerParagraph) {
    // Only a scroll away from the end stops the following; a growing text moves no scroll bar.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this](int value) { followsEnd_ = value == verticalScrollBar()->maximum(); });
}

void QtPackedMemo::showEvent(QShowEvent* event) {
    QPlainTextEdit::showEvent(event);
    // Lines added while the page was hidden moved the end out of view.
    if (followsEnd_)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void QtPackedMemo::appendLine(const QString& text) {
    QTextDocument* doc = document();
    const bool follow = followsEnd_;
    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    if (doc->isEmpty())
        end.insertText(text);
    else if (lastParagraphHasRoom())
        end.insertText(QChar(QChar::LineSeparator) + text);
    else
        end.insertText(QChar(QChar::ParagraphSeparator) + text);
    if (follow)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void QtPackedMemo::appendLines(const QStringList& lines) {
    for (const QString& line : lines)
        appendLine(line);
}

void QtPackedMemo::setLines(const QStringList& lines) {
    setPlainText(lines.join(u'\n'));
}

bool QtPackedMemo::lastParagraphHasRoom() const {
    if (linesPerParagraph_ <= 1)
        return false;
    // An empty last line (say the user ended the text with a line break) stays a line of its own.
    const QString lastText = document()->lastBlock().text();
    return !lastText.isEmpty() && lastText.count(QChar::LineSeparator) + 1 < linesPerParagraph_;
}

QStringList QtPackedMemo::lines() const {
    if (document()->isEmpty())
        return {};
    QString text = document()->toRawText();
    if (linesPerParagraph_ > 1)
        text.replace(QChar::LineSeparator, u'\n');
    text.replace(QChar::ParagraphSeparator, u'\n');
    QStringList lines = text.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
