#pragma once

#include <QStringView>

#include <optional>

// Leading blanks (U+0020) are skipped, then an optional sign, then decimal digits or hex digits
// after "$", "x", "X", "0x" or "0X". Fails on no digit, anything after the digits, or a value
// outside the signed 32-bit range.
std::optional<int> TryReadInteger(QStringView text);
int ReadIntegerDef(QStringView text, int defaultValue);
// A spin box's value: its text read as an integer (the minimum when it is not one), brought into
// the range. A box whose minimum and maximum are both 0 has no range.
int SpinBoxValue(QStringView text, int minimum, int maximum);
int ClampToRange(int value, int minimum, int maximum);
