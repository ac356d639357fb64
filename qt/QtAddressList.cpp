/*
 * Shows a long list of text lines in a scroll area, drawing only the rows that need repainting.
 * The vertical scroll bar counts whole lines and the horizontal one pixels, and painting, hit
 * testing and lineRect() all derive positions from their values. The selection is the run of lines
 * between anchor_ and current_, in either order, with -1 for none; mouse and keys change it
 * through moveCurrent() or selectLines(). Changes to the lines pass through linesChanged(), which
 * refreshes width and scroll ranges before the change is announced to assistive technology.
 */
#include "QtAddressList.h"

#include "QtAddressListAccessible.h"
#include "StatusLine.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUrl>
#include <algorithm>

namespace {
constexpr int kTextMargin = 2;
// Laying out a line of millions of characters takes seconds; no address line is this long, so a
// longer line shows its first characters and an ellipsis (the list keeps the whole line).
QString drawnText(const QString& line) {
    const qsizetype keep = ShownLength(line);
    return keep == line.size() ? line : line.first(keep) + QChar(0x2026);
}

// Links to anything but local files are left out; an empty result makes the drag handlers refuse.
QStringList localFiles(const QMimeData* mime) {
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    return paths;
}
} // namespace

QtAddressList::QtAddressList(QWidget* parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    updateScrollBars();
}

void QtAddressList::setLines(QStringList lines) {
    lines_.swap(lines); // lines: the old ones, for the announcement
    widestLine_ = 0;
    // The old indexes would point at unrelated lines in the new list.
    anchor_ = current_ = -1;
    linesChanged(0);
    AnnounceLinesReplaced(this, lines);
}

void QtAddressList::appendLines(const QStringList& lines) {
    // Taken before appending, so only the new tail is searched for its longest line: 50 lines
    // added to 1000 means indexes 1000 to 1049. The selection stays valid because earlier indexes
    // don't move.
    const int from = lineCount();
    lines_.append(lines);
    linesChanged(from);
    AnnounceLinesAppended(this, from);
}

void QtAddressList::clear() {
    setLines({});
}

// The start index must lie between 0 and the line count. When it equals the count there is nothing
// to measure, and the known width stays.
void QtAddressList::linesChanged(int longestCandidateFrom) {
    // Measuring every line of a long list would cost seconds; the line with the most characters
    // sets the width, and paintEvent widens it when a visible line turns out wider.
    const auto longest = std::max_element(lines_.cbegin() + longestCandidateFrom, lines_.cend(),
                                          [](const QString& a, const QString& b) { return a.size() < b.size(); });
    if (longest != lines_.cend())
        widestLine_ = std::max(widestLine_, fontMetrics().horizontalAdvance(drawnText(*longest)));
    updateScrollBars();
    viewport()->update();
}

int QtAddressList::lineHeight() const {
    // At least 1, because lineAt(), updateScrollBars() and paintEvent() divide by it.
    return std::max(1, fontMetrics().lineSpacing());
}

QRect QtAddressList::lineRect(int line) const {
    const int height = lineHeight();
    return QRect(kTextMargin - horizontalScrollBar()->value(), (line - verticalScrollBar()->value()) * height,
                 viewport()->width(), height);
}

int QtAddressList::lineAt(int y) const {
    return std::clamp(verticalScrollBar()->value() + y / lineHeight(), 0, std::max(0, lineCount() - 1));
}

void QtAddressList::updateScrollBars() {
    const int visibleLines = std::max(1, viewport()->height() / lineHeight());
    verticalScrollBar()->setPageStep(visibleLines);
    verticalScrollBar()->setSingleStep(1);
    // The range ends where the last line is at the bottom: 100 lines with 20 visible give 0 to 80.
    // A row only partly visible isn't counted as visible, so the last line can be scrolled fully
    // into view.
    verticalScrollBar()->setRange(0, std::max(0, lineCount() - visibleLines));
    const int width = viewport()->width();
    horizontalScrollBar()->setPageStep(width);
    horizontalScrollBar()->setSingleStep(std::max(1, fontMetrics().averageCharWidth()));
    horizontalScrollBar()->setRange(0, std::max(0, widestLine_ + 2 * kTextMargin - width));
}

