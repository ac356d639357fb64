// ravelmont-verify as a sysadmin meets it in cron jobs and pipelines (issue 32): bad URLs and
// proxies are bad usage, a failing proxy is named, any list a shell hands over is read, a private
// CA is trusted, the output is quiet by default, one line per failure, no address and compressed
// lists, passwords in URLs are never shown, and every error reaches the log.

#include "CertHelpers.h"
#include "CliProcess.h"
#include "CliTestHelpers.h"
#include "FifoWatchdog.h"
#include "QtPrinters.h"
#include "ServiceFixture.h"
#include "SmallTmpfs.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace cli_test;

namespace {

// A time stamp as the log writes it at the start of each of its lines.
const QString stampPattern = u"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d) "_s;

// A proxy on loopback that answers every request, CONNECT included, with 403 Forbidden.
class ForbiddingProxy {
public:
    ForbiddingProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("no listener for the proxy");
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0)
                    return;
                QByteArray request;
                char buffer[1024];
                ssize_t n = 0;
                while (!request.contains("\r\n\r\n") && (n = ::read(connection, buffer, sizeof buffer)) > 0)
                    request.append(buffer, n);
                if (request.startsWith("CONNECT "))
                    ++connects_;
                const char answer[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
                [[maybe_unused]] const ssize_t sent = ::write(connection, answer, sizeof answer - 1);
                ::close(connection);
            }
        });
    }
    ~ForbiddingProxy() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    ForbiddingProxy(const ForbiddingProxy&) = delete;
    ForbiddingProxy& operator=(const ForbiddingProxy&) = delete;

    QString url() const { return u"http://127.0.0.1:%1"_s.arg(port_); }
    int connects() const { return connects_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> connects_ = 0;
    std::thread thread_;
};

// Each "ravelmont-verify: TEXT" line on standard error; the hint after bad usage left out.
QStringList errorLines(const QString& err) {
    QStringList lines;
    for (const QString& line : err.split(u'\n', Qt::SkipEmptyParts))
        if (line.startsWith(u"ravelmont-verify: "_s))
            lines << line.mid(18).trimmed();
    return lines;
}

class VerifyCliShell : public CliFolderTest {};

// Row 1.
TEST_F(VerifyCliShell, AUrlOrProxyOfAnotherKindIsBadUsageBeforeAnythingIsSent) {
    ServiceFixture service;
    writeText(path(u"list.csv"_s), u"valid.a@example.com\n"_s);
    writeText(path(u"bad-url.ini"_s), u"[Parameters]\r\nAPIUrl=ftp://127.0.0.1/x\r\n"_s);
    struct Case {
        const char* name;
        QStringList arguments;
        QString message;
    };
    const Case cases[] = {
        {"not a URL", {u"--url"_s, u"notaurl"_s}, u"--url: 'notaurl' is not an http:// or https:// URL"_s},
        {"ftp", {u"--url"_s, u"ftp://host/x"_s}, u"--url: 'ftp://host/x' is not an http:// or https:// URL"_s},
        {"no host", {u"--url"_s, u"http://"_s}, u"is not an http:// or https:// URL"_s},
        {"proxy scheme",
         {u"--url"_s, service.baseUrl(), u"--proxy"_s, u"bogus://x"_s},
         u"--proxy: 'bogus://x' is not an http://, https://, socks5:// or socks5h:// URL"_s},
        {"proxy ftp",
         {u"--url"_s, service.baseUrl(), u"--proxy"_s, u"ftp://127.0.0.1:21"_s},
         u"is not an http://, https://, socks5:// or socks5h:// URL"_s},
        {"settings file", {u"--settings"_s, path(u"bad-url.ini"_s)}, u"is not an http:// or https:// URL"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = path(QString::fromLatin1(c.name));
        const CliRun run =
            RunCli(c.arguments + QStringList{u"--out"_s, out, u"--json"_s, path(u"list.csv"_s)}, someKey);
        EXPECT_EQ(run.status, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_EQ(lastJsonLine(run.out).value(u"exitStatus"_s).toInt(), 2);
        EXPECT_FALSE(QFileInfo::exists(out));
    }
    EXPECT_TRUE(service.logLines().isEmpty()) << service.logLines().join(u'\n').toStdString();
}

// Row 2: a proxy where nothing listens, given by option or by the environment.
TEST_F(VerifyCliShell, AProxyThatCannotBeReachedIsNamedAndNothingIsMade) {
    ServiceFixture service;
    writeText(path(u"list.csv"_s), u"valid.a@example.com\n"_s);
    const QString proxy = refusingUrl();
    struct Case {
        const char* name;
        QStringList arguments;
        QMap<QString, QString> environment;
    };
    const Case cases[] = {
        {"--proxy", {u"--proxy"_s, proxy}, someKey},
        {"http_proxy", {}, {{u"RAVELMONT_API_KEY"_s, u"k"_s}, {u"http_proxy"_s, proxy}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = path(u"never/made"_s);
        const CliRun run =
            RunCli(c.arguments + QStringList{u"--url"_s, service.baseUrl(), u"--out"_s, out, path(u"list.csv"_s)},
                   c.environment);
        EXPECT_EQ(run.status, 3) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u"the proxy "_s + proxy + u" cannot be reached: "_s)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(u"Connection refused"_s)) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path(u"never"_s))) << "the --out folder was made";
    }
    EXPECT_TRUE(service.logLines().isEmpty());
}

