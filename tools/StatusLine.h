#pragma once

#include <QString>

// The longest line the status log and the address list show; a longer one would take its layout
// far beyond a frame.
constexpr qsizetype StatusLineLimit = 4096;
// How much of a line is shown: all of it, or its first StatusLineLimit characters (one less when
// that would cut a character in two).
qsizetype ShownLength(const QString& line);
// The line itself, or its first StatusLineLimit characters with "\u2026 [N more characters]".
QString ShortenForStatusLog(const QString& line);
