#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the command line asks for. Numbers are checked against the ranges of the window's boxes;
// paths are made absolute against the current folder.
struct CommandLine {
    QStringList lists;
    std::optional<QString> url;
    std::optional<int> passes;
    std::optional<int> threads;
    std::optional<int> attempts;
    std::optional<int> readTimeoutSeconds;
    QString outDir;
    QString settingsFile; // empty: none
    QString keyFile;      // empty: none
    QString logFile;      // empty: the status log goes to standard error
    bool quota = false;
    bool checkKey = false;
    bool quiet = false;
    bool json = false;
    bool help = false;
    bool version = false;
};

struct ParsedCommandLine {
    CommandLine options;
    QString error; // not empty: bad usage, and what was wrong
};

// arguments: as the program received them, the program's name first.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

QString HelpText();
