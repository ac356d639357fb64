#include "CommandLine.h"

#include "IntegerText.h"
#include "Parameters.h"
#include "UrlText.h"

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>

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
    // A number too long for the reading is out of range, not malformed.
    static const QRegularExpression digits(QStringLiteral("^ *[+-]?([0-9]+|(\\$|[xX]|0[xX])[0-9a-fA-F]+)$"));
    if (!number && digits.match(text).hasMatch())
        error = QStringLiteral("--%1: %2 is outside %3 to %4").arg(name, text).arg(minimum).arg(maximum);
    else if (!number)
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
    // An empty path stays empty because it means "not given"; resolved, it would become the
    // current folder.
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
        // This runs before the parser and looks at every argument, even those after "--". The
        // names are compared whole or up to the "=", so --key-file and --key-file=path pass.
        if (isOption(argument, QStringLiteral("key")) || argument.startsWith(QStringLiteral("--key=")) ||
            isOption(argument, QStringLiteral("api-key")) || argument.startsWith(QStringLiteral("--api-key="))) {
            error = QStringLiteral("the API key is never taken from the command line, where other users can read "
                                   "it; put it in RAVELMONT_API_KEY or in a file named by --key-file");
            return parsed;
        }
    }

    QCommandLineParser parser;
    // Makes -url mean --url; by default Qt would read it as the short options u, r and l. isOption
    // follows the same rule.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QString valueOptions[] = {
        QStringLiteral("url"),      QStringLiteral("threads"),      QStringLiteral("passes"),
        QStringLiteral("attempts"), QStringLiteral("read-timeout"), QStringLiteral("out"),
        QStringLiteral("settings"), QStringLiteral("key-file"),     QStringLiteral("log"),
        QStringLiteral("proxy"),    QStringLiteral("rate"),         QStringLiteral("max-failures"),
        QStringLiteral("cacert"),   QStringLiteral("capath")};
    for (const QString& name : valueOptions)
        parser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    // --check-key asks for what is now the default; older scripts give it.
    const QString flagOptions[] = {
        QStringLiteral("quota"),      QStringLiteral("check-key"), QStringLiteral("no-check"),
        QStringLiteral("quiet"),      QStringLiteral("verbose"),   QStringLiteral("json"),
        QStringLiteral("json-lines"), QStringLiteral("resume"),    QStringLiteral("unique")};
    for (const QString& name : flagOptions)
        parser.addOption(QCommandLineOption(name));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("V"), QStringLiteral("version")}));

    // parse() only reports failure, such as an unknown option or a missing value, whereas
    // process() would print the message and exit by itself.
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return parsed;
    }
    options.help = parser.isSet(QStringLiteral("help"));
    options.version = parser.isSet(QStringLiteral("version"));
    // Leaves before the checks below, so --help works without an address list.
    if (options.help || options.version)
        return parsed;

    if (parser.isSet(QStringLiteral("url")))
        options.url = parser.value(QStringLiteral("url"));
    options.passes = readNumber(parser, QStringLiteral("passes"), 1, UnknownRetriesRange.maximum, error);
    options.threads = readRangeOption(parser, QStringLiteral("threads"), MaxThreadsRange, error);
    options.attempts = readRangeOption(parser, QStringLiteral("attempts"), RequestRetriesRange, error);
    // The window's read-time-out box has no range; negative values mean no limit there, as 0 does.
    options.readTimeoutSeconds = readNumber(parser, QStringLiteral("read-timeout"), 0, MaxReadTimeoutSeconds, error);
    // Without --rate the default from CommandLine stays in place, as it does for --max-failures.
    options.rate = readNumber(parser, QStringLiteral("rate"), 1, 1000, error).value_or(options.rate);
    // Kept apart from the number, since --rate 100 and no --rate both leave 100 in options.rate.
    options.rateGiven = parser.isSet(QStringLiteral("rate"));
    options.maxFailures = readNumber(parser, QStringLiteral("max-failures"), 0, std::numeric_limits<int>::max(), error)
                              .value_or(options.maxFailures);
    options.proxy = parser.value(QStringLiteral("proxy"));
    options.outDir =
        absolute(parser.isSet(QStringLiteral("out")) ? parser.value(QStringLiteral("out")) : QDir::currentPath());
    options.settingsFile = absolute(parser.value(QStringLiteral("settings")));
    options.keyFile = absolute(parser.value(QStringLiteral("key-file")));
    options.logFile = absolute(parser.value(QStringLiteral("log")));
    options.caFile = absolute(parser.value(QStringLiteral("cacert")));
    options.caPath = absolute(parser.value(QStringLiteral("capath")));
    options.quota = parser.isSet(QStringLiteral("quota"));
    // Only --no-check decides this; --check-key is accepted but not read, so giving both leaves
    // the check off.
    options.check = !parser.isSet(QStringLiteral("no-check"));
    options.quiet = parser.isSet(QStringLiteral("quiet"));
    options.verbose = parser.isSet(QStringLiteral("verbose"));
    options.json = parser.isSet(QStringLiteral("json"));
    options.jsonLines = parser.isSet(QStringLiteral("json-lines"));
    options.resume = parser.isSet(QStringLiteral("resume"));
    options.unique = parser.isSet(QStringLiteral("unique"));
    // "-" must stay as it is: made absolute it would be a file in the current folder, and the
    // count of standard inputs below would miss it. A file really named "-" can be given as "./-".
    for (const QString& list : parser.positionalArguments())
        options.lists << (list == StandardInputName ? list : absolute(list));

    // The loop below sets the error without looking at it first, so a number's error has to leave
    // here.
    if (!error.isEmpty())
        return parsed;
    // Catches a value given but empty, as in --proxy "", which for the text options would
    // otherwise look the same as an option not given. With several of them, the last in the order
    // of valueOptions is named.
    for (const QString& name : valueOptions)
        if (parser.isSet(name) && parser.value(name).isEmpty())
            error = QStringLiteral("--%1 needs a value").arg(name);
    // Bad usage before anything is sent: libcurl would try another scheme, or a host named "notaurl".
    if (error.isEmpty() && options.url && !IsServiceUrl(*options.url))
        error = QStringLiteral("--url: '%1' is not an http:// or https:// URL").arg(HideUserInfo(*options.url));
    if (error.isEmpty() && !options.proxy.isEmpty() && !IsProxyUrl(options.proxy))
        error = QStringLiteral("--proxy: '%1' is not an http://, https://, socks5:// or socks5h:// URL")
                    .arg(HideUserInfo(options.proxy));
    if (error.isEmpty() && options.quiet && options.verbose)
        error = QStringLiteral("--quiet and --verbose exclude each other");
    // Lists are required without --quota and refused with it, so the two checks can't both apply.
    if (error.isEmpty() && !options.quota && options.lists.isEmpty())
        error = QStringLiteral("no address list given");
    if (error.isEmpty() && options.quota && !options.lists.isEmpty())
        error = QStringLiteral("--quota takes no address list");
    // For "a.txt - -" the count is 2 and the usage is refused; a file given twice is not.
    if (error.isEmpty() && options.lists.count(StandardInputName) > 1)
        error = QStringLiteral("standard input (-) can be read only once");
    return parsed;
}

bool AsksForJson(const QStringList& arguments) {
    for (const QString& argument : arguments.mid(1)) {
        // What follows "--" is a list name, so in "-- --json" the last argument asks for nothing.
        if (argument == QStringLiteral("--"))
            return false;
        // The whole argument has to match, so --json-lines does not count as --json.
        if (isOption(argument, QStringLiteral("json")))
            return true;
    }
    return false;
}
