#pragma once

#include <QString>
#include <QStringList>

// allResults.csv after a run that kept its files: every list line's latest result line only.
// Such a run (Continue in the window, --resume) appends to the file, so a line that an earlier
// run left unknown and this run asked again has a result line from each; per list line (equal
// lines counting once each) the lines that came last stay. Other lines (the header, lines of no
// line of this list) stay as they are. The file is replaced in one step; on failure it is as it
// was, and reason says why.
bool KeepLatestResults(const QString& path, const QStringList& listLines, QString* reason);
