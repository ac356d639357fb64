#include "Parameters.h"

#include "IniFile.h"
#include "IntegerText.h"
#include "ProtectedKey.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>

namespace {

const QString Section = QStringLiteral("Parameters");
const QString UnknownRetriesKey = QStringLiteral("UnknownRetries");
const QString MaxthreadsKey = QStringLiteral("Maxthreads");
const QString ReadTimeoutKey = QStringLiteral("ReadTimeout");
const QString ApiUrlKey = QStringLiteral("APIUrl");
const QString ApiKeyKey = QStringLiteral("APIKey");
const QString RequestRetriesKey = QStringLiteral("RequestRetries");
const QString AskEachAddressOnceKey = QStringLiteral("AskEachAddressOnce");

// missing: the text a missing key reads as; notAnInteger: the value of a text that is no number.
int readInteger(const IniFile& ini, const QString& key, const QString& missing, int notAnInteger,
                ParameterRange range) {
    return ClampToRange(ReadIntegerDef(ini.readString(Section, key, missing), notAnInteger), range.minimum,
                        range.maximum);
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

void writeKey(IniFile& ini, const QString& apiKey, bool keepStoredKey, QStringList* notes) {
    if (!keepStoredKey)
        ini.writeString(Section, ApiKeyKey, storedForm(apiKey, notes));
}

} // namespace

int ReadTimeoutMs(int seconds) {
    return ClampToRange(seconds, 0, MaxReadTimeoutSeconds) * 1000;
}

ParametersRead ReadParameters(const QString& settingsPath) {
    const IniFile ini(settingsPath);
    ParametersRead read;
    Parameters& p = read.parameters;
    p.unknownRetries = readInteger(ini, UnknownRetriesKey, QStringLiteral("3"), 3, UnknownRetriesRange);
    // A missing Maxthreads gives 10, a value that is not a number 100.
    p.maxThreads = readInteger(ini, MaxthreadsKey, QStringLiteral("10"), 100, MaxThreadsRange);
    p.readTimeoutSeconds = readInteger(ini, ReadTimeoutKey, QStringLiteral("200"), 200, ReadTimeoutRange);
    const std::optional<QString> key =
        UnprotectKey(ini.readString(Section, ApiKeyKey, QString()), &read.keyProblem, &read.notes);
    read.keyUnreadable = !key;
    p.apiKey = key.value_or(QString());
    p.apiUrl = ini.readString(Section, ApiUrlKey, QString());
    p.requestRetries = readInteger(ini, RequestRetriesKey, QString(), 1, RequestRetriesRange);
    // Anything but 1 leaves it off: each line is asked.
    p.askEachAddressOnce = ReadIntegerDef(ini.readString(Section, AskEachAddressOnceKey, QString()), 0) == 1;
    return read;
}

void WriteParameters(const QString& settingsPath, const Parameters& p, bool keepStoredKey, QStringList* notes) {
    IniFile ini(settingsPath);
    ini.writeString(Section, UnknownRetriesKey, QString::number(p.unknownRetries));
    ini.writeString(Section, MaxthreadsKey, QString::number(p.maxThreads));
    ini.writeString(Section, ReadTimeoutKey, QString::number(p.readTimeoutSeconds));
    ini.writeString(Section, ApiUrlKey, p.apiUrl);
    writeKey(ini, p.apiKey, keepStoredKey, notes);
    ini.writeString(Section, RequestRetriesKey, QString::number(p.requestRetries));
    ini.writeString(Section, AskEachAddressOnceKey, QString::number(int(p.askEachAddressOnce)));
}

void WriteApiAccess(const QString& settingsPath, const QString& apiKey, const QString& apiUrl, bool keepStoredKey,
                    QStringList* notes) {
    IniFile ini(settingsPath);
    writeKey(ini, apiKey, keepStoredKey, notes);
    ini.writeString(Section, ApiUrlKey, apiUrl);
}

SavedApiAccess ReadSavedApiAccess(const QString& settingsPath) {
    const IniFile ini(settingsPath);
    return {UnprotectKey(ini.readString(Section, ApiKeyKey, QString())).value_or(QString()),
            ini.readString(Section, ApiUrlKey, QString())};
}

QString ReadResultFolder(const QString& settingsPath) {
    const QString folder = IniFile(settingsPath).readString(Section, QStringLiteral("ResultFolder"), QString());
    // A name written by hand may be relative: it is taken beside the settings file, never against
    // the working folder, which a run changes to the result folder.
    if (folder.isEmpty())
        return folder;
    return QDir::cleanPath(QFileInfo(settingsPath).absoluteDir().absoluteFilePath(folder));
}

void WriteResultFolder(const QString& settingsPath, const QString& folder) {
    IniFile(settingsPath).writeString(Section, QStringLiteral("ResultFolder"), folder);
}
