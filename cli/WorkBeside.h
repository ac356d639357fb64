#pragma once

#include <functional>

// Runs work on a thread of its own and pumps the calling thread until it has returned, so that a
// stop signal is heard during long work (reading and matching a large list) and may end the
// program meanwhile; without a thread to spare, work runs on the calling thread. Rethrows what
// work threw.
void RunBeside(const std::function<void()>& work, const std::function<void()>& pump);
