#include "CommandLine.h"

#include "Parameters.h"
#include "UsefulTools.h"

#include <QCommandLineParser>
#include <QDir>

#include <limits>

namespace {

// A number by the window's rule for its boxes (decimal, or hexadecimal after "$", "x" or "0x"),
// which must lie in [minimum, maximum].
std::optional<int> readNumber(const QCommandLineParser& parser, const QString& name, int minimum, int maximum,
                              QString& error) {
    if (!parser.isSet(name) || !error.isEmpty())
        return std::nullopt;
    const QString text = parser.value(name);
    const std::optional<int> number = TryReadInteger(text);
    if (!number)
        error = QStringLiteral("--%1: '%2' is not a whole number").arg(name, text);
    else if (*number < minimum || *number > maximum)
        error = QStringLiteral("--%1: %2 is outside %3 to %4").arg(name, text).arg(minimum).arg(maximum);
    return number;
}

std::optional<int> readRangeOption(const QCommandLineParser& parser, const QString& name, ParameterRange range,
                                   QString& error) {
    return readNumber(parser, name, range.minimum, range.maximum, error);
}

QString absolute(const QString& path) {
    return path.isEmpty() ? path : QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// As the parser reads options: with two dashes or, a word, with one.
bool isOption(const QString& argument, const QString& name) {
    return argument == QStringLiteral("--") + name || argument == QLatin1Char('-') + name;
}

} // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    ParsedCommandLine parsed;
    CommandLine& options = parsed.options;
    QString& error = parsed.error;

    // A key on the command line would be readable by every user of the machine (ps, /proc).
    for (const QString& argument : arguments.mid(1)) {
        if (isOption(argument, QStringLiteral("key")) || argument.startsWith(QStringLiteral("--key=")) ||
            isOption(argument, QStringLiteral("api-key")) || argument.startsWith(QStringLiteral("--api-key="))) {
            error = QStringLiteral("the API key is never taken from the command line, where other users can read "
                                   "it; put it in RAVELMONT_API_KEY or in a file named by --key-file");
            return parsed;
        }
    }

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QString valueOptions[] = {
        QStringLiteral("url"),      QStringLiteral("threads"),      QStringLiteral("passes"),
        QStringLiteral("attempts"), QStringLiteral("read-timeout"), QStringLiteral("out"),
        QStringLiteral("settings"), QStringLiteral("key-file"),     QStringLiteral("log"),
        QStringLiteral("proxy"),    QStringLiteral("rate"),         QStringLiteral("max-failures")};
    for (const QString& name : valueOptions)
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    // --check-key asks for what is now the default; older scripts give it.
    const QString flagOptions[] = {QStringLiteral("quota"),  QStringLiteral("check-key"), QStringLiteral("no-check"),
                                   QStringLiteral("quiet"),  QStringLiteral("json"),      QStringLiteral("json-lines"),
                                   QStringLiteral("resume"), QStringLiteral("unique")};
    for (const QString& name : flagOptions)
        parser.addOption(QCommandLineOption(name));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("V"), QStringLiteral("version")}));

    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return parsed;
    }
    options.help = parser.isSet(QStringLiteral("help"));
    options.version = parser.isSet(QStringLiteral("version"));
    if (options.help || options.version)
        return parsed;

    if (parser.isSet(QStringLiteral("url")))
        options.url = parser.value(QStringLiteral("url"));
    options.passes = readNumber(parser, QStringLiteral("passes"), 1, UnknownRetriesRange.maximum, error);
    options.threads = readRangeOption(parser, QStringLiteral("threads"), MaxThreadsRange, error);
    options.attempts = readRangeOption(parser, QStringLiteral("attempts"), RequestRetriesRange, error);
    // The window's read-time-out box has no range; negative values mean no limit there, as 0 does.
    options.readTimeoutSeconds = readNumber(parser, QStringLiteral("read-timeout"), 0, MaxReadTimeoutSeconds, error);
    options.rate = readNumber(parser, QStringLiteral("rate"), 1, 1000, error).value_or(options.rate);
    options.maxFailures = readNumber(parser, QStringLiteral("max-failures"), 0, std::numeric_limits<int>::max(), error)
                              .value_or(options.maxFailures);
    options.proxy = parser.value(QStringLiteral("proxy"));
    options.outDir =
        absolute(parser.isSet(QStringLiteral("out")) ? parser.value(QStringLiteral("out")) : QDir::currentPath());
    options.settingsFile = absolute(parser.value(QStringLiteral("settings")));
    options.keyFile = absolute(parser.value(QStringLiteral("key-file")));
    options.logFile = absolute(parser.value(QStringLiteral("log")));
    options.quota = parser.isSet(QStringLiteral("quota"));
    options.check = !parser.isSet(QStringLiteral("no-check"));
    options.quiet = parser.isSet(QStringLiteral("quiet"));
    options.json = parser.isSet(QStringLiteral("json"));
    options.jsonLines = parser.isSet(QStringLiteral("json-lines"));
    options.resume = parser.isSet(QStringLiteral("resume"));
    options.unique = parser.isSet(QStringLiteral("unique"));
    for (const QString& list : parser.positionalArguments())
        options.lists << (list == StandardInputName ? list : absolute(list));

    if (!error.isEmpty())
        return parsed;
    for (const QString& name : valueOptions)
        if (parser.isSet(name) && parser.value(name).isEmpty())
            error = QStringLiteral("--%1 needs a value").arg(name);
    if (error.isEmpty() && !options.quota && options.lists.isEmpty())
        error = QStringLiteral("no address list given");
    if (error.isEmpty() && options.quota && !options.lists.isEmpty())
        error = QStringLiteral("--quota takes no address list");
    if (error.isEmpty() && options.lists.count(StandardInputName) > 1)
        error = QStringLiteral("standard input (-) can be read only once");
    return parsed;
}

