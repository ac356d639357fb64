#include "SpinBoxCorrection.h"

#include "IntegerText.h"

std::optional<int> SpinBoxCorrection(QStringView text, int minimum, int maximum) {
    const std::optional<int> typed = TryReadInteger(text);
    if (!typed)
        return std::nullopt;
    const int corrected = ClampToRange(*typed, minimum, maximum);
    if (corrected == *typed)
        return std::nullopt;
    return corrected;
}
