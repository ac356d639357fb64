#pragma once

#include <QStringView>

#include <optional>

// What a spin box shows once the focus leaves it: a number outside the range is brought into it;
// text that is no number, and a number inside the range, stay as typed (nullopt). A box whose
// minimum and maximum are both 0 has no range.
std::optional<int> SpinBoxCorrection(QStringView text, int minimum, int maximum);
