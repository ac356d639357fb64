#include "CommandLine.h"

#include "Parameters.h"
#include "UsefulTools.h"

#include <QCommandLineParser>
#include <QDir>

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

} // namespace

ParsedCommandLine ParseCommandLine(const QStringList& arguments) {
    ParsedCommandLine parsed;
    CommandLine& options = parsed.options;
    QString& error = parsed.error;

    // A key on the command line would be readable by every user of the machine (ps, /proc).
    for (const QString& argument : arguments.mid(1)) {
        if (argument == QStringLiteral("--key") || argument.startsWith(QStringLiteral("--key=")) ||
            argument == QStringLiteral("--api-key") || argument.startsWith(QStringLiteral("--api-key="))) {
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
        QStringLiteral("settings"), QStringLiteral("key-file"),     QStringLiteral("log")};
    for (const QString& name : valueOptions)
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    const QString flagOptions[] = {QStringLiteral("quota"), QStringLiteral("check-key"), QStringLiteral("quiet"),
                                   QStringLiteral("json"), QStringLiteral("version")};
    for (const QString& name : flagOptions)
        parser.addOption(QCommandLineOption(name));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));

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
    options.passes = readRangeOption(parser, QStringLiteral("passes"), UnknownRetriesRange, error);
    options.threads = readRangeOption(parser, QStringLiteral("threads"), MaxThreadsRange, error);
    options.attempts = readRangeOption(parser, QStringLiteral("attempts"), RequestRetriesRange, error);
    // The window's read-time-out box has no range; negative values mean no limit there, as 0 does.
    options.readTimeoutSeconds = readNumber(parser, QStringLiteral("read-timeout"), 0, MaxReadTimeoutSeconds, error);
    options.outDir =
        absolute(parser.isSet(QStringLiteral("out")) ? parser.value(QStringLiteral("out")) : QDir::currentPath());
    options.settingsFile = absolute(parser.value(QStringLiteral("settings")));
    options.keyFile = absolute(parser.value(QStringLiteral("key-file")));
    options.logFile = absolute(parser.value(QStringLiteral("log")));
    options.quota = parser.isSet(QStringLiteral("quota"));
    options.checkKey = parser.isSet(QStringLiteral("check-key"));
    options.quiet = parser.isSet(QStringLiteral("quiet"));
    options.json = parser.isSet(QStringLiteral("json"));
    for (const QString& list : parser.positionalArguments())
        options.lists << absolute(list);

    if (!error.isEmpty())
        return parsed;
    for (const QString& name : valueOptions)
        if (parser.isSet(name) && parser.value(name).isEmpty())
            error = QStringLiteral("--%1 needs a value").arg(name);
    if (error.isEmpty() && !options.quota && options.lists.isEmpty())
        error = QStringLiteral("no address list given");
    if (error.isEmpty() && options.quota && !options.lists.isEmpty())
        error = QStringLiteral("--quota takes no address list");
    return parsed;
}

QString HelpText() {
    return QStringLiteral(R"(Usage: ravelmont-verify [options] LIST...
       ravelmont-verify --quota [options]

Verifies the addresses in the LIST files with the verification service, as the
window program's Start button does: same address extraction, same requests, same
passes over unknown addresses, same four result files (validResults.csv,
invalidResults.csv, unknownResults.csv, allResults.csv). LIST files are read like
Import in the window; several files are joined in the order given.

Options (a command-line option wins over the settings file):
  --url URL             base URL of the service (settings key APIUrl)
  --threads N           most requests at once, 1 to 4096 (Maxthreads; default 10)
  --passes N            most passes; later passes ask the unknown addresses
                        again, 0 to 10 (UnknownRetries; default 3)
  --attempts N          attempts per request, 1 to 4096 (RequestRetries; default 1)
  --read-timeout SECONDS
                        read time-out of a request, 0 (no limit) to 2147483
                        (ReadTimeout; default 200)
  --out DIR             folder of the four result files (default: the current
                        folder); files of an earlier run there are replaced
  --settings FILE       takes every parameter, the protected API key included,
                        from a settings file of the window program (Tessaline.ini);
                        the key is turned back with this user's key file
  --key-file FILE       reads the API key from the first line of FILE
  --log FILE            appends the status log to FILE (default: standard error)
  --quota               prints the remaining quota of the API key and ends
  --check-key           checks the API key with the quota request before the
                        run, and ends with status 3 when it is not valid
  --quiet               prints only errors (the log still goes to --log FILE)
  --json                prints a summary of the run as JSON on standard output
  -h, --help            prints this help and ends
  --version             prints the version and ends

The API key: --key-file FILE, else the environment variable RAVELMONT_API_KEY,
else the settings file. It is never taken from the command line, where other
users of the machine can read it.

Ctrl+C or SIGTERM acts as the Stop button: no new request starts, the requests
under way finish and are recorded. A second one ends the program at once, once
the results already received are in their files.

Exit status:
  0  the run completed (also for a list without lines)
  1  the run was stopped, or ended early by an error
  2  bad usage: an unknown option, a value that is not a number or out of range
  3  nothing could be verified because of the service: no URL, every request
     failed (refused connection, invalid key, ...), or --check-key or --quota
     found the key invalid
  4  a file could not be read or written: a list, the settings or key file,
     the log, the result folder or a result file
)");
}
