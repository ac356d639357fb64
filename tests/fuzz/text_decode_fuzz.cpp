// Decoding and line splitting of any file contents.
#include "TextFile.h"

#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool marked =
        bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    try {
        const QStringList lines = DecodeTextLines(bytes);
        for (const QString& line : lines) {
            if (line.contains(u'\r') || line.contains(u'\n'))
                std::abort();
        }
        // A text without a mark is at least one unit per byte, and there is never a line per unit more.
        if (lines.size() > qsizetype(size))
            std::abort();
    } catch (const std::runtime_error&) {
        // Only a marked text can be undecodable: the reading without a mark never fails.
        if (!marked)
            std::abort();
    }
    return 0;
}
