#pragma once

#include "Journal.h"
#include "LineKeys.h"

#include <QString>
#include <QStringList>
#include <functional>

// What the result files of a folder without a journal (left by an older version of the program,
// or copied from elsewhere) say about the lines of a list, read once to start the journal. A
// result line is its list line trimmed and lower-cased with ",FIELD" after every occurrence of
// the address; it answers the list line that gives back exactly this line with one field. Of
// several equal list lines, each result line answers one: a valid or invalid one the first not yet
// answered, an unknown one the line with the fewest unknown answers so far. validResults.csv,
// invalidResults.csv and unknownResults.csv are read (allResults.csv repeats their lines), as a
// stream in time linear in their size, with CR LF, LF or CR line ends; a line cut off at a file's
// end counts for nothing. A field "Error ..." is a request that got no answer.
// onRecord gets each result line as a journal record (pass 0), of no list line (-1) when it
// answers none; a line that is no result line (a header) is left out.
// Throws std::runtime_error naming a result file that is there but cannot be read.
void ReadResultFiles(const QString& folder, const QStringList& lines, const LineKeys& keys,
                     const std::function<void(const JournalRecord&)>& onRecord);
