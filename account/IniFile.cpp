#include "IniFile.h"

#include "AtomicFile.h"
#include "FileIo.h"
#include "TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <stdexcept>

namespace {

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QStringView trimBlanks(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool isQuoted(QStringView value) {
    return value.size() >= 2 && value.front() == value.back() && (value.front() == u'"' || value.front() == u'\'');
}

// What one line of the file says.
struct Entry {
    enum Kind { Nothing, Section, Key } kind = Nothing;
    QStringView name;
    QStringView value;
};

Entry classify(QStringView line) {
    const QStringView text = trimBlanks(line);
    if (text.isEmpty() || text.front() == u';' || text.front() == u'#')
        return {};
    if (text.front() == u'[') {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return {};
        return {Entry::Section, trimBlanks(text.sliced(1, close - 1)), {}};
    }
    const qsizetype equals = text.indexOf(u'=');
    if (equals <= 0)
        return {};
    return {Entry::Key, trimBlanks(text.first(equals)), trimBlanks(text.sliced(equals + 1))};
}

bool sameName(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Where a key stands, or where it would be added: after the last key line of the first section of
// that name (after its header when it has no key yet). -1 when missing.
struct Place {
    qsizetype keyLine = -1;
    qsizetype insertAfter = -1;
};

template <typename Lines> Place locate(const Lines& lines, const QString& section, const QString& key) {
    Place place;
    bool inSection = false;
    bool inFirstSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Entry entry = classify(lines[i].text);
        if (entry.kind == Entry::Section) {
            inSection = sameName(entry.name, section);
            inFirstSection = inSection && place.insertAfter < 0;
            if (inFirstSection)
                place.insertAfter = i;
        } else if (entry.kind == Entry::Key && inSection) {
            if (sameName(entry.name, key)) {
                place.keyLine = i;
                return place;
            }
            if (inFirstSection)
                place.insertAfter = i;
        }
    }
    return place;
}

// Calls onLine(begin, contentEnd, end) for each line of units[0..n): the line's text is
// [begin, contentEnd), its line end (CR LF, LF, CR or none at the very end) is [contentEnd, end).
template <typename Unit, typename OnLine> void splitLines(const Unit* units, qsizetype n, OnLine onLine) {
    qsizetype begin = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (units[i] != Unit('\r') && units[i] != Unit('\n'))
            continue;
        const qsizetype contentEnd = i;
        if (units[i] == Unit('\r') && i + 1 < n && units[i + 1] == Unit('\n'))
            ++i;
        onLine(begin, contentEnd, i + 1);
        begin = i + 1;
    }
    if (begin < n)
        onLine(begin, n, n);
}

} // namespace

IniFile::IniFile(QString path) : path_(QFileInfo(path).absoluteFilePath()) {
    RemoveLeftTemporaries(path_);
    if (std::optional<QByteArray> bytes = ReadRegularFile(path_, MaxTextFileSize, nullptr))
        parse(*bytes);
    else
        unreadable_ = QFileInfo::exists(path_);
}

void IniFile::parse(const QByteArray& bytes) {
    QByteArrayView body(bytes);
    if (body.startsWith("\xFF\xFE"))
        encoding_ = Encoding::Utf16LE;
    else if (body.startsWith("\xFE\xFF"))
        encoding_ = Encoding::Utf16BE;
    if (encoding_ != Encoding::Bytes)
        mark_ = body.first(2).toByteArray();
    else if (body.startsWith("\xEF\xBB\xBF"))
        mark_ = body.first(3).toByteArray();
    body = body.sliced(mark_.size());

    if (encoding_ == Encoding::Bytes) {
        splitLines(body.data(), body.size(), [&](qsizetype begin, qsizetype contentEnd, qsizetype end) {
            const QByteArrayView content = body.sliced(begin, contentEnd - begin);
            lines_.append({body.sliced(begin, end - begin).toByteArray(),
                           content.isValidUtf8() ? QString::fromUtf8(content) : DecodeWindows1252(content),
                           contentEnd < end});
        });
        return;
    }
    // A trailing odd byte is half a character: it is not read.
    QString text(body.size() / 2, Qt::Uninitialized);
    if (encoding_ == Encoding::Utf16LE)
        qFromLittleEndian<char16_t>(body.data(), text.size(), text.data());
    else
        qFromBigEndian<char16_t>(body.data(), text.size(), text.data());
    splitLines(text.utf16(), text.size(), [&](qsizetype begin, qsizetype contentEnd, qsizetype end) {
        lines_.append({body.sliced(begin * 2, (end - begin) * 2).toByteArray(), text.sliced(begin, contentEnd - begin),
                       contentEnd < end});
    });
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    const Place place = locate(lines_, section, key);
    if (place.keyLine < 0)
        return defaultValue;
    QStringView value = classify(lines_[place.keyLine].text).value;
    if (isQuoted(value))
        value = value.sliced(1, value.size() - 2);
    if (value.size() > MaxValueLength) {
        value = value.first(MaxValueLength);
        if (value.back().isHighSurrogate()) // never keep half a character
            value.chop(1);
    }
    return value.toString();
}

QByteArray IniFile::encodeLine(const QString& text) const {
    const QString line = text + QStringLiteral("\r\n");
    if (encoding_ == Encoding::Bytes)
        return line.toUtf8();
    QByteArray bytes(line.size() * 2, Qt::Uninitialized);
    if (encoding_ == Encoding::Utf16LE)
        qToLittleEndian<char16_t>(line.utf16(), line.size(), bytes.data());
    else
        qToBigEndian<char16_t>(line.utf16(), line.size(), bytes.data());
    return bytes;
}

// A line gets its line end before another line is added after it.
void IniFile::ensureLineEnd(qsizetype index) {
    Line& line = lines_[index];
    if (line.hasLineEnd)
        return;
    line.raw += encodeLine(QString());
    line.hasLineEnd = true;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    QString written = value;
    written.remove(u'\r');
    written.remove(u'\n');
    if (!written.isEmpty() && (isBlank(written.front()) || isBlank(written.back()) || isQuoted(written)))
        written = u'"' + written + u'"';
    const QString text = key + u'=' + written;
    const Line line{encodeLine(text), text, true};

    const QList<Line> before = lines_;
    const Place place = locate(lines_, section, key);
    if (place.keyLine >= 0) {
        lines_[place.keyLine] = line;
    } else if (place.insertAfter >= 0) {
        ensureLineEnd(place.insertAfter);
        lines_.insert(place.insertAfter + 1, line);
    } else {
        if (!lines_.isEmpty())
            ensureLineEnd(lines_.size() - 1);
        const QString header = u'[' + section + u']';
        lines_.append({encodeLine(header), header, true});
        lines_.append(line);
    }

    QByteArray bytes = mark_;
    for (const Line& each : std::as_const(lines_))
        bytes += each.raw;
    // A file that is there but could not be read is not replaced by what little is known of it.
    if (unreadable_ || !WriteFileAtomically(path_, bytes, nullptr)) {
        lines_ = before;
        throw std::runtime_error(QStringLiteral("Unable to write to %1").arg(path_).toStdString());
    }
}
