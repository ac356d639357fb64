#pragma once

// Small, pure text and file routines shared by the window, the engine and the tests.

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>

struct stat;

// ---- Address routines ----
// Texts are UTF-16 and positions count code units. Only U+0020 is a blank and only A-Z are
// lower-cased. They allocate at most once per call: they run once per line of very long lists.

// Turns # ; : , ( ) ' " < > into blanks and A-Z into a-z; the result has the line's length.
QString CleanAddressLine(const QString& line);
// The blank-delimited token around the first "@" (local part + "@" + domain part), or empty text
// when there is no "@".
QString ExtractAddress(const QString& cleanedLine);
// The strict syntax test of a candidate; never true for the empty text.
bool CheckEmailSyntax(QStringView candidate);
// True when every character is one of - . 0-9 A-Z _ a-z (also for the empty text).
bool HasOnlyAllowedChars(QStringView text);
// The address a list line yields as the launcher picks it out (cleaned, extracted, checked), or
// empty text when the line holds no well-formed address.
QString WellFormedAddress(const QString& line);

// ---- Text rules ----

QString LowerAZ(QString text);         // only A-Z become a-z
QString TrimControl(QStringView text); // removes leading and trailing characters <= U+0020
// What tells a list line from the others across runs: a 64-bit hash of the line trimmed and
// lower-cased (TrimControl(LowerAZ(line))), as its result lines are made from it.
quint64 LineIdentity(const QString& line);
// The result-file header derived from the address list's first line; empty text: no header.
QString ResultHeader(const QString& firstLine);

// The four result files beside the program.
inline const QString ValidResultsFile = QStringLiteral("validResults.csv");
inline const QString InvalidResultsFile = QStringLiteral("invalidResults.csv");
inline const QString UnknownResultsFile = QStringLiteral("unknownResults.csv");
inline const QString AllResultsFile = QStringLiteral("allResults.csv");

// What the service said of an address.
// One byte: the run keeps one for every line of its list.
enum class Verdict : unsigned char { Valid, Invalid, Unknown };
// The result file that collects the lines of a verdict.
const QString& ResultFileName(Verdict verdict);

// What a worker derives from the service's answer (json), the checked address (extraInfo) and
// the input line (originalInfo).
struct WorkerTexts {
    QString eInfo;             // address, a comma, the status code or the whole answer as one field
    QString eInfoAnsi;         // eInfo trimmed
    QString writeStringToFile; // the result line, ending with "\r\n"
    Verdict verdict = Verdict::Unknown;
};
WorkerTexts DeriveWorkerTexts(const QString& json, const QString& extraInfo, const QString& originalInfo);
// Text from the service made one field of a result line, whatever it holds: control characters
// become blanks, a leading formula character (= + - @, after blanks) gets a "'" in front, and a
// field with a comma or a double quote is quoted with its quotes doubled. "250" stays "250".
QString CsvSafeField(QStringView text);
// Text from outside made safe for a log line: C0 controls and DEL (and with alsoC1, as a terminal
// needs, U+0080 to U+009F) become blanks, so it can neither start a line of its own nor drive a
// terminal.
QString BlankControls(QStringView text, bool alsoC1 = false);
// The text with every occurrence of the secret, as it stands and percent-encoded as in a request
// path, replaced by as many "*": a service or proxy that echoes the request must not carry the
// API key into a page, a file or a log. An empty secret masks nothing.
QString MaskSecret(QString text, const QString& secret);

// ---- Status log ----

// The longest line the status log and the address list show; a longer one would take its layout
// far beyond a frame.
constexpr qsizetype StatusLineLimit = 4096;
// How much of a line is shown: all of it, or its first StatusLineLimit characters (one less when
// that would cut a character in two).
qsizetype ShownLength(const QString& line);
// The line itself, or its first StatusLineLimit characters with "\u2026 [N more characters]".
QString ShortenForStatusLog(const QString& line);

// ---- Integers ----

// Leading blanks (U+0020) are skipped, then an optional sign, then decimal digits or hex digits
// after "$", "x", "X", "0x" or "0X". Fails on no digit, anything after the digits, or a value
// outside the signed 32-bit range.
std::optional<int> TryReadInteger(QStringView text);
int ReadIntegerDef(QStringView text, int defaultValue);
// A spin box's value: its text read as an integer (the minimum when it is not one), brought into
// the range. A box whose minimum and maximum are both 0 has no range.
int SpinBoxValue(QStringView text, int minimum, int maximum);
int ClampToRange(int value, int minimum, int maximum);

// ---- Formatting ----

// done / total * 100 in double precision, rounded half to even, saturated to the int range.
// The caller handles total <= 0.
int ProgressPercent(int done, int total);
// "h:mm:ss" with the given separator; whole days are dropped, a negative time shows as 0:00:00.
QString FormatElapsed(qint64 milliseconds, QChar timeSeparator);
// Seconds with the pattern "#.#": 1500 -> "1.5", 2000 -> "2", 500 -> ".5", 1250 -> "1.3",
// under 50 -> "".
QString FormatSecondsHashDotHash(qint64 milliseconds, QChar decimalSeparator);

// ---- Quota answer ----

// Splits text into items at the delimiter, with quoted items, skipping white characters
// (U+0001..U+0020) around them.
QStringList SplitItems(QStringView text, QChar delimiter, QChar quote);
// The quota read from the answer body; nullopt when the body has no item 1.
std::optional<int> ReadQuota(QStringView body);

