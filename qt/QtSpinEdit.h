#pragma once

#include <QAbstractSpinBox>

// An integer spin box whose value is its text read by the program's integer rule. Unlike
// QSpinBox it keeps any text the user types (the value of text that is not an integer is the
// minimum), reports every change of the text, and only corrects a number outside the range when
// the focus leaves. A box whose minimum and maximum are both 0 has no range.
class QtSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    // Read and written by assistive technology (Qt's accessible spin box asks for these names);
    // a value set this way shows as its text, as if typed, and fires changed().
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY changed USER true)
    Q_PROPERTY(int minimum READ reportedMinimum)
    Q_PROPERTY(int maximum READ reportedMaximum)
public:
    explicit QtSpinEdit(QWidget* parent = nullptr);

    void setRange(int minimum, int maximum);
    int minimum() const { return minimum_; }
    int maximum() const { return maximum_; }
    // The range assistive technology is told of a box without one: the values the program can use.
    // The box itself keeps no range.
    void setReportedRange(int minimum, int maximum);
    int reportedMinimum() const { return hasRange() ? minimum_ : reportedMinimum_; }
    int reportedMaximum() const { return hasRange() ? maximum_ : reportedMaximum_; }

    int value() const;
    // Brings the number into the range and shows it; a different text fires changed().
    void setValue(int value);

    void stepBy(int steps) override;

signals:
    // The text changed: typing, arrows, the correction on focus loss, or a new value from code.
    void changed();

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool hasRange() const { return minimum_ != 0 || maximum_ != 0; }
    int clamp(qint64 value) const;

    int minimum_ = 0;
    int maximum_ = 0;
    int reportedMinimum_ = 0;
    int reportedMaximum_ = 0;
};
