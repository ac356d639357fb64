/*
 * Translates between offsets in one joined text and the lines of the list widget, so that a screen
 * reader can ask for text, caret, selection and screen positions. Offsets are resolved through
 * lineAtOffset() and lineStart(), which share a table of line starts that grows on demand. The
 * widget itself keeps the lines and the selection; a request to select is passed on to it as line
 * numbers. After a change of lines, the table is shortened before an event is raised, because a
 * client may query from within the event and must not meet offsets of the former lines.
 */
#include "QtAddressListAccessible.h"

#include "QtAddressList.h"

#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <limits>

namespace {

// Offsets are counted in qsizetype, but Qt's accessibility interface takes int: a larger offset
// stays at the int maximum instead of wrapping to a negative one.
int toInt(qsizetype offset) {
    return int(std::min<qsizetype>(offset, std::numeric_limits<int>::max()));
}

bool isLineLike(QAccessible::TextBoundaryType type) {
    return type == QAccessible::LineBoundary || type == QAccessible::ParagraphBoundary ||
           type == QAccessible::SentenceBoundary;
}

// Null when the widget has no interface or one of another class, so callers test the result.
QtAddressListAccessible* accessibleOf(QtAddressList* list) {
    return dynamic_cast<QtAddressListAccessible*>(QAccessible::queryAccessibleInterface(list));
}

} // namespace

QtAddressListAccessible::QtAddressListAccessible(QtAddressList* list)
    : QAccessibleWidget(list, QAccessible::EditableText) {}

QtAddressList* QtAddressListAccessible::list() const {
    return static_cast<QtAddressList*>(widget());
}

// With two interface bases, the text interface lies at another address than the object itself. The
// cast has to come before the pointer turns into void*, or the caller would use the wrong base.
void* QtAddressListAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

// Corrects what the EditableText role suggests: the text can be selected but not changed.
QAccessible::State QtAddressListAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.multiLine = true;
    state.readOnly = true;
    state.editable = false;
    state.selectableText = true;
    return state;
}

// ---- The line table ----

void QtAddressListAccessible::linesChanged(int firstChangedLine) {
    // The table may only shrink here. Growing it would add zeros that pass for known line starts.
    if (qsizetype(lineStarts_.size()) > firstChangedLine)
        lineStarts_.resize(std::size_t(std::max(0, firstChangedLine)));
}

// Extends the table up to the line asked for; each start is the one before plus that line's length
// and one for the break, so "ab" and "cde" start at 0 and 3. The line must exist: an empty list
// has no first entry to build on.
qsizetype QtAddressListAccessible::lineStart(int line) const {
    if (lineStarts_.empty() && list()->lineCount() > 0)
        lineStarts_.push_back(0);
    while (qsizetype(lineStarts_.size()) <= line) {
        const int previous = int(lineStarts_.size()) - 1;
        lineStarts_.push_back(lineStarts_.back() + list()->line(previous).size() + 1);
    }
    return lineStarts_[std::size_t(line)];
}

qsizetype QtAddressListAccessible::lineEnd(int line) const {
    return lineStart(line) + list()->line(line).size();
}

// No break follows the last line: "ab" and "cde" give 3 + 3 = 6. An empty list and a single empty
// line both give 0; lineAtOffset() tells them apart with -1 and 0.
qsizetype QtAddressListAccessible::length() const {
    const int lines = list()->lineCount();
    return lines == 0 ? 0 : lineEnd(lines - 1);
}

int QtAddressListAccessible::lineAtOffset(qsizetype offset) const {
    const int lines = list()->lineCount();
    if (lines == 0)
        return -1;
    lineStart(lines - 1); // the whole table, built once after each change
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), std::max<qsizetype>(0, offset));
    return int(after - lineStarts_.begin()) - 1;
}

// ---- Text ----

int QtAddressListAccessible::characterCount() const {
    return toInt(length());
}

// An end past the text is cut to its length; a negative start or an empty range gives an empty
// string. With "ab" and "cde", text(1, 4) takes "b", then the break, as the first line ends at 2
// and the range goes on to 4, then "c".
QString QtAddressListAccessible::text(int startOffset, int endOffset) const {
    const qsizetype end = std::min<qsizetype>(endOffset, length());
    if (startOffset < 0 || startOffset >= end)
        return {};
    QString result;
    result.reserve(end - startOffset);
    for (int line = lineAtOffset(startOffset); line < list()->lineCount(); ++line) {
        const qsizetype start = lineStart(line);
        if (start >= end)
            break;
        const qsizetype from = std::max<qsizetype>(startOffset, start);
        const qsizetype to = std::min(end, lineEnd(line));
        // A range that starts on a break takes no characters from this line, only the "\n" below.
        if (from < to)
            result += QStringView(list()->line(line)).mid(from - start, to - from);
        if (to < end && to == lineEnd(line))
            result += u'\n';
    }
    return result;
}

