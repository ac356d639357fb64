#pragma once

#include <QAbstractScrollArea>
#include <QStringList>
#include <functional>

class QPainter;

// The address list: a read-only, unwrapped view over a plain list of lines. Lists of a million
// lines are normal, so it keeps the lines in a QStringList (count and line access O(1)) and
// paints only the visible ones. The user can select lines and copy them (Ctrl+C).
class QtAddressList : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit QtAddressList(QWidget* parent = nullptr);

    int lineCount() const { return int(lines_.size()); }
    const QString& line(int index) const { return lines_.at(index); }
    const QStringList& lines() const { return lines_; }
    void setLines(QStringList lines);
    void appendLines(const QStringList& lines);
    void clear();

    // Lines selected by the user, from first to last (empty when nothing is selected).
    QStringList selectedLines() const;
    void selectLines(int first, int last);
    // The current line, where the caret is, and the other end of the selection; -1 for none.
    int currentLine() const { return current_; }
    int anchorLine() const { return anchor_; }

    // Where a line is drawn in the viewport (its text starts at the left edge), and the line
    // drawn at a height of the viewport.
    QRect lineRect(int line) const;
    int lineAt(int y) const;

    // Drawn over the lines at the end of every paint of the list; the painter is the one the
    // overlay may draw with (activePainter()), only while the overlay runs.
    void setOverlay(std::function<void()> overlay) { overlay_ = std::move(overlay); }
    QPainter* activePainter() const { return activePainter_; }

    // Accepts dropped files from now on.
    void acceptFileDrops();

signals:
    // Local paths of all dropped files, in the order of the drop.
    void filesDropped(const QStringList& paths);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int lineHeight() const;
    void linesChanged(int longestCandidateFrom);
    void updateScrollBars();
    void moveCurrent(int line, bool extend);
    void copySelection() const;

    QStringList lines_;
    int widestLine_ = 0; // widest line measured so far, in pixels
    int anchor_ = -1;    // selection: from anchor_ to current_, both included
    int current_ = -1;
    std::function<void()> overlay_;
    QPainter* activePainter_ = nullptr;
    bool dropsAccepted_ = false;
};
