#include "FileIo.h"
#include "Main.h"
#include "Parameters.h"
#include "WaitCursor.h"

#include <QFileInfo>

void TForm1::LoadSettings() {
    const ParametersRead read = ReadParameters(settingsPath_);
    const Parameters& p = read.parameters;
    ops_.setSpinValue(Ctl::SpinEdit1, p.unknownRetries);
    ops_.setSpinValue(Ctl::SpinEdit2, p.maxThreads);
    ops_.setSpinValue(Ctl::SpinEdit3, p.readTimeoutSeconds);
    savedKeyUnreadable_ = read.keyUnreadable;
    savedKeyProblem_ = read.keyProblem;
    ops_.setText(Ctl::edAPIKey, p.apiKey);
    ops_.setText(Ctl::edAPIUrl, p.apiUrl);
    ops_.setSpinValue(Ctl::seRequestRetries, p.requestRetries);
    ops_.setChecked(Ctl::cbAskEachAddressOnce, p.askEachAddressOnce);
    const QString chosenFolder = ReadResultFolder(settingsPath_);
    showResultFolder(chosenFolder.isEmpty() ? place_.defaultResultFolder : chosenFolder);

    // Setting the boxes may have run their change handlers; these decide the values either way.
    engine_.SetPassBudget(ops_.spinValue(Ctl::SpinEdit1));
    engine_.SetThreadCap(ops_.spinValue(Ctl::SpinEdit2));

    for (const QString& note : read.notes)
        AddStatus(note);
    if (savedKeyUnreadable_)
        AddStatus(unreadableKeyText());
}

QString TForm1::unreadableKeyText() const {
    return QStringLiteral("The saved API key could not be read and must be entered again (%1)").arg(savedKeyProblem_);
}

// While the saved key could not be read and no key has been typed, the stored value is left as
// it is: it may open again once its key file is back.
bool TForm1::keepStoredKey() const {
    return savedKeyUnreadable_ && ops_.text(Ctl::edAPIKey).isEmpty();
}

void TForm1::keyWritten(const QStringList& notes) {
    if (!keepStoredKey())
        savedKeyUnreadable_ = false;
    for (const QString& note : notes)
        AddStatus(note);
}

// Writes what the controls hold.
void TForm1::SaveSettings() {
    Parameters p;
    p.unknownRetries = ops_.spinValue(Ctl::SpinEdit1);
    p.maxThreads = ops_.spinValue(Ctl::SpinEdit2);
    p.readTimeoutSeconds = ops_.spinValue(Ctl::SpinEdit3);
    p.apiUrl = ops_.text(Ctl::edAPIUrl);
    p.apiKey = ops_.text(Ctl::edAPIKey);
    p.requestRetries = ops_.spinValue(Ctl::seRequestRetries);
    p.askEachAddressOnce = ops_.isChecked(Ctl::cbAskEachAddressOnce);
    QStringList notes;
    // The installed program's settings folder may not exist yet; it is the user's own (0700). A
    // folder that cannot be made leaves the write below to say why.
    if (place_.installed)
        MakePrivateFolder(QFileInfo(settingsPath_).absolutePath());
    WriteParameters(settingsPath_, p, keepStoredKey(), &notes);
    keyWritten(notes);
}

// Saves the key and the URL only; the working fields take the boxes at the next pass.
void TForm1::btnActivateAPIKeyClick() {
    {
        WaitCursor waitCursor(ops_);
        QStringList notes;
        WriteApiAccess(settingsPath_, ops_.text(Ctl::edAPIKey), ops_.text(Ctl::edAPIUrl), keepStoredKey(), &notes);
        keyWritten(notes);
    }
    ops_.showMessage(QStringLiteral("API key has been saved"));
}

// The pass budget and the thread cap apply at once, also during a run.
void TForm1::SpinEdit1Change() {
    engine_.SetPassBudget(ops_.spinValue(Ctl::SpinEdit1));
}

void TForm1::SpinEdit2Change() {
    engine_.SetThreadCap(ops_.spinValue(Ctl::SpinEdit2));
}

// The read time-out and the attempts are taken when a run starts.
void TForm1::SpinEdit3Change() {}

void TForm1::seRequestRetriesChange() {}
