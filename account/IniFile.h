#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A profile (INI) file of our own: reads values, and writes a key by replacing or adding its one
// line while every other byte of the file stays as it was.
//
// The format as this reader sees it:
// - A line whose first non-blank character is "[" and that holds a "]" starts a section; the
//   name is what stands between them. Names of sections and keys are compared without regard
//   to case.
// - A line whose first non-blank character is ";" or "#" is a comment. Blank lines, comments,
//   lines before the first section and lines without "=" carry no value.
// - A value line is key "=" value. Blanks (space, tab) around the key, the "=" and the value are
//   ignored. A value enclosed in a pair of double or single quotation marks is read without them,
//   and only its first MaxValueLength characters are read.
// - A key that appears twice (also in a repeated section) counts once: the first is read and the
//   first is replaced.
// - Lines end with CR LF, LF or CR. A file that starts with a UTF-16 mark is UTF-16 (LE or BE)
//   and stays so. Other files are read line by line: a line of valid UTF-8 as UTF-8, any other
//   as Windows-1252 (so old lines keep their meaning next to the UTF-8 lines written here).
//   A new file is UTF-8 without a mark. Lines written here end with CR LF.
// - Damaged data never stops the reading: whatever can be read is read, a half UTF-16 character
//   at the end is ignored (and dropped when the file is next written).
//
// The file is read once, when the object is made; only a regular file is read, and a named pipe
// or a device in its place reads as nothing without waiting. Every write replaces the whole file
// through a temporary file in the same folder, every step checked, and an atomic rename, so the
// file on disk is always either the old one or the new one, never half of it. A temporary file
// that a killed writer left beside the file is removed when the next IniFile of it is made.
class IniFile {
public:
    // The longest value that reading gives back; a longer one is cut.
    static constexpr qsizetype MaxValueLength = 2047;

    // Reading never fails: a missing or unreadable file reads as an empty one.
    explicit IniFile(QString path);

    const QString& path() const { return path_; }

    // The value, or defaultValue when the file, the section or the key is missing.
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;

    // Writes key=value: replaces the key's line, or adds the line at the end of the section (a
    // missing section at the end of the file; a missing file is created). A value that the
    // reader would not give back as it is (blanks at its ends, enclosing quotation marks) is
    // written in double quotation marks; line breaks in it are dropped, since a value is one line.
    // Throws std::runtime_error "Unable to write to <path>" when the file cannot be written, and
    // when a file is there that could not be read (it would lose its lines) or that is not a
    // regular file; the file is then left as it was.
    void writeString(const QString& section, const QString& key, const QString& value);

private:
    enum class Encoding { Bytes, Utf16LE, Utf16BE };
    struct Line {
        QByteArray raw; // the line's bytes as in the file, its line end included
        QString text;   // the decoded line without its line end
        bool hasLineEnd;
    };

    void parse(const QByteArray& bytes);
    QByteArray encodeLine(const QString& text) const;
    void ensureLineEnd(qsizetype index);

    QString path_;
    Encoding encoding_ = Encoding::Bytes;
    QByteArray mark_; // the byte-order mark the file starts with, if any
    QList<Line> lines_;
    bool unreadable_ = false; // a file is there but could not be read
};
