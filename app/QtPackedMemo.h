#pragma once

#include <QPlainTextEdit>
#include <QStringList>

// A multi-line text box that the program appends lines to and the user may edit. Its lines can
// run to millions in a long session, and a text document spends about 500 bytes on each
// paragraph besides its text, so appended lines are packed a few to a paragraph, joined by line
// breaks that show, wrap and copy like any other line end.
class QtPackedMemo : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit QtPackedMemo(QWidget* parent = nullptr);

    // Adds the text as a new last line; the view follows it when the old last line was in view.
    void appendLine(const QString& text);
    // The lines as shown (a line break at the very end of the text starts no further line).
    QStringList lines() const;
};
