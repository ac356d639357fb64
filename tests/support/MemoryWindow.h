#pragma once

#include "WindowOps.h"

class TForm1;
#include <QStringList>
#include <map>

// The window's controls kept in memory, for a window that no one sees: lines, texts, shown and
// enabled states, spin boxes (whose changes run their handlers as in the window), the page and
// the progress bar. What the controls look like and the boxes, dialogs and the event loop are left to
// the window built on it.
class MemoryWindow : public WindowOps {
public:
    MemoryWindow();

    // The window whose handlers the spin boxes' change events run.
    void attach(TForm1* form) { form_ = form; }
    TForm1* form() const { return form_; }

    int lineCount(Ctl memo) const override;
    QString line(Ctl memo, int index) const override;
    void addLine(Ctl memo, const QString& text) override;
    void clearLines(Ctl memo) override;
    void setLines(Ctl memo, QStringList lines) override;
    void appendLines(Ctl memo, const QStringList& lines) override;
    QStringList copyLines(Ctl memo) const override;
    QStringList shownLines(Ctl, const QString& line) const override { return {line}; }

    // A spin box's text change fires its change handler; other controls have none.
    void setText(Ctl control, const QString& text) override;
    QString text(Ctl control) const override;
    void setVisible(Ctl control, bool visible) override;
    bool isVisible(Ctl control) const override;
    void setEnabled(Ctl control, bool enabled) override;
    bool isEnabled(Ctl control) const override;

    int spinValue(Ctl spin) const override;
    void setSpinValue(Ctl spin, int value) override;
    bool isChecked(Ctl box) const override { return checked_.contains(box) && checked_.at(box); }
    void setChecked(Ctl box, bool checked) override { checked_[box] = checked; }

    void selectPage(int index) override { page_ = index; }
    int currentPage() const override { return page_; }
    void setProgressMax(int) override {}
    void setProgressPosition(int position) override { progressPosition_ = position; }
    int progressPosition() const override { return progressPosition_; }
    void announce(const QString& text) override { news << text; }

    // What assistive technology was told, in order.
    QStringList news;

private:
    void fireChange(Ctl spin);

    std::map<Ctl, QStringList> memos_;
    std::map<Ctl, QString> texts_;
    std::map<Ctl, bool> visible_;
    std::map<Ctl, bool> enabled_;
    std::map<Ctl, bool> checked_;
    int page_ = 0;
    int progressPosition_ = 0;
    TForm1* form_ = nullptr;
};
