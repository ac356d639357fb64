#pragma once

// Makes the process undumpable: no core file (which would hold the API key) is written when it
// crashes, and other processes of the same user cannot read its memory through /proc or ptrace.
// Both programs call it first thing in main, before the key is read.
void ForbidCoreDumps();
