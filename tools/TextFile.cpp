#include "UsefulTools.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtEndian>

#include <stdexcept>

namespace {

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

std::optional<QString> DecodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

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

QString DecodeText(QByteArrayView bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        std::optional<QString> text = DecodeUtf8(bytes.sliced(3));
        if (!text)
            throw std::runtime_error("the text is marked as UTF-8 but holds bytes that are not UTF-8");
        return *std::move(text);
    }
    if (bytes.startsWith("\xFF\xFE"))
        return DecodeUtf16(bytes.sliced(2), false);
    if (bytes.startsWith("\xFE\xFF"))
        return DecodeUtf16(bytes.sliced(2), true);
    std::optional<QString> text = DecodeUtf8(bytes);
    return text ? *std::move(text) : DecodeWindows1252(bytes);
}

QStringList SplitLines(const QString& text) {
    QStringList lines;
    const char16_t* const data = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    qsizetype begin = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = data[i];
        if (c != u'\n' && c != u'\r')
            continue;
        lines.append(QString(text.constData() + begin, i - begin));
        if (c == u'\r' && i + 1 < n && data[i + 1] == u'\n')
            ++i;
        begin = i + 1;
    }
    // A break at the very end makes no further, empty line.
    if (begin < n)
        lines.append(QString(text.constData() + begin, n - begin));
    return lines;
}

[[noreturn]] void ThrowForFile(const QString& path, const QString& reason) {
    throw std::runtime_error(QStringLiteral("Cannot read the file \"%1\": %2.").arg(path, reason).toStdString());
}

} // namespace

QStringList DecodeTextLines(const QByteArray& bytes) {
    return SplitLines(DecodeText(bytes));
}

QStringList ReadTextFileLines(const QString& path) {
    QFile file(path);
    if (QFileInfo(path).isDir())
        ThrowForFile(path, QStringLiteral("it is a folder"));
    if (!file.open(QIODevice::ReadOnly))
        ThrowForFile(path, file.errorString());
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        ThrowForFile(path, file.errorString());
    file.close();
    try {
        return DecodeTextLines(bytes);
    } catch (const std::runtime_error& e) {
        ThrowForFile(path, QString::fromUtf8(e.what()));
    }
}
