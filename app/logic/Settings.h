#pragma once

#include <QString>

// The API access saved in the settings file, the key turned back from its protected form; each
// is empty when missing. Reading never fails.
struct SavedApiAccess {
    QString key;
    QString url;
};
SavedApiAccess ReadSavedApiAccess(const QString& settingsPath);
