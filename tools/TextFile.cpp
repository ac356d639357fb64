#include "TextFile.h"

#include "FileIo.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

QString DecodeUtf16(QByteArrayView bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0)
        throw std::runtime_error("the text is marked as UTF-16 but has an odd number of bytes");
    QString text(bytes.size() / 2, Qt::Uninitialized);
    if (bigEndian)
        qFromBigEndian<char16_t>(bytes.data(), text.size(), text.data());
    else
        qFromLittleEndian<char16_t>(bytes.data(), text.size(), text.data());
    return text;
}

// Splits at CR LF, LF or CR and makes each line with makeLine(first, length). A break at the very
// end makes no further, empty line.
template <typename Unit, typename MakeLine> QStringList SplitLines(const Unit* data, qsizetype n, MakeLine makeLine) {
    QStringList lines;
    // At most one line per CR or LF, plus the last; sizing the list up front saves growing it.
    lines.reserve(std::count(data, data + n, Unit('\n')) + std::count(data, data + n, Unit('\r')) + 1);
    qsizetype begin = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const Unit c = data[i];
        if (c != Unit('\n') && c != Unit('\r'))
            continue;
        lines.append(makeLine(data + begin, i - begin));
        if (c == Unit('\r') && i + 1 < n && data[i + 1] == Unit('\n'))
            ++i;
        begin = i + 1;
    }
    if (begin < n)
        lines.append(makeLine(data + begin, n - begin));
    return lines;
}

// The same for bytes, about eight times faster on long lines: CR and LF are found with memchr
// (vectorised), and each one's next position is looked up again only once the split has passed it.
template <typename MakeLine> QStringList SplitByteLines(QByteArrayView bytes, MakeLine makeLine) {
    const char* const first = bytes.data();
    const char* const end = first + bytes.size();
    const auto find = [end](const char* from, char c) {
        const auto* found = static_cast<const char*>(std::memchr(from, c, size_t(end - from)));
        return found ? found : end;
    };
    const auto count = [&](char c) {
        qsizetype n = 0;
        for (const char* p = find(first, c); p != end; p = find(p + 1, c))
            ++n;
        return n;
    };
    QStringList lines;
    lines.reserve(count('\n') + count('\r') + 1);
    const char* nextLf = find(first, '\n');
    const char* nextCr = find(first, '\r');
    const char* begin = first;
    while (begin < end) {
        const char* lineEnd = std::min(nextLf, nextCr);
        lines.append(makeLine(begin, lineEnd - begin));
        if (lineEnd == end)
            break;
        begin = lineEnd + 1;
        if (*lineEnd == '\r' && begin < end && *begin == '\n')
            ++begin;
        if (nextLf < begin)
            nextLf = find(begin, '\n');
        if (nextCr < begin)
            nextCr = find(begin, '\r');
    }
    return lines;
}

QStringList SplitUtf16Lines(const QString& text) {
    return SplitLines(
        reinterpret_cast<const char16_t*>(text.constData()), text.size(),
        [](const char16_t* line, qsizetype length) { return QString(reinterpret_cast<const QChar*>(line), length); });
}

// CR and LF are single bytes in UTF-8 and Windows-1252 and never part of another character, so the
// bytes are split first and each line decoded on its own: no copy of the whole text is made.
QStringList SplitUtf8Lines(QByteArrayView bytes) {
    return SplitByteLines(bytes, [](const char* line, qsizetype length) { return QString::fromUtf8(line, length); });
}

QStringList SplitWindows1252Lines(QByteArrayView bytes) {
    return SplitByteLines(
        bytes, [](const char* line, qsizetype length) { return DecodeWindows1252(QByteArrayView(line, length)); });
}

// The bytes of a UTF-8 sequence cut off at the end of the text (a lead byte with fewer
// continuation bytes than it announces); 0 when the text does not end so.
qsizetype CutUtf8Tail(QByteArrayView bytes) {
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, bytes.size()); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte: the lead is further back
        const qsizetype length = byte >= 0xF5 ? 0 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        return length > back ? back : 0;
    }
    return 0;
}

// UTF-8 cut off mid-character (head -c, a full disk) is still UTF-8 when the rest holds a
// multi-byte character and is valid: the cut character is dropped, and the others are kept.
bool IsCutUtf8(QByteArrayView bytes) {
    const qsizetype cut = CutUtf8Tail(bytes);
    if (cut == 0)
        return false;
    const QByteArrayView rest = bytes.chopped(cut);
    const bool multiByte = std::any_of(rest.begin(), rest.end(), [](char c) { return (c & 0x80) != 0; });
    return multiByte && rest.isValidUtf8();
}

[[noreturn]] void ThrowForFile(const QString& path, const QString& reason) {
    throw std::runtime_error(QStringLiteral("Cannot read the file \"%1\": %2.").arg(path, reason).toStdString());
}

} // namespace

// Windows-1252 for 0x80..0x9F; the five unassigned bytes map to the C1 controls of the same
// value, as Windows itself does, so this reading never fails.
constexpr char16_t Windows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

QString DecodeWindows1252(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = (b >= 0x80 && b < 0xA0) ? Windows1252High[b - 0x80] : char16_t(b);
    }
    return text;
}

QStringList DecodeTextLines(const QByteArray& bytes) {
    const QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF")) {
        const QByteArrayView text = view.sliced(3);
        if (!text.isValidUtf8())
            throw std::runtime_error("the text is marked as UTF-8 but holds bytes that are not UTF-8");
        return SplitUtf8Lines(text);
    }
    if (view.startsWith("\xFF\xFE"))
        return SplitUtf16Lines(DecodeUtf16(view.sliced(2), false));
    if (view.startsWith("\xFE\xFF"))
        return SplitUtf16Lines(DecodeUtf16(view.sliced(2), true));
    if (view.isValidUtf8())
        return SplitUtf8Lines(view);
    if (IsCutUtf8(view))
        return SplitUtf8Lines(view.chopped(CutUtf8Tail(view)));
    return SplitWindows1252Lines(view);
}

QStringList ReadTextFileLines(const QString& path) {
    QString reason;
    const std::optional<QByteArray> bytes = ReadRegularFile(path, MaxTextFileSize, &reason);
    if (!bytes)
        ThrowForFile(path, reason);
    try {
        return DecodeTextLines(*bytes);
    } catch (const std::runtime_error& e) {
        ThrowForFile(path, QString::fromUtf8(e.what()));
    }
}
