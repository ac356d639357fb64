#include "TLog.h"

#include "StatusLine.h"

void TLog::LogMsg(const QString& message) const {
    // Shortened here, on the caller's thread, so the main thread neither copies nor lays out a huge line.
    host_.queue([&observer = observer_, line = ShortenForStatusLog(message)] { observer.statusLine(line); });
}
