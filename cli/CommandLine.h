#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The list name that stands for standard input.
inline const QString StandardInputName = QStringLiteral("-");

// What the command line asks for. Numbers are checked against the ranges of the window's boxes;
// paths are made absolute against the current folder.
struct CommandLine {
    QStringList lists; // StandardInputName for standard input
    std::optional<QString> url;
    std::optional<int> passes; // 1 to 10: a run without a pass would only empty the result files
    std::optional<int> threads;
    std::optional<int> attempts;
    std::optional<int> readTimeoutSeconds;
    QString outDir;
    QString settingsFile;   // empty: none
    QString keyFile;        // empty: none
    QString logFile;        // empty: the status log goes to standard error
    QString proxy;          // empty: libcurl's choice from the environment
    QString caFile;         // --cacert; empty: the system's bundle, or the environment's (as curl)
    QString caPath;         // --capath; empty: the system's folder, or the environment's
    int rate = 100;         // lines a second of a pass
    bool rateGiven = false; // --rate was given: a pace the user asked for
    int maxFailures = 50;   // consecutive failed requests that stop the run; 0: never
    bool quota = false;
    bool check = true;    // the quota request before the run
    bool quiet = false;   // no progress line, no notes: errors only
    bool verbose = false; // the status log on standard error too
    bool json = false;
    bool jsonLines = false;
    bool resume = false;
    bool unique = false;
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    CommandLine options;
    QString error; // not empty: bad usage, and what was wrong
};

// arguments: as the program received them, the program's name first.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

// Whether the arguments ask for the JSON summary, read without parsing them (for bad usage).
bool AsksForJson(const QStringList& arguments);
