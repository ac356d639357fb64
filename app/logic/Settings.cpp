#include "Settings.h"

#include "IniFile.h"
#include "Main.h"
#include "ProtectedKey.h"
#include "UsefulTools.h"
#include "WaitCursor.h"

#include <stdexcept>

namespace {

const QString Section = QStringLiteral("Parameters");
const QString UnknownRetriesKey = QStringLiteral("UnknownRetries");
const QString MaxthreadsKey = QStringLiteral("Maxthreads");
const QString ReadTimeoutKey = QStringLiteral("ReadTimeout");
const QString ApiUrlKey = QStringLiteral("APIUrl");
const QString ApiKeyKey = QStringLiteral("APIKey");
const QString RequestRetriesKey = QStringLiteral("RequestRetries");

// The read-time-out box has no range. A value too large for the millisecond field gives the
// largest that fits; a negative one gives 0, which the request client reads as no limit.
int readTimeoutMs(int seconds) {
    return ClampToRange(seconds, 0, MaxReadTimeoutSeconds) * 1000;
}

int readInteger(const IniFile& ini, const QString& key, const QString& missing, int notAnInteger) {
    return ReadIntegerDef(ini.readString(Section, key, missing), notAnInteger);
}

// The key's stored form, refused before anything is written when it would not read back whole.
QString storedForm(const QString& key, QStringList* notes) {
    if (StoredKeyLength(key) > IniFile::MaxValueLength)
        throw std::runtime_error(QStringLiteral("The API key is too long to be saved: its protected form would be "
                                                "longer than the %1 characters that the settings file gives back")
                                     .arg(IniFile::MaxValueLength)
                                     .toStdString());
    return ProtectKey(key, notes);
}

} // namespace

SavedApiAccess ReadSavedApiAccess(const QString& settingsPath) {
    const IniFile ini(settingsPath);
    return {UnprotectKey(ini.readString(Section, ApiKeyKey, QString())).value_or(QString()),
            ini.readString(Section, ApiUrlKey, QString())};
}

void TForm1::LoadSettings() {
    const IniFile ini(settingsPath_);
    // A missing Maxthreads gives 10, a value that is not a number 100.
    ops_.setSpinValue(Ctl::SpinEdit1, readInteger(ini, UnknownRetriesKey, QStringLiteral("3"), 3));
    ops_.setSpinValue(Ctl::SpinEdit2, readInteger(ini, MaxthreadsKey, QStringLiteral("10"), 100));
    ops_.setSpinValue(Ctl::SpinEdit3, readInteger(ini, ReadTimeoutKey, QStringLiteral("200"), 200));
    QString keyProblem;
    QStringList notes;
    const std::optional<QString> key = UnprotectKey(ini.readString(Section, ApiKeyKey, QString()), &keyProblem, &notes);
    savedKeyUnreadable_ = !key;
    ops_.setText(Ctl::edAPIKey, key.value_or(QString()));
    ops_.setText(Ctl::edAPIUrl, ini.readString(Section, ApiUrlKey, QString()));
    ops_.setSpinValue(Ctl::seRequestRetries, readInteger(ini, RequestRetriesKey, QString(), 1));

    // Setting the boxes may have run their change handlers; these decide the fields either way.
    FUnknownRetries = ops_.spinValue(Ctl::SpinEdit1);
    FMaxThreads = ops_.spinValue(Ctl::SpinEdit2);
    FReadTimeout = readTimeoutMs(ops_.spinValue(Ctl::SpinEdit3));
    FApiKey = ops_.text(Ctl::edAPIKey);
    FAPIUrl = ops_.text(Ctl::edAPIUrl);
    FRequestRetries = ops_.spinValue(Ctl::seRequestRetries);

    for (const QString& note : std::as_const(notes))
        AddStatus(note);
    if (savedKeyUnreadable_)
        AddStatus(QStringLiteral("The saved API key could not be read and must be entered again (%1)").arg(keyProblem));
}

// Writes the key box in its stored form. While the saved key could not be read and no key has
// been typed, the stored value is left as it is: it may open again once its key file is back.
void TForm1::saveApiKey(IniFile& ini) {
    const QString key = ops_.text(Ctl::edAPIKey);
    if (savedKeyUnreadable_ && key.isEmpty())
        return;
    QStringList notes;
    ini.writeString(Section, ApiKeyKey, storedForm(key, &notes));
    savedKeyUnreadable_ = false;
    for (const QString& note : std::as_const(notes))
        AddStatus(note);
}

// Writes what the controls hold, one key after the other; a refused write stops at that key.
void TForm1::SaveSettings() {
    IniFile ini(settingsPath_);
    ini.writeString(Section, UnknownRetriesKey, QString::number(ops_.spinValue(Ctl::SpinEdit1)));
    ini.writeString(Section, MaxthreadsKey, QString::number(ops_.spinValue(Ctl::SpinEdit2)));
    ini.writeString(Section, ReadTimeoutKey, QString::number(ops_.spinValue(Ctl::SpinEdit3)));
    ini.writeString(Section, ApiUrlKey, ops_.text(Ctl::edAPIUrl));
    saveApiKey(ini);
    ini.writeString(Section, RequestRetriesKey, QString::number(ops_.spinValue(Ctl::seRequestRetries)));
}

// Saves the key and the URL only; the working fields take the boxes at the next pass.
void TForm1::btnActivateAPIKeyClick() {
    {
        WaitCursor waitCursor(ops_);
        IniFile ini(settingsPath_);
        saveApiKey(ini);
        ini.writeString(Section, ApiUrlKey, ops_.text(Ctl::edAPIUrl));
    }
    ops_.showMessage(QStringLiteral("API key has been saved"));
}

void TForm1::SpinEdit1Change() {
    FUnknownRetries = ops_.spinValue(Ctl::SpinEdit1);
}

void TForm1::SpinEdit2Change() {
    FMaxThreads = ops_.spinValue(Ctl::SpinEdit2);
}

void TForm1::SpinEdit3Change() {
    FReadTimeout = readTimeoutMs(ops_.spinValue(Ctl::SpinEdit3));
}

void TForm1::seRequestRetriesChange() {
    FRequestRetries = ops_.spinValue(Ctl::seRequestRetries);
}
