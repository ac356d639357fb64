#pragma once

#include "RunHost.h"

#include <QList>
#include <QStringList>

// What the window put on the Unknown page for one unknown line of a pass: the line's index in the
// run's list and the page lines it became (a text box may show one line as several).
struct ShownUnknownLine {
    int listIndex = -1;
    QStringList pageLines;
};

// The next pass's list as the Unknown page holds it: each recorded line whose page lines are still
// there, whole and in a row, by its index; every other page line that is not blank (typed or
// changed by the user) as a line of its own. In the order the page shows them.
QList<RunHost::NextPassLine> LinesTheUnknownPageHolds(const QList<ShownUnknownLine>& shown, const QStringList& page);
