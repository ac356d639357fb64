#pragma once

#include <QPlainTextEdit>
#include <QStringList>
#include <QTextDocument>
#include <QTimer>
#include <array>

class QtNewsPacer;
class QtQuietScrollBar;

// A multi-line text box that the program appends lines to and the user may edit. A log's lines
// can run to millions in a long session, and a text document spends about 500 bytes on each
// paragraph besides its text, so appended lines may be packed several to a paragraph, joined by
// line breaks that show, wrap and copy like any other line end. A box whose lines are read back
// keeps one line per paragraph: a line of its own may hold such a line break.
//
// Results may add a thousand lines a second, and laying the text out after each would cost more
// than the rest of the program's work on them. Appended lines therefore wait and go into the text
// together: before the window paints while the box is in view (flushLines), when it is shown, when
// the user acts on it, when the lines are read or replaced, and at the latest a moment after the
// first of them waited while in view; a box out of view waits until it is shown or read. The
// program's lines leave the caret where it is (at the start, unless the user moved it).
//
// While assistive technology listens, every flush is news for it (the new text, the scroll bar's
// move), and a screen reader flooded with news at the frame rate falls silent: then the program's
// lines go in at most once a second, what the user does still at once.
class QtPackedMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    QtPackedMemo(int linesPerParagraph, QWidget* parent);

    // Adds the text as a new last line; the view follows it unless the user scrolled away from the
    // end, whatever was shown meanwhile.
    void appendLine(const QString& text);
    void appendLines(const QStringList& lines);
    // Puts the waiting lines into the text.
    void flushLines();
    // Puts them in as the window paints: at once, or paced while assistive technology listens.
    void flushLinesForPaint();
    // Replaces the whole text, one line per line.
    void setLines(const QStringList& lines);
    // Empties the box, waiting lines included (hides QPlainTextEdit::clear, which knows none); out
    // of view, when the box is shown or read.
    void clear();
    // The lines as shown (a line break at the very end of the text starts no further line).
    QStringList lines();
    int lineCount() { return int(lines().size()); }
    QString line(int index) { return lines().value(index); }
    // The lines that a line added to the box becomes: the text's own line breaks, and characters
    // that the text document takes for one, start lines of their own.
    QStringList linesOf(const QString& line);

    // Copies the lines that the selection touches, whole, or the caret's line.
    void copySelectedLines();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool lastParagraphHasRoom() const;
    // The text of a line as the document keeps it once added.
    QString asInserted(const QString& line);
    // The lines of text as the document keeps it.
    QStringList splitLines(QString text) const;
    // Before the end of an edit: the new paragraphs that may come into view keep their glyphs.
    void keepGlyphsOfNewParagraphsInView(int firstChanged);
    // Lays out the paragraphs at the end of the text, as many as fill the view.
    void layOutEnd();
    void flushBeforeInput(const QEvent* event);

    const int linesPerParagraph_;
    bool followsEnd_ = true;
    int firstKeepingGlyphs_ = -1;             // the first paragraph that may keep its shaped glyphs; -1: none
    bool clearWaiting_ = false;               // the text goes before the waiting lines go in
    bool flushing_ = false;                   // the scroll moves of a flush are the box's own, not the user's
    std::array<QtQuietScrollBar*, 2> bars_{}; // vertical, horizontal; owned by the box
    QStringList waiting_;
    QTextDocument scratch_; // where asInserted adds a line
    QTimer flushTimer_;
    QtNewsPacer* news_;
};
