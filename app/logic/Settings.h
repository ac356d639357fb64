#pragma once

#include <QString>

// The largest read time-out in whole seconds: its milliseconds still fit in FReadTimeout.
constexpr int MaxReadTimeoutSeconds = 2147483;

// The API access saved in the settings file, the key turned back from its protected form; each
// is empty when missing. Reading never fails.
struct SavedApiAccess {
    QString key;
    QString url;
};
SavedApiAccess ReadSavedApiAccess(const QString& settingsPath);
