/*
 * Packs up to eight appended lines into one paragraph with line separators; reading turns both
 * separator kinds into newlines, so the packing stays hidden from callers.
 */
#include "QtPackedMemo.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {
// More lines per paragraph save little memory, and each append lays the whole paragraph out.
constexpr qsizetype kLinesPerParagraph = 8;
} // namespace

QtPackedMemo::QtPackedMemo(QWidget* parent) : QPlainTextEdit(parent) {}

void QtPackedMemo::appendLine(const QString& text) {
    QTextDocument* doc = document();
    const QTextBlock last = doc->lastBlock();
    // Measured before the insertion, because the new line itself pushes the end of the text out of
    // view.
    const bool lastLineInView =
        isVisible() && blockBoundingGeometry(last).translated(contentOffset()).bottom() <= viewport()->rect().bottom();

    QTextCursor end(doc);
    end.movePosition(QTextCursor::End);
    if (doc->isEmpty()) {
        end.insertText(text);
    } else {
        const QString lastText = last.text();
        // Seven separators mean eight lines, so the next text opens a new paragraph.
        if (!lastText.isEmpty() && lastText.count(QChar::LineSeparator) + 1 < kLinesPerParagraph)
            end.insertText(QChar(QChar::LineSeparator) + text);
        else
            end.insertText(QChar(QChar::ParagraphSeparator) + text);
    }
    if (lastLineInView)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QStringList QtPackedMemo::lines() const {
    if (document()->isEmpty())
        return {};
    QString text = document()->toRawText();
    text.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
    QStringList lines = text.split(u'\n');
    // Just one empty entry goes: "a\n\n" still gives "a" and an empty line.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}