// The range excludes its end offset. An offset outside the text is moved to the nearest end of it;
// at the very end a character unit is empty.
std::pair<qsizetype, qsizetype> QtAddressListAccessible::unitAt(qsizetype offset,
                                                                QAccessible::TextBoundaryType type) const {
    const qsizetype total = length();
    offset = std::clamp<qsizetype>(offset, 0, total);
    if (type == QAccessible::NoBoundary)
        return {0, total};
    if (type == QAccessible::CharBoundary)
        return {offset, std::min(offset + 1, total)};
    const int line = lineAtOffset(offset);
    if (line < 0)
        return {0, 0};
    const qsizetype start = lineStart(line);
    const qsizetype end = lineEnd(line);
    if (isLineLike(type))
        return {start, end};
    // A word, or the run of characters between two words, inside the line; the line break that
    // ends the line is a unit of its own.
    const qsizetype column = offset - start;
    // Also true on an empty line, so the finder below gets a column that holds a character. After
    // the last line there is no break, and the unit is empty.
    if (column == end - start)
        return {end, line + 1 < list()->lineCount() ? end + 1 : end};
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, list()->line(line));
    words.setPosition(column);
    // Stepping back from a boundary would reach the unit before, so a column on a boundary is
    // kept. The step moves the finder, hence the second setPosition(). In "12 ab", column 1 gives
    // 0 to 2 and column 2 gives the space, 2 to 3.
    const qsizetype wordStart = words.isAtBoundary() ? column : std::max<qsizetype>(0, words.toPreviousBoundary());
    words.setPosition(column);
    const qsizetype next = words.toNextBoundary();
    const qsizetype wordEnd = next < 0 ? end - start : next;
    return {start + wordStart, start + wordEnd};
}

QString QtAddressListAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                              int* endOffset) const {
    const auto [start, end] = unitAt(offset, boundaryType);
    *startOffset = toInt(start);
    *endOffset = toInt(end);
    return text(*startOffset, *endOffset);
}

// The offset just before a unit lies in the preceding one; for lines it is the break, which counts
// to the line it ends. With "ab" and "cde", offset 4 is in the line starting at 3, and offset 2
// leads to "ab".
QString QtAddressListAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                  int* startOffset, int* endOffset) const {
    const auto [start, end] = unitAt(offset, boundaryType);
    if (boundaryType == QAccessible::NoBoundary || start == 0) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(int(start - 1), boundaryType, startOffset, endOffset);
}

QString QtAddressListAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                                 int* startOffset, int* endOffset) const {
    const auto [start, end] = unitAt(offset, boundaryType);
    // Lines are parted by one "\n"; other units follow each other directly.
    const qsizetype next = isLineLike(boundaryType) ? end + 1 : end;
    // An empty last line starts exactly at the text's length and still counts as a next line; a
    // next character or word needs a character there.
    const bool isLast = isLineLike(boundaryType) ? next > length() : next >= length();
    if (boundaryType == QAccessible::NoBoundary || isLast) {
        *startOffset = *endOffset = -1;
        return {};
    }
    return textAtOffset(int(next), boundaryType, startOffset, endOffset);
}

QString QtAddressListAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
    // One plain text without formatting.
    Q_UNUSED(offset);
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}

// ---- Caret and selection ----

int QtAddressListAccessible::cursorPosition() const {
    const int current = list()->currentLine();
    return current < 0 ? 0 : toInt(lineStart(current));
}

// Only the line counts; the column is dropped. On an empty list the line is -1, which makes the
// same call as removeSelection().
void QtAddressListAccessible::setCursorPosition(int position) {
    const int line = lineAtOffset(position);
    list()->selectLines(line, line);
}

int QtAddressListAccessible::selectionCount() const {
    return list()->currentLine() >= 0 && list()->anchorLine() >= 0 ? 1 : 0;
}

// The anchor may lie below the current line, so the two are ordered first. The end leaves out the
// break after the last line.
void QtAddressListAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || selectionCount() == 0)
        return;
    const int first = std::min(list()->anchorLine(), list()->currentLine());
    const int last = std::max(list()->anchorLine(), list()->currentLine());
    *startOffset = toInt(lineStart(first));
    *endOffset = toInt(lineEnd(last));
}

void QtAddressListAccessible::selectOffsets(int startOffset, int endOffset) {
    // The list selects whole lines: every line the range touches.
    const int first = lineAtOffset(std::min(startOffset, endOffset));
    // The end is exclusive: with "ab" and "cde", 0 to 3 selects the first line alone. The outer
    // max keeps an empty range such as 3 to 3 on its own line instead of the one before.
    const int last = lineAtOffset(std::max(std::min(startOffset, endOffset), std::max(startOffset, endOffset) - 1));
    list()->selectLines(first, last);
}

