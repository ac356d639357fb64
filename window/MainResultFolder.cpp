#include "FileIo.h"
#include "Main.h"
#include "Parameters.h"

#include <QDir>
#include <QUrl>
#include <stdexcept>

void TForm1::showResultFolder(const QString& folder) {
    engine_.SetResultFolder(folder);
    ops_.setText(Ctl::edResultFolder, QDir::toNativeSeparators(folder));
}

void TForm1::makeResultFolder(const QString& consequence) const {
    QString reason;
    if (!MakeFolderPath(ResultFolder(), &reason))
        throw std::runtime_error(QStringLiteral("The result folder %1 cannot be made (%2)%3. "
                                                "Choose another result folder on the Parameters page.")
                                     .arg(ResultFolder(), reason, consequence)
                                     .toStdString());
}

// The files of a run stay together: the folder changes only between runs. The choice is saved at
// once, so that it holds also when the program does not end normally.
void TForm1::btnChooseResultFolderClick() {
    if (startBoxOpen_ || engine_.Snapshot().running()) {
        ops_.showMessage(QStringLiteral("The result folder can be changed when the verification has finished."));
        return;
    }
    const std::optional<QString> chosen = ops_.chooseFolder(ResultFolder());
    if (!chosen || chosen->isEmpty())
        return;
    const QString folder = QDir::cleanPath(QDir(*chosen).absolutePath());
    WriteResultFolder(settingsPath_, folder);
    showResultFolder(folder);
}

// The file manager needs the folder to be there; a missing one is made first.
void TForm1::btnOpenResultFolderClick() {
    makeResultFolder(QString());
    ops_.openUrl(QUrl::fromLocalFile(ResultFolder()).toString());
}