// ---- Files ----

// Writes all bytes to the descriptor, going on after interrupted and partial writes. False, with
// errno telling why, when a write fails; written (when given) counts the bytes that went out.
bool WriteAll(int fd, QByteArrayView bytes, qsizetype* written = nullptr);
// Reads exactly size bytes, going on after interrupted and partial reads. False when a read fails
// (errno tells why) or the file ends first (errno 0).
bool ReadExactly(int fd, char* buffer, qsizetype size);
// The system's text for an errno value ("No space left on device"); safe on any thread.
QString ErrnoText(int error);
// Makes the names in a folder durable (after a rename or a link); a file system that cannot sync
// a folder is left as it is.
void SyncFolder(const QString& folder);
// Opens a file that must be a regular file, never through a symbolic link at its name: O_NOFOLLOW,
// O_NONBLOCK (a named pipe in its place must not hold the caller) and O_CLOEXEC are added to flags,
// and a file that O_CREAT makes gets mode 0666 less the umask. Returns the descriptor with its
// status in info, or -1 with error set to a short reason ("it is a symbolic link", "it is not a
// regular file" or the system's text); errno is the open's when the open itself failed, else 0.
int OpenRegularFile(const QString& path, int flags, struct stat& info, QString* error);
// Reads a whole regular file. It is opened without blocking, so that a named pipe or a device in
// its place never holds the caller; anything but a regular file, and a file larger than maxSize
// bytes, is refused. On failure returns nothing and sets error to a short reason.
std::optional<QByteArray> ReadRegularFile(const QString& path, qint64 maxSize, QString* error);
// Reads an open regular file of size bytes (as fstat measured it) to its end, refusing more than
// maxSize bytes, as ReadRegularFile does.
std::optional<QByteArray> ReadOpenFile(int fd, qint64 size, qint64 maxSize, QString* error);
// Replaces a file's contents in one step: the bytes go to a new file beside it, which is written,
// synced to the disk and closed, each step checked, and then renamed over the old one, keeping
// its permissions. A symbolic link stays and the file it points to is replaced. Anything but a
// regular file at the path is refused. On failure the old file is as it was, the new one is
// removed, and error is set to a short reason.
bool WriteFileAtomically(const QString& path, QByteArrayView bytes, QString* error);
// Removes the temporary files that WriteFileAtomically(path) left beside the file when its process
// was killed mid-write; those of a process still running stay.
void RemoveLeftTemporaries(const QString& path);

// The largest list file the program reads: its lines take about twice its size in memory.
inline constexpr qint64 MaxTextFileSize = qint64(1) << 30;

// Reads a whole text file, decoded by its byte-order mark (UTF-8, UTF-16 LE or BE); without a
// mark, valid UTF-8 is read as UTF-8 and anything else as Windows-1252. Lines end at CR LF, LF or
// CR; a final line break adds no empty line. Throws std::runtime_error with a message naming the
// file when it cannot be opened or read, is not a regular file (a folder, a named pipe, a
// device), is larger than MaxTextFileSize, or cannot be decoded (bad UTF-8 after the UTF-8 mark,
// an odd number of bytes after a UTF-16 mark).
QStringList ReadTextFileLines(const QString& path);
// Bytes as Windows-1252; never fails (the five unassigned bytes become the C1 controls of the same value).
QString DecodeWindows1252(QByteArrayView bytes);
// The same decoding and line splitting for data in memory; throws std::runtime_error when the
// data cannot be decoded.
QStringList DecodeTextLines(const QByteArray& bytes);
// Appends text as UTF-8 (no byte-order mark) at the end of the file, creating it when missing; a
// symbolic link or anything but a regular file at the name is a failure.
// The text arrives whole or not at all: when a write fails part-way (a full disk), the file is cut
// back to where the text began. Never throws. On failure returns false and, when error is given,
// sets it to a short reason.
bool AppendUtf8ToFile(const QString& fileName, const QString& text, QString* error = nullptr);
// How far ForEachLine read a file: all of it, and up to the end of its last whole line (what
// follows is a line cut off, by a kill or a power cut, before its LF).
struct LinesExtent {
    qint64 size = 0;
    qint64 wholeSize = 0;
};
// Reads a file from the descriptor's offset to its end, a piece at a time, and calls onLine with
// each line that ends in LF, without the LF (a CR before it stays); first is set for the file's
// first line. Memory stays within a piece and the longest line. False, with errno set, when a read
// fails.
bool ForEachLine(int fd, const std::function<void(QByteArrayView line, bool first)>& onLine, LinesExtent& lines);
// The same for a text file whose lines end with LF, CR LF or a lone CR: onLine gets each line
// without its end. A file with no line end at all is one line, given whole; otherwise what follows
// the last line end is a line cut off and is not given.
bool ForEachTextLine(int fd, const std::function<void(QByteArrayView line, bool first)>& onLine, LinesExtent& lines);
// Opens a result file for appending, creating it when missing, as OpenRegularFile does.
int OpenResultFile(const QString& fileName, struct stat& info, QString* error);
// Appends bytes to an open file whole or not at all, as AppendUtf8ToFile does.
bool AppendWhole(int fd, QByteArrayView bytes, QString* error);