void QtAddressList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void QtAddressList::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const int height = lineHeight();
    const int first = verticalScrollBar()->value();
    const int last = std::min(lineCount() - 1, first + event->rect().bottom() / height);
    const int left = kTextMargin - horizontalScrollBar()->value();
    const int selFirst = std::min(anchor_, current_);
    const int selLast = std::max(anchor_, current_);
    const QFontMetrics metrics = fontMetrics();
    int widest = widestLine_;
    for (int i = first + event->rect().top() / height; i <= last; ++i) {
        const QRect row(0, (i - first) * height, viewport()->width(), height);
        // If either end is -1, selFirst is -1 and no row counts as selected.
        const bool selected = selFirst >= 0 && i >= selFirst && i <= selLast;
        if (selected)
            painter.fillRect(row, palette().brush(QPalette::Highlight));
        painter.setPen(palette().color(selected ? QPalette::HighlightedText : QPalette::Text));
        const QString text = drawnText(lines_.at(i));
        painter.drawText(left, row.top() + metrics.ascent(), text);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // The bars are touched only when a drawn line proves wider than any measured before, so the
    // width only grows here and repainting settles.
    if (widest > widestLine_) {
        widestLine_ = widest;
        updateScrollBars();
    }
    if (overlay_) {
        // The painter lives only as long as this paint event, so the overlay may use it only
        // during this call; the pointer is cleared right after.
        activePainter_ = &painter;
        overlay_();
        activePainter_ = nullptr;
    }
}

QStringList QtAddressList::selectedLines() const {
    if (anchor_ < 0 || current_ < 0)
        return {};
    const int first = std::min(anchor_, current_);
    return lines_.mid(first, std::max(anchor_, current_) - first + 1);
}

void QtAddressList::selectLines(int first, int last) {
    // The lower bound -1 lets a caller clear the selection, and makes selecting all of an empty
    // list select nothing. Unlike moveCurrent(), this doesn't scroll.
    anchor_ = std::clamp(first, -1, lineCount() - 1);
    current_ = std::clamp(last, -1, lineCount() - 1);
    viewport()->update();
    AnnounceSelectionMoved(this);
}

void QtAddressList::moveCurrent(int line, bool extend) {
    if (lineCount() == 0)
        return;
    current_ = std::clamp(line, 0, lineCount() - 1);
    // Extending keeps the anchor where the selection began; without one, the current line becomes
    // it.
    if (!extend || anchor_ < 0)
        anchor_ = current_;
    QScrollBar* bar = verticalScrollBar();
    if (current_ < bar->value())
        bar->setValue(current_);
    else if (current_ >= bar->value() + bar->pageStep())
        bar->setValue(current_ - bar->pageStep() + 1);
    viewport()->update();
    AnnounceSelectionMoved(this);
}

void QtAddressList::copySelection() const {
    const QStringList selected = selectedLines();
    // With nothing selected, the clipboard keeps what it had.
    if (!selected.isEmpty())
        QApplication::clipboard()->setText(selected.join(u'\n'));
}

void QtAddressList::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        moveCurrent(lineAt(event->position().toPoint().y()), event->modifiers() & Qt::ShiftModifier);
    QAbstractScrollArea::mousePressEvent(event);
}

void QtAddressList::mouseMoveEvent(QMouseEvent* event) {
    // A drag always extends. Past the top or bottom edge, lineAt() gives a line out of view and
    // moveCurrent() scrolls to it.
    if (event->buttons() & Qt::LeftButton)
        moveCurrent(lineAt(event->position().toPoint().y()), true);
    QAbstractScrollArea::mouseMoveEvent(event);
}

void QtAddressList::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectLines(0, lineCount() - 1);
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    const int page = verticalScrollBar()->pageStep();
    switch (event->key()) {
    case Qt::Key_Up:
        moveCurrent(current_ - 1, extend);
        return;
    case Qt::Key_Down:
        moveCurrent(current_ + 1, extend);
        return;
    case Qt::Key_PageUp:
        moveCurrent(current_ - page, extend);
        return;
    case Qt::Key_PageDown:
        moveCurrent(current_ + page, extend);
        return;
    case Qt::Key_Home:
        moveCurrent(0, extend);
        return;
    case Qt::Key_End:
        moveCurrent(lineCount() - 1, extend);
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void QtAddressList::acceptFileDrops() {
    dropsAccepted_ = true;
    setAcceptDrops(true);
    // The viewport covers the area where files are dropped and has its own drop flag, so both are
    // set.
    viewport()->setAcceptDrops(true);
}

void QtAddressList::dragEnterEvent(QDragEnterEvent* event) {
    if (dropsAccepted_ && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void QtAddressList::dragMoveEvent(QDragMoveEvent* event) {
    if (dropsAccepted_ && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void QtAddressList::dropEvent(QDropEvent* event) {
    // Checked again at the drop itself. A mix of two files and a web link passes on just the two
    // paths; without a local file the drop is refused and no signal is sent.
    const QStringList paths = dropsAccepted_ ? localFiles(event->mimeData()) : QStringList();
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(paths);
}
