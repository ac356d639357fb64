#pragma once

#include <QTimer>
#include <QWidget>
#include <limits>
#include <vector>

class QLabel;
class QLineEdit;
class QtPackedMemo;

// The find box of a log or result page: Ctrl+F on the page opens it over the page's top right
// corner, with the focus in its text box, named "Find". Typing selects the first match in the
// page's box, Enter the next and Shift+Enter the one before (both wrap around), beside the count
// "2 of 5 matches"; Escape closes it and gives the focus back to the page's box. Case is ignored.
// A page whose text changes while the box is open (a run empties and fills it) is searched anew
// a moment later, so that the count tells what the page holds ("3 matches" while none is
// selected), without moving the selection.
class QtFindBox : public QWidget {
    Q_OBJECT
public:
    // Lives on the memo's page, over the memo.
    explicit QtFindBox(QtPackedMemo* memo);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Shown again with its page, whose text may have changed while it was out of view.
    void showEvent(QShowEvent* event) override;

private:
    void open();
    void close();
    // Finds the matches anew in the memo's text as it is, from changedFrom on (the earlier ones
    // are kept; none after unchanged); the current one is the match the memo's selection is, if any.
    void recount(int changedFrom = 0);
    // Counts again from where the text changed since the last count, if it did.
    void recountChanged();
    // Finds anew; selects the match at or after the caret unless a match is selected.
    void search();
    void selectFromCaret();
    // One match further (step 1) or back (step -1).
    void step(int by);
    void select(int index);
    void showCount();
    void placeOverPage();

    QtPackedMemo* memo_;
    QLineEdit* edit_;
    QLabel* count_;
    QTimer searchAgain_; // after a change of the page's text; one search for a burst of changes
    static constexpr int unchanged = std::numeric_limits<int>::max();
    int changedFrom_ = unchanged; // where the text changed since the last search
    std::vector<int> starts_;     // where each match begins, in the memo's text
    int current_ = -1;
};
