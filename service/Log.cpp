/*
 * Escapes a line and writes it to standard error under a lock, so that lines from several threads
 * do not mix.
 */
#include "Log.h"

#include <cstdio>
#include <mutex>

namespace {

std::mutex logMutex;

std::string escaped(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // A plain char may be negative, which would break the range test and the index into hex.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    return out;
}

} // namespace

void LogLine(const std::string& line) {
    // The line break is added after escaping, or it would come out as \x0a.
    const std::string text = escaped(line) + '\n';
    const std::lock_guard lock(logMutex);
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}