bool AsksForJson(const QStringList& arguments) {
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QStringLiteral("--"))
            return false;
        if (isOption(argument, QStringLiteral("json")))
            return true;
    }
    return false;
}

QString HelpText() {
    return QStringLiteral(R"(Usage: ravelmont-verify [options] LIST...
       ravelmont-verify --quota [options]

Verifies the addresses in the LIST files with the verification service, as the
window program's Start button does: the same address extraction, requests,
passes over unknown addresses and result files. LIST files are read like Import
in the window (UTF-8, UTF-16 with a byte-order mark, or Windows-1252; at most
1 GiB); several are joined in the order given. A LIST named - is read from
standard input (a pipe or a file), the same way.

Pace: a pass takes at most --rate list lines a second (100 unless told), lines
without an address included: 1,000,000 lines take 2 h 47 min a pass at 100 a
second, 17 min at 1000.

Before the run, the quota request checks that the service answers and knows the
key; when it does not, the program ends with status 3 and no file is touched.

Result files, in the --out folder:
  validResults.csv    the result line of every valid address
  invalidResults.csv  the result line of every invalid address
  unknownResults.csv  the result lines of the addresses still unknown in the
                      last pass (with --resume: of every pass)
  allResults.csv      the valid and invalid lines, and the unknown lines of
                      the last pass
A result line is the list line trimmed, with A-Z lower-cased, and the service's
status code (or the failure's text) inserted as a field after the address:
"Ada,Ada@Example.com,X" gives "ada,ada@example.com,250,x". A first line with an
Email column between two others gives the files a header with a StatusCode
column. A run deletes the files of an earlier run first, unless --resume.

Options (a command-line option wins over the settings file):
  --url URL           base URL of the service (settings key APIUrl)
  --threads N         most requests at once, 1 to 4096 (Maxthreads; default 10)
  --passes N          most passes, 1 to 10; later passes ask the addresses that
                      are still unknown again (UnknownRetries; default 3)
  --attempts N        attempts per request, 1 to 4096 (RequestRetries;
                      default 1)
  --read-timeout SECONDS
                      read time-out of a request, 0 (no limit) to 2147483
                      (ReadTimeout; default 200)
  --rate N            list lines a second, 1 to 1000 (default 100, the
                      window's pace); a line's turn is whole milliseconds, so
                      above 100 the pace is 1000 / (1000 / N rounded up):
                      300 gives 250
  --out DIR           folder of the result files (default: the current
                      folder); made when missing
  --resume            keeps the result files in DIR and asks only what they
                      do not answer yet: a line whose result line is already
                      in validResults.csv or invalidResults.csv is skipped; a
                      line whose result line is in unknownResults.csv N times
                      was asked in N passes and takes part only in the passes
                      left to it. New results are appended. Finishes a run
                      ended by Ctrl+C, a kill or a power cut without asking
                      twice for what was answered
  --unique            asks each distinct address once per pass; every line
                      that holds it gets its own result line from that answer
                      (the window asks once per line)
  --settings FILE     takes every parameter, the protected API key included,
                      from a settings file of the window program
                      (Tessaline.ini); the key is turned back with this
                      user's key file
  --key-file FILE     reads the API key from the first line of FILE
  --proxy URL         sends every request through this proxy (http://,
                      https://, socks5://, socks5h://); without it the
                      variables http_proxy, https_proxy, all_proxy and
                      no_proxy are used
  --no-check          leaves out the quota request before the run
  --max-failures N    stops the run like Ctrl+C after N requests in a row have
                      failed, and ends with status 3 (default 50; 0: never)
  --log FILE          appends the status log to FILE, each line time-stamped,
                      each run between a first line (version, lists,
                      settings) and a last one (the outcome); default:
                      standard error
  --quiet             prints only errors, and at the end how many requests
                      failed (the log still goes to --log FILE)
  --json              prints a summary of the run as one JSON object on
                      standard output, for every exit status (see the README)
  --json-lines        prints a JSON object per result on standard output as
                      it is recorded (with --json, the summary comes last)
  --quota             prints the remaining quota of the API key and ends
  --check-key         the default; kept for older scripts
  -h, --help          prints this help and ends
  -V, --version       prints the version and ends

The API key: --key-file FILE, else the environment variable RAVELMONT_API_KEY,
else the settings file; blanks and line ends around it are dropped. It is never
taken from the command line, where other users of the machine can read it.
Option files (--settings, --key-file, --log) must be regular files; the log may
also be a terminal or a pipe that a program reads.

Ctrl+C, SIGTERM or SIGHUP acts as the Stop button: no new request starts, the
requests under way finish and are recorded. A second one ends the program at
once, once the results already received are in their files. A closed standard
output or error never ends a run: what cannot be written is dropped, and the
exit status is 4.

Exit status:
  0  the run completed, and every result line and output was written (also for
     a list without lines)
  1  the run was stopped (Ctrl+C, SIGTERM, SIGHUP), or ended early by an error
  2  bad usage: an unknown option, a value that is not a number or out of range,
     --passes 0 (or UnknownRetries=0 in the settings file)
  3  the service: no URL, the quota request before the run failed (unreachable,
     invalid key), --max-failures requests in a row failed, every request
     failed, or --quota found the key invalid
  4  a file or an output: a list, the settings or key file, the log, the result
     folder or a result file could not be read or written, or standard output
     or error was closed or full
  5  another run holds the result folder; nothing was touched
)");
}