// Row 3: libcurl's own words for a proxy that refuses the tunnel.
TEST_F(VerifyCliShell, AProxyThatRefusesConnectIsNamedWithItsStatus) {
    const ForbiddingProxy proxy;
    writeText(path(u"list.csv"_s), u"valid.a@example.com\n"_s);
    const QString out = path(u"out"_s);
    const CliRun run = RunCli(
        {u"--url"_s, u"https://verify.example.com"_s, u"--proxy"_s, proxy.url(), u"--out"_s, out, path(u"list.csv"_s)},
        someKey);
    EXPECT_EQ(run.status, 3) << run.err.toStdString();
    EXPECT_GE(proxy.connects(), 1);
    EXPECT_TRUE(run.err.contains(u"the proxy "_s + proxy.url() + u" refused: CONNECT tunnel failed, response 403"_s))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(u"Closed Gracefully"_s)) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
}

// Row 4: a named pipe, /dev/stdin and process substitution, read once as they come, decoded as
// files are.
TEST_F(VerifyCliShell, AListMayBeAPipeAFifoDevStdinOrProcessSubstitution) {
    ServiceFixture service;
    const QString text = u"Name,Email,Note\r\nAda,valid.ada@example.com,x\r\nBob,invalid.bob@example.com,y\r\n"_s;
    QByteArray utf16("\xff\xfe");
    utf16 += QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const auto expectResults = [&](const QString& out) {
        EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)),
                  QStringList({u"ada,valid.ada@example.com,250,x"_s, u"name,Email,StatusCode,note"_s}));
        EXPECT_EQ(sortedLines(QDir(out).filePath(u"invalidResults.csv"_s)),
                  QStringList({u"bob,invalid.bob@example.com,550,y"_s, u"name,Email,StatusCode,note"_s}));
    };
    {
        SCOPED_TRACE("named pipe, written a while after the program opened it");
        const QString fifo = path(u"list.fifo"_s);
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const FifoWatchdog watchdog(fifo, std::chrono::seconds(20));
        const QString out = makeFolder(u"fifo"_s);
        CliProcess process({u"--url"_s, service.baseUrl(), u"--out"_s, out, fifo}, someKey);
        // The writer waits for a reader as a shell's writer would, but gives up when none comes;
        // a reader that goes away makes the writes fail (SIGPIPE is ignored here).
        std::signal(SIGPIPE, SIG_IGN);
        std::atomic<bool> giveUp = false;
        std::thread writer([&] {
            int fd = -1;
            while ((fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
                if (errno != ENXIO || giveUp)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            const qsizetype half = utf16.size() / 2;
            [[maybe_unused]] ssize_t n = ::write(fd, utf16.constData(), size_t(half));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            n = ::write(fd, utf16.constData() + half, size_t(utf16.size() - half));
            ::close(fd);
        });
        const int status = process.wait(30000);
        giveUp = true;
        writer.join();
        EXPECT_EQ(status, 0) << process.err().toStdString();
        EXPECT_FALSE(watchdog.rescued());
        expectResults(out);
    }
    {
        SCOPED_TRACE("/dev/stdin");
        const QString out = makeFolder(u"stdin"_s);
        Pipe pipe;
        CliProcess process({u"--url"_s, service.baseUrl(), u"--out"_s, out, u"/dev/stdin"_s}, someKey,
                           {.input = pipe.readEnd()});
        ASSERT_EQ(::write(pipe.writeEnd(), utf16.constData(), size_t(utf16.size())), utf16.size());
        pipe.closeWrite();
        EXPECT_EQ(process.wait(), 0) << process.err().toStdString();
        expectResults(out);
    }
    {
        SCOPED_TRACE("<(command)");
        const QString out = makeFolder(u"substitution"_s);
        writeText(path(u"source.csv"_s), text);
        CliProcess process(
            {u"--url"_s, service.baseUrl(), u"--out"_s, out}, someKey,
            {.launcher = {u"/bin/bash"_s, u"-c"_s, u"exec \"$0\" \"$@\" <(cat '%1')"_s.arg(path(u"source.csv"_s))}});
        EXPECT_EQ(process.wait(), 0) << process.err().toStdString();
        expectResults(out);
    }
}

// Row 5: a service whose certificate a private CA signed.
TEST_F(VerifyCliShell, APrivateCaFromAnOptionOrTheEnvironmentAsCurlTakesIt) {
    const TestCertificates certificates;
    ServiceFixture service(certificates.goodServer());
    writeText(path(u"list.csv"_s), u"valid.a@example.com\n"_s);
    // A folder of hashed certificates, as c_rehash makes it.
    const QString folder = makeFolder(u"certs"_s);
    QProcess hash;
    hash.start(u"openssl"_s, {u"x509"_s, u"-hash"_s, u"-noout"_s, u"-in"_s, certificates.caFile()});
    ASSERT_TRUE(hash.waitForFinished(30000));
    const QString name = QString::fromLatin1(hash.readAllStandardOutput().trimmed()) + u".0"_s;
    ASSERT_TRUE(QFile::copy(certificates.caFile(), QDir(folder).filePath(name)));
    const QString systemBundle = u"/etc/ssl/certs/ca-certificates.crt"_s;

    struct Case {
        const char* name;
        QStringList arguments;
        QMap<QString, QString> environment;
        int status;
        QString message;
    };
    const Case cases[] = {
        {"system store only", {}, {}, 3, u"certificate"_s},
        {"--cacert", {u"--cacert"_s, certificates.caFile()}, {}, 0, {}},
        {"--capath", {u"--capath"_s, folder}, {}, 0, {}},
        {"SSL_CERT_FILE", {}, {{u"SSL_CERT_FILE"_s, certificates.caFile()}}, 0, {}},
        {"SSL_CERT_DIR", {}, {{u"SSL_CERT_DIR"_s, folder}}, 0, {}},
        {"CURL_CA_BUNDLE", {}, {{u"CURL_CA_BUNDLE"_s, certificates.caFile()}}, 0, {}},
        // As in curl: CURL_CA_BUNDLE wins, and the SSL_CERT_ variables are then not read.
        {"CURL_CA_BUNDLE wins",
         {},
         {{u"CURL_CA_BUNDLE"_s, systemBundle}, {u"SSL_CERT_FILE"_s, certificates.caFile()}},
         3,
         u"certificate"_s},
        // The options win over the environment.
        {"--cacert wins", {u"--cacert"_s, certificates.caFile()}, {{u"CURL_CA_BUNDLE"_s, systemBundle}}, 0, {}},
        {"--cacert missing", {u"--cacert"_s, path(u"missing.pem"_s)}, {}, 4, u"cannot read the CA file"_s},
        {"--capath not a folder", {u"--capath"_s, certificates.caFile()}, {}, 4, u"is not a folder"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMap<QString, QString> environment = c.environment;
        environment.insert(u"RAVELMONT_API_KEY"_s, u"k"_s);
        const QString out = path(QString::fromLatin1(c.name));
        const CliRun run =
            RunCli(c.arguments + QStringList{u"--url"_s, service.baseUrl(), u"--out"_s, out, path(u"list.csv"_s)},
                   environment);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        if (c.status == 0) {
            EXPECT_EQ(sortedLines(QDir(out).filePath(u"validResults.csv"_s)),
                      QStringList{u"valid.a@example.com,250"_s});
        }
    }
}

// Row 6: the progress line on a terminal.
TEST_F(VerifyCliShell, TheProgressLineIsRedrawnAtMostTenTimesASecondAndLeavesTheCounts) {
    ServiceFixture service({u"--latency-ms"_s, u"20"_s});
    writeText(path(u"list.csv"_s), numberedAddresses(u"valid.%1@example.com"_s, 150).join(u'\n'));
    struct Case {
        const char* name;
        QString term; // null: unset
        bool escapes;
    };
    for (const Case& c : {Case{"TERM=dumb", u"dumb"_s, false}, Case{"TERM unset", QString(), false},
                          Case{"TERM=xterm", u"xterm"_s, true}}) {
        SCOPED_TRACE(c.name);
        const QString out = makeFolder(QString::fromLatin1(c.name));
        QMap<QString, QString> environment = someKey;
        environment.insert(u"TERM"_s, c.term);
        QElapsedTimer clock;
        clock.start();
        CliProcess process({u"--url"_s, service.baseUrl(), u"--threads"_s, u"20"_s, u"--passes"_s, u"1"_s, u"--out"_s,
                            out, path(u"list.csv"_s)},
                           environment, {.errorOnTerminal = true});
        ASSERT_EQ(process.wait(), 0) << process.err().toStdString();
        const qint64 elapsedMs = clock.elapsed();
        const QString terminal = process.err();
        const qsizetype redraws = terminal.count(u"pass 1: "_s);
        EXPECT_GE(redraws, 2) << terminal.toStdString();
        EXPECT_LE(redraws, elapsedMs / 100 + 2) << elapsedMs << " ms: " << terminal.toStdString();
        EXPECT_EQ(terminal.contains(u'\x1b'), c.escapes) << terminal.toStdString();
        // The final counts stay: the last line ends the output, nothing wipes it.
        ASSERT_TRUE(terminal.endsWith(u"\n"_s)) << terminal.toStdString();
        const QString last = terminal.trimmed().split(u'\r').last().split(u'\n').last();
        EXPECT_TRUE(last.contains(u": 150 valid, 0 invalid, 0 unknown of 150 addresses, 1 pass"_s))
            << terminal.toStdString();
        EXPECT_FALSE(terminal.contains(u"MSG: "_s)) << "no status log on the terminal without --verbose";
    }
}

// Row 7: quiet by default; the status log goes to --log, or to standard error with --verbose.
TEST_F(VerifyCliShell, QuietByDefaultTheStatusLogOnlyWithLogOrVerbose) {
    ServiceFixture service;
    writeText(path(u"list.csv"_s), u"valid.a@example.com\ninvalid.b@example.com\n"_s);
    writeText(path(u"failing.csv"_s), u"valid.a@example.com\nstatus500.b@example.com\n"_s);
    const auto run = [&](const QString& name, const QStringList& options, const QString& list = u"list.csv"_s) {
        return RunCli(options + QStringList{u"--url"_s, service.baseUrl(), u"--passes"_s, u"1"_s, u"--out"_s,
                                            makeFolder(name), path(list)},
                      someKey);
    };
    const CliRun plain = run(u"plain"_s, {});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, QString()) << "a run that went well says nothing in cron";

    const QString log = path(u"run.log"_s);
    const CliRun logged = run(u"logged"_s, {u"--log"_s, log});
    EXPECT_EQ(logged.status, 0);
    EXPECT_EQ(logged.err, QString());
    EXPECT_TRUE(readText(log).contains(u"valid.a@example.com"_s)) << readText(log).toStdString();

    const CliRun verbose = run(u"verbose"_s, {u"--verbose"_s});
    EXPECT_EQ(verbose.status, 0) << verbose.err.toStdString();
    EXPECT_TRUE(verbose.err.contains(u"\"Email\":\"invalid.b@example.com\""_s)) << verbose.err.toStdString();
    EXPECT_TRUE(verbose.err.contains(u"completed in "_s)) << verbose.err.toStdString();

    const CliRun failing = run(u"failing"_s, {}, u"failing.csv"_s);
    EXPECT_EQ(failing.status, 3); // its address got no answer
    EXPECT_EQ(failing.err, u"ravelmont-verify: 1 address got no answer (its last request failed): run again with "
                           u"--resume once the service answers\n"
                           u"ravelmont-verify: 1 request failed; run with --log FILE or --verbose to see why\n"_s);

    // One of each: every count in the singular, in the summary and the closing lines alike.
    writeText(path(u"one.csv"_s), u"status500.b@example.com\n"_s);
    const CliRun one = run(u"one"_s, {u"--verbose"_s, u"--max-failures"_s, u"1"_s}, u"one.csv"_s);
    EXPECT_TRUE(one.err.contains(u"1 unknown of 1 address, 1 pass, 1 failed request, 1 address unanswered"_s))
        << one.err.toStdString();
    EXPECT_FALSE(one.err.contains(QRegularExpression(u"\\b1 (addresses|lines|requests|passes)\\b"_s)))
        << one.err.toStdString();

    const CliRun help = RunCli({u"--help"_s});
    for (const QString& text : {u"--verbose"_s, u"progress line"_s, u"redrawn at most 10 times"_s,
                                u"Without --log or --verbose, standard error"_s})
        EXPECT_TRUE(help.out.contains(text)) << text.toStdString();
}

// Row 8: one time-stamped line per failed request, in the log and with --verbose.
TEST_F(VerifyCliShell, OneLinePerFailureWithItsAddressKindAndText) {
    ServiceFixture service;
    writeText(path(u"list.csv"_s),
              u"valid.a@example.com\nstatus500.b@example.com\nreset.c@example.com\nvalid.d@example.com\n"_s);
    const QString log = path(u"run.log"_s);
    const CliRun run = RunCli({u"--url"_s, service.baseUrl(), u"--passes"_s, u"1"_s, u"--out"_s, makeFolder(u"o"_s),
                               u"--log"_s, log, u"--verbose"_s, path(u"list.csv"_s)},
                              someKey);
    EXPECT_EQ(run.status, 3) << run.err.toStdString(); // the failed addresses are unanswered
    const QRegularExpression stamped(u"^"_s + stampPattern);
    for (const auto& [where, text] : {std::pair{"log", readText(log)}, std::pair{"standard error", run.err}}) {
        SCOPED_TRACE(where);
        QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
        lines.removeIf([](const QString& line) { return line.startsWith(u"ravelmont-verify: "_s); });
        for (const QString& line : lines)
            EXPECT_TRUE(stamped.match(line).hasMatch()) << "a line without its time stamp: " << line.toStdString();
        EXPECT_FALSE(text.contains(u"Indy raised"_s)) << text.toStdString();
        const QStringList status500 = lines.filter(u"status500.b@example.com"_s);
        ASSERT_EQ(status500.size(), 1) << text.toStdString();
        EXPECT_TRUE(status500.first().contains(
            u"Request for status500.b@example.com (line 2, pass 1) failed: HTTP status 500: HTTP/1.1 500"_s))
            << status500.first().toStdString();
        const QStringList reset = lines.filter(u"reset.c@example.com"_s);
        ASSERT_EQ(reset.size(), 1) << text.toStdString();
        EXPECT_TRUE(reset.first().contains(
            u"Request for reset.c@example.com (line 3, pass 1) failed: socket error 104: Connection reset by peer"_s))
            << reset.first().toStdString();
    }
}

// Row 9: no address at all, and a list that is no text.
TEST_F(VerifyCliShell, AListWithoutAddressMakesNothingAndACompressedListIsRefused) {
    ServiceFixture service;
    writeText(path(u"no-address.csv"_s), u"Name,Email\nAda,none\n\n"_s);
    writeText(path(u"list.csv"_s), numberedAddresses(u"valid.%1@example.com"_s, 50).join(u'\n'));
    QProcess gzip;
    gzip.setStandardInputFile(path(u"list.csv"_s));
    gzip.setStandardOutputFile(path(u"list.csv.gz"_s));
    gzip.start(u"gzip"_s, {u"-c"_s});
    ASSERT_TRUE(gzip.waitForFinished(30000) && gzip.exitCode() == 0);
    QFile png(path(u"picture.png"_s));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    png.close();

    struct Case {
        const char* name;
        QString list;
        int status;
        QString message;
    };
    const Case cases[] = {
        {"no address", path(u"no-address.csv"_s), 0, u"no line holds an address: nothing to verify"_s},
        {"gzip", path(u"list.csv.gz"_s), 4,
         u"%1 is a gzip file: decompress it first, for example with zcat %1 | ravelmont-verify -"_s.arg(
             path(u"list.csv.gz"_s))},
        {"png", path(u"picture.png"_s), 4, u"%1 is a PNG image, not a text list"_s.arg(path(u"picture.png"_s))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = path(QString::fromLatin1(c.name));
        const CliRun run = RunCli({u"--url"_s, service.baseUrl(), u"--out"_s, out, u"--json"_s, c.list}, someKey);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(out)) << "a file or folder was made";
        const QJsonObject summary = lastJsonLine(run.out);
        EXPECT_TRUE(summary.value(u"files"_s).isNull()) << run.out.toStdString();
        EXPECT_EQ(summary.value(u"exitStatus"_s).toInt(), c.status);
    }
    // Standard input the same way.
    const int input = ::open(QFile::encodeName(path(u"list.csv.gz"_s)).constData(), O_RDONLY | O_CLOEXEC);
    CliProcess fromPipe({u"--url"_s, service.baseUrl(), u"--out"_s, path(u"stdin"_s), u"-"_s}, someKey,
                        {.input = input});
    ::close(input);
    EXPECT_EQ(fromPipe.wait(), 4);
    EXPECT_TRUE(fromPipe.err().contains(u"standard input is a gzip file: decompress it first, for example with "
                                        u"zcat FILE | ravelmont-verify -"_s))
        << fromPipe.err().toStdString();
    EXPECT_TRUE(requestedAddresses(service).isEmpty());
}

// Row 12: the user information of a URL.
TEST_F(VerifyCliShell, PasswordsInTheUrlsAreNeverShown) {
    ServiceFixture proxy; // the demo service answers a proxy's request form itself
    writeText(path(u"list.csv"_s), u"valid.a@example.com\nstatus500.b@example.com\n"_s);
    const QString proxyUrl = proxy.baseUrl().replace(u"http://"_s, u"http://puser:ProxyPassw0rd@"_s);
    const QString log = path(u"run.log"_s);
    const QStringList arguments{u"--url"_s,    u"http://uuser:UrlPassw0rd@verify.invalid"_s,
                                u"--proxy"_s,  proxyUrl,
                                u"--passes"_s, u"1"_s,
                                u"--json"_s,   path(u"list.csv"_s)};
    const CliRun run = RunCli(arguments + QStringList{u"--out"_s, makeFolder(u"out"_s), u"--log"_s, log}, someKey);
    EXPECT_EQ(run.status, 3) << run.err.toStdString(); // one address goes unanswered
    EXPECT_EQ(sortedLines(path(u"out/validResults.csv"_s)), QStringList{u"valid.a@example.com,250"_s});
    // The status log on standard error too.
    const CliRun verbose =
        RunCli(arguments + QStringList{u"--out"_s, makeFolder(u"verbose"_s), u"--verbose"_s}, someKey);
    EXPECT_EQ(verbose.status, 3) << verbose.err.toStdString();
    EXPECT_TRUE(verbose.err.contains(u"http://uuser:***@verify.invalid"_s)) << verbose.err.toStdString();
    const QString text = readText(log);
    for (const QString& output : {text, run.err, run.out, verbose.err, verbose.out}) {
        EXPECT_FALSE(output.contains(u"UrlPassw0rd"_s)) << output.toStdString();
        EXPECT_FALSE(output.contains(u"ProxyPassw0rd"_s)) << output.toStdString();
    }
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).contains(u"http://uuser:***@verify.invalid"_s)) << lines.at(0).toStdString();
    EXPECT_TRUE(lines.at(0).contains(u"http://puser:***@127.0.0.1:"_s)) << lines.at(0).toStdString();
    const QStringList listsLine = lines.filter(u" lists: "_s);
    ASSERT_EQ(listsLine.size(), 1) << text.toStdString();
    EXPECT_TRUE(listsLine.first().contains(u"URL http://uuser:***@verify.invalid"_s)) << text.toStdString();
    EXPECT_TRUE(listsLine.first().contains(u"proxy http://puser:***@127.0.0.1:"_s)) << text.toStdString();

    // A proxy that fails is named without its password; a password alone hides the user too.
    const QString deadProxy = refusingUrl().replace(u"http://"_s, u"http://puser:ProxyPassw0rd@"_s);
    const CliRun failed = RunCli({u"--url"_s, u"http://token@verify.invalid"_s, u"--proxy"_s, deadProxy, u"--out"_s,
                                  path(u"dead"_s), u"--log"_s, log, path(u"list.csv"_s)},
                                 someKey);
    EXPECT_EQ(failed.status, 3) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains(u"the proxy http://puser:***@127.0.0.1:"_s)) << failed.err.toStdString();
    for (const QString& output : {readText(log), failed.err}) {
        EXPECT_FALSE(output.contains(u"ProxyPassw0rd"_s)) << output.toStdString();
        EXPECT_FALSE(output.contains(u"token@"_s)) << output.toStdString();
    }
    EXPECT_TRUE(readText(log).contains(u"http://***@verify.invalid"_s)) << readText(log).toStdString();
}

