#include "TLog.h"

#include "StatusLine.h"

void TLog::LogMsg(const QString& message, StatusSource source) const {
    // Shortened here, on the caller's thread, so the main thread neither copies nor lays out a huge line.
    QString line = ShortenForStatusLog(message);
    if (std::this_thread::get_id() == mainThread_) {
        observer_.statusLine(line, source);
        return;
    }
    post_->post([&observer = observer_, line = std::move(line), source] { observer.statusLine(line, source); });
}
