#pragma once

#include "WindowOps.h"

// Shows the wait cursor for a scope and restores the normal one on every way out.
class WaitCursor {
public:
    explicit WaitCursor(WindowOps& ops) : ops_(ops) { ops_.setWaitCursor(true); }
    ~WaitCursor() { ops_.setWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    WindowOps& ops_;
};
