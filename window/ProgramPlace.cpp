#include "ProgramPlace.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

ProgramPlace FindProgramPlace(const QString& programPath) {
    const QFileInfo program(programPath);
    const QDir folder = program.absoluteDir();
    const QString desktopEntry =
        QDir::cleanPath(folder.filePath(QStringLiteral("../share/applications/" RAVELMONT_APP_ID ".desktop")));
    ProgramPlace place;
    place.installed = folder.dirName() == QStringLiteral("bin") && QFileInfo(desktopEntry).isFile();
    if (place.installed) {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        place.settingsPath =
            config + QStringLiteral("/Ravelmont/") + program.completeBaseName() + QStringLiteral(".ini");
        place.defaultResultFolder =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Ravelmont");
    } else {
        // The executable's full path with its extension replaced by ".ini".
        place.settingsPath = folder.filePath(program.completeBaseName() + QStringLiteral(".ini"));
        place.defaultResultFolder = folder.absolutePath();
    }
    return place;
}
