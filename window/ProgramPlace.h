#pragma once

#include <QString>

// Where the window program keeps its settings and result files. It lives one of two ways, told
// apart by where it finds itself:
// - installed: its desktop entry stands in <prefix>/share/applications beside its <prefix>/bin
//   folder (as `cmake --install` and the package put it). The settings go to
//   $XDG_CONFIG_HOME/Ravelmont/Tessaline.ini and the result files to ~/Documents/Ravelmont,
//   so nothing is written into the installed folders.
// - portable (the build tree, a copied folder, an install made with RAVELMONT_PORTABLE): the
//   settings file and the result files lie beside the executable.
struct ProgramPlace {
    bool installed = false;
    QString settingsPath;
    // Where the result files go until the user chooses another folder.
    QString defaultResultFolder;
};

ProgramPlace FindProgramPlace(const QString& programPath);
