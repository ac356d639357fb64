#pragma once

#include <string>

// Writes one line to the service's log (standard error). Text from a request may hold any byte:
// control characters and other bytes outside printable ASCII are written as \xNN, and a
// backslash as \x5c, so a request can neither start a line of its own nor drive the terminal
// that shows the log, and every escape in the log is one of ours.
void LogLine(const std::string& line);
