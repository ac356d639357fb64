#include "QtSpinEdit.h"

#include "IntegerText.h"
#include "SpinBoxCorrection.h"

#include <QLineEdit>
#include <algorithm>
#include <limits>

QtSpinEdit::QtSpinEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    setAccelerated(true);
    lineEdit()->setText(QStringLiteral("0"));
    connect(lineEdit(), &QLineEdit::textChanged, this, &QtSpinEdit::changed);
}

void QtSpinEdit::setRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
}

void QtSpinEdit::setReportedRange(int minimum, int maximum) {
    reportedMinimum_ = minimum;
    reportedMaximum_ = maximum;
}

int QtSpinEdit::value() const {
    return SpinBoxValue(lineEdit()->text(), minimum_, maximum_);
}

int QtSpinEdit::clamp(qint64 value) const {
    const int bounded =
        int(std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    return hasRange() ? ClampToRange(bounded, minimum_, maximum_) : bounded;
}

void QtSpinEdit::setValue(int value) {
    const QString text = QString::number(clamp(value));
    if (text != lineEdit()->text())
        lineEdit()->setText(text);
}

void QtSpinEdit::stepBy(int steps) {
    setValue(clamp(qint64(value()) + steps));
    lineEdit()->selectAll();
}

QAbstractSpinBox::StepEnabled QtSpinEdit::stepEnabled() const {
    if (isReadOnly())
        return StepNone;
    if (!hasRange())
        return StepUpEnabled | StepDownEnabled;
    const int current = value();
    StepEnabled enabled = StepNone;
    if (current < maximum_)
        enabled |= StepUpEnabled;
    if (current > minimum_)
        enabled |= StepDownEnabled;
    return enabled;
}

void QtSpinEdit::focusOutEvent(QFocusEvent* event) {
    QAbstractSpinBox::focusOutEvent(event);
    if (const std::optional<int> corrected = SpinBoxCorrection(lineEdit()->text(), minimum_, maximum_))
        setValue(*corrected);
}