// Row 13: an error of the run itself, and lost output, reach the log as well as standard error.
TEST_F(VerifyCliShell, EveryErrorReachesTheLog) {
    ServiceFixture service({u"--latency-ms"_s, u"300"_s});
    writeText(path(u"list.csv"_s), numberedAddresses(u"valid.%1@example.com"_s, 30).join(u'\n'));

    // Standard output full.
    const QString log = path(u"full.log"_s);
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    CliProcess toFull({u"--url"_s, service.baseUrl(), u"--threads"_s, u"30"_s, u"--passes"_s, u"1"_s, u"--out"_s,
                       makeFolder(u"full"_s), u"--log"_s, log, u"--json"_s, path(u"list.csv"_s)},
                      someKey, {.output = full});
    ::close(full);
    EXPECT_EQ(toFull.wait(), 4) << toFull.err().toStdString();
    const QStringList errors = errorLines(toFull.err());
    ASSERT_FALSE(errors.isEmpty());
    for (const QString& error : errors)
        EXPECT_TRUE(readText(log).contains(error)) << error.toStdString() << "\n" << readText(log).toStdString();

    // Worker threads that cannot be made: a user with a low process limit (root has none).
    if (::geteuid() != 0)
        GTEST_SKIP() << "the process limit needs another user, which only root can become";
    QTemporaryDir shared;
    ASSERT_TRUE(QFile::setPermissions(shared.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                         QFileDevice::WriteOther | QFileDevice::ExeOther));
    const QString list = QDir(shared.path()).filePath(u"list.csv"_s);
    writeText(list, numberedAddresses(u"valid.%1@example.com"_s, 60).join(u'\n'));
    const QString limitedLog = QDir(shared.path()).filePath(u"threads.log"_s);
    CliProcess limited({u"--url"_s, service.baseUrl(), u"--threads"_s, u"100"_s, u"--rate"_s, u"1000"_s, u"--passes"_s,
                        u"1"_s, u"--out"_s, QDir(shared.path()).filePath(u"out"_s), u"--log"_s, limitedLog, list},
                       someKey,
                       {.launcher = {u"/usr/bin/prlimit"_s, u"--nproc=20"_s, u"--"_s, u"/usr/bin/setpriv"_s,
                                     u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"--"_s}});
    EXPECT_EQ(limited.wait(), 1) << limited.err().toStdString();
    EXPECT_TRUE(limited.err().contains(u"Cannot start a worker thread: Resource temporarily unavailable"_s))
        << limited.err().toStdString();
    const QString limitedText = readText(limitedLog);
    for (const QString& error : errorLines(limited.err()))
        EXPECT_TRUE(limitedText.contains(error)) << error.toStdString() << "\n" << limitedText.toStdString();
}

} // namespace