void QtAddressListAccessible::addSelection(int startOffset, int endOffset) {
    selectOffsets(startOffset, endOffset);
}

void QtAddressListAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
    if (selectionIndex == 0)
        selectOffsets(startOffset, endOffset);
}

void QtAddressListAccessible::removeSelection(int selectionIndex) {
    if (selectionIndex == 0)
        list()->selectLines(-1, -1);
}

// ---- Geometry ----

QRect QtAddressListAccessible::characterRect(int offset) const {
    // The end of the text is where a caret may stand; before or past it stands no character (and a
    // column before the line's start would be read outside its text).
    if (offset < 0 || offset > length())
        return {};
    const int line = lineAtOffset(offset);
    if (line < 0)
        return {};
    const QString& text = list()->line(line);
    const qsizetype column = std::min<qsizetype>(offset - lineStart(line), text.size());
    const QFontMetrics metrics = list()->fontMetrics();
    const QRect row = list()->lineRect(line);
    const int x = row.left() + metrics.horizontalAdvance(QStringView(text).left(column).toString());
    // At a line's end there is no character to measure, so the caret's place is one pixel wide.
    const int width = column < text.size() ? metrics.horizontalAdvance(text.at(column)) : 1;
    const QRect local(x, row.top(), width, row.height());
    // The row is in viewport coordinates, while accessibility clients work in screen coordinates.
    return QRect(list()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

// Adds up character widths until the right edge passes the point: with widths of 8 from a left
// edge of 0, x = 17 gives column 2. Right of the text it gives the line's end.
int QtAddressListAccessible::offsetAtPoint(const QPoint& point) const {
    const QPoint local = list()->viewport()->mapFromGlobal(point);
    if (list()->lineCount() == 0 || !list()->viewport()->rect().contains(local))
        return -1;
    const int line = list()->lineAt(local.y());
    const QString& text = list()->line(line);
    const QFontMetrics metrics = list()->fontMetrics();
    int x = list()->lineRect(line).left();
    for (qsizetype column = 0; column < text.size(); ++column) {
        const int width = metrics.horizontalAdvance(text.at(column));
        if (local.x() < x + width)
            return toInt(lineStart(line) + column);
        x += width;
    }
    return toInt(lineEnd(line));
}

void QtAddressListAccessible::scrollToSubstring(int startIndex, int endIndex) {
    Q_UNUSED(endIndex);
    const int line = lineAtOffset(startIndex);
    if (line < 0)
        return;
    QScrollBar* bar = list()->verticalScrollBar();
    if (line < bar->value() || line >= bar->value() + bar->pageStep())
        bar->setValue(line);
}

// ---- Announcements ----

void AnnounceLinesReplaced(QtAddressList* list, const QStringList& oldLines) {
    // Done even when nobody listens, or a later query would use the starts of the old lines.
    if (QtAddressListAccessible* iface = accessibleOf(list))
        iface->linesChanged(0);
    // Joining copies the complete text twice over, so it waits until a client is active.
    if (!QAccessible::isActive() || (oldLines.isEmpty() && list->lineCount() == 0))
        return;
    QAccessibleTextUpdateEvent event(list, 0, oldLines.join(u'\n'), list->lines().join(u'\n'));
    QAccessible::updateAccessibility(&event);
}

void AnnounceLinesAppended(QtAddressList* list, int firstNewLine) {
    QtAddressListAccessible* iface = accessibleOf(list);
    if (!iface)
        return;
    iface->linesChanged(firstNewLine);
    if (!QAccessible::isActive() || firstNewLine >= list->lineCount())
        return;
    QString inserted = list->lines().mid(firstNewLine).join(u'\n');
    if (firstNewLine > 0)
        inserted.prepend(u'\n'); // the break after the old last line
    // The insertion begins where the old text ended: "cde" added to "ab" inserts "\ncde", and 6 -
    // 4 = 2.
    QAccessibleTextInsertEvent event(list, iface->characterCount() - int(inserted.size()), inserted);
    QAccessible::updateAccessibility(&event);
}

// To be called once the list has its new selection, as both events read it from there. With
// nothing selected, the range sent is 0 to 0.
void AnnounceSelectionMoved(QtAddressList* list) {
    QtAddressListAccessible* iface = accessibleOf(list);
    if (!iface || !QAccessible::isActive())
        return;
    QAccessibleTextCursorEvent caret(list, iface->cursorPosition());
    QAccessible::updateAccessibility(&caret);
    int start = 0, end = 0;
    iface->selection(0, &start, &end);
    QAccessibleTextSelectionEvent selection(list, start, end);
    QAccessible::updateAccessibility(&selection);
}
