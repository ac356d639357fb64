#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// A multi-line text box that the program appends lines to and the user may edit. A log's lines
// can run to millions in a long session, and a text document spends about 500 bytes on each
// paragraph besides its text, so appended lines may be packed several to a paragraph, joined by
// line breaks that show, wrap and copy like any other line end. A box whose lines are read back
// keeps one line per paragraph: a line of its own may hold such a line break.
class QtPackedMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    QtPackedMemo(int linesPerParagraph, QWidget* parent);

    // Adds the text as a new last line; the view follows it unless the user scrolled away from the
    // end, whatever was shown meanwhile.
    void appendLine(const QString& text);
    void appendLines(const QStringList& lines);
    // Replaces the whole text, one line per line.
    void setLines(const QStringList& lines);
    // The lines as shown (a line break at the very end of the text starts no further line).
    QStringList lines() const;
    int lineCount() const { return int(lines().size()); }
    QString line(int index) const { return lines().value(index); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool lastParagraphHasRoom() const;

    const int linesPerParagraph_;
    bool followsEnd_ = true;
};
