#pragma once

#include <QString>

// The four result files beside the program.
inline const QString ValidResultsFile = QStringLiteral("validResults.csv");
inline const QString InvalidResultsFile = QStringLiteral("invalidResults.csv");
inline const QString UnknownResultsFile = QStringLiteral("unknownResults.csv");
inline const QString AllResultsFile = QStringLiteral("allResults.csv");
