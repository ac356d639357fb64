#pragma once

#include <QString>
#include <QStringList>

// The ranges of the parameter boxes; minimum = maximum = 0 means no range.
struct ParameterRange {
    int minimum;
    int maximum;
};
inline constexpr ParameterRange UnknownRetriesRange{0, 10};
inline constexpr ParameterRange MaxThreadsRange{1, 4096};
inline constexpr ParameterRange RequestRetriesRange{1, 4096};
inline constexpr ParameterRange ReadTimeoutRange{0, 0};
// The largest whole number of seconds whose milliseconds fit in the read time-out field.
inline constexpr int MaxReadTimeoutSeconds = 2147483;

// The values of the settings file, each inside its box's range.
struct Parameters {
    int unknownRetries = 3;
    int maxThreads = 10;
    int readTimeoutSeconds = 200;
    QString apiUrl;
    QString apiKey; // plain text; stored protected
    int requestRetries = 1;
    bool askEachAddressOnce = false; // one request per distinct address in a pass
};

// What reading the settings file gave. Reading never fails: a missing or bad value takes its
// fallback.
struct ParametersRead {
    Parameters parameters;
    // The stored key could not be turned back (another user's file, a missing key file, ...).
    bool keyUnreadable = false;
    QString keyProblem;
    QStringList notes; // for the status log (a key file narrowed to 0600, ...)
};
ParametersRead ReadParameters(const QString& settingsPath);

// Writes the values, one key after the other; a refused write throws and stops at that key.
// keepStoredKey leaves the stored key as it is. Notes for the status log go to notes.
void WriteParameters(const QString& settingsPath, const Parameters& parameters, bool keepStoredKey, QStringList* notes);
// Writes the key and the URL only.
void WriteApiAccess(const QString& settingsPath, const QString& apiKey, const QString& apiUrl, bool keepStoredKey,
                    QStringList* notes);

// The read time-out box's seconds as the client's milliseconds: a value too large for the field
// gives the largest that fits; a negative one gives 0, which the client reads as no limit.
int ReadTimeoutMs(int seconds);

// The API access saved in the settings file, the key turned back from its protected form; each
// is empty when missing.
struct SavedApiAccess {
    QString key;
    QString url;
};
SavedApiAccess ReadSavedApiAccess(const QString& settingsPath);

// The result folder the user chose, saved as ResultFolder (a relative name is taken beside the
// settings file), as an absolute path; empty when none was chosen. Written
// only when the user chooses one, so that an unchosen folder follows the program's default.
QString ReadResultFolder(const QString& settingsPath);
void WriteResultFolder(const QString& settingsPath, const QString& folder);
