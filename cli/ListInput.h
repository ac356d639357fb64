#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// The address lists of a run, joined in their order: files read like Import, and standard input
// (the name "-") read the same way and with the same size bound. Standard input is waited for
// in short polls with a pump between them, so a stop signal is heard while a pipe stays silent.
// Throws std::runtime_error with a message naming the list that could not be read.
QStringList ReadLists(const QStringList& names, const std::function<void()>& pump);
