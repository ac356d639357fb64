#pragma once

#include <QString>

// The four result files beside the program.
inline const QString ValidResultsFile = QStringLiteral("validResults.csv");
inline const QString InvalidResultsFile = QStringLiteral("invalidResults.csv");
inline const QString UnknownResultsFile = QStringLiteral("unknownResults.csv");
inline const QString AllResultsFile = QStringLiteral("allResults.csv");
// The four, in the order a run starts them.
inline const QString ResultFileNames[] = {ValidResultsFile, InvalidResultsFile, UnknownResultsFile, AllResultsFile};

// What the service said of an address.
// One byte: the run keeps one for every line of its list.
enum class Verdict : unsigned char { Valid, Invalid, Unknown };
// The result file that collects the lines of a verdict.
const QString& ResultFileName(Verdict verdict);

// What a worker derives from the service's answer (json), the checked address (extraInfo) and
// the input line (originalInfo).
struct WorkerTexts {
    QString eInfo;             // address, a comma, the status code or the whole answer as one field
    QString eInfoAnsi;         // eInfo trimmed
    QString writeStringToFile; // the result line, ending with "\r\n"
    Verdict verdict = Verdict::Unknown;
};
WorkerTexts DeriveWorkerTexts(const QString& json, const QString& extraInfo, const QString& originalInfo);
