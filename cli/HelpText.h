#pragma once

#include <QString>

// What ravelmont-verify --help prints. The manual page and the shell completions are made from it
// at build time (cli/docs), so it keeps a layout they read:
// - "Usage:" and its continuation lines first: the synopsis;
// - paragraphs at the left margin: the description;
// - a line at the left margin that ends with ":" starts a section ("Options:", "Exit status:",
//   "Examples:", ...), whose lines are indented;
// - in a list section (options, files, environment, exit status) an entry is a term indented by
//   two blanks and its text after two or more blanks, or on the lines below, indented further;
// - in the examples, an indented line is text and a line indented by four blanks a command.
QString HelpText();

// The program's purpose in a line, for the manual page's NAME section.
QString HelpSummary();
