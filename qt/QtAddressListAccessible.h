#pragma once

#include <QAccessibleWidget>
#include <vector>

class QtAddressList;

// The address list as assistive technology reads it: a read-only, multi-line text whose lines are
// joined by "\n". Lists of a million lines are normal, so no query copies the list: a table of
// the offset at which each line starts finds the lines a query touches, and is extended over
// appended lines or rebuilt after a replacement on the first query that needs it. The caret is
// the start of the list's current line; the selection spans the selected lines.
class QtAddressListAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit QtAddressListAccessible(QtAddressList* list);

    void* interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                             int* endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                            int* endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                         int* endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint& point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int* startOffset, int* endOffset) const override;

    // The list's lines from firstChangedLine on are new; the earlier ones kept their place.
    void linesChanged(int firstChangedLine);

private:
    QtAddressList* list() const;
    qsizetype length() const;
    qsizetype lineStart(int line) const;
    qsizetype lineEnd(int line) const;
    int lineAtOffset(qsizetype offset) const;
    // The range of the unit of the given kind around the offset.
    std::pair<qsizetype, qsizetype> unitAt(qsizetype offset, QAccessible::TextBoundaryType type) const;
    void selectOffsets(int startOffset, int endOffset);

    // lineStarts_[i]: offset of the first character of line i, known for the first
    // lineStarts_.size() lines.
    mutable std::vector<qsizetype> lineStarts_;
};

// Called by the list after a change: they keep its accessible text in step and tell assistive
// technology, when it listens, what changed.
void AnnounceLinesReplaced(QtAddressList* list, const QStringList& oldLines);
void AnnounceLinesAppended(QtAddressList* list, int firstNewLine);
void AnnounceSelectionMoved(QtAddressList* list);
