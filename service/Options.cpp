#include "Options.h"

#include <cstdio>
#include <stdexcept>

namespace {

const char* const helpText = R"(ravelmont-demo-service: a demo of the e-mail verification web API, for trying the client
and for its tests. Serves on loopback unless told otherwise.

Options:
  --port N            port to listen on (default 8089); 0 picks a free one. The first line on
                      standard output is "listening on ADDRESS:PORT".
  --bind ADDRESS      address to listen on (default 127.0.0.1)
  --tls-cert FILE     serve HTTPS with this certificate chain (PEM) ...
  --tls-key FILE      ... and this private key (PEM); TLS 1.2 and 1.3
  --tls13-only        accept TLS 1.3 only (to try clients that speak 1.2 only)
  --latency-ms N      wait N ms before every answer (default 0)
  --keys K:Q,...      the known API keys and their quotas; an unknown key gets an
                      "InvalidToken" answer (401 for a verification, 200 for TokenInfo).
                      Without it every key is known, with quota 1000.
  --fault-mix SEED    answer ordinary addresses with a seeded random mix of good answers, 500s,
                      resets, early closes, stalls and slow drips
  --stall-ms N        how long a stalled answer holds the connection before closing it (default 60000)
  --drip-ms N         gap between the bytes of a slow answer (default 50)
  --threads N         most request threads, started as needed (default 4096)
  --keep-alive-s N    close a connection that carried no request for N seconds (default 5);
                      0: close every connection after its answer
  --rate-limit N[:S]  a rate limit: a verification request beyond N in the last second is
                      answered "429 Too Many Requests" with "Retry-After: S" (default 1)
  --fail-after N      an outage: every verification request after the Nth is answered
                      "503 Service Unavailable" (without Retry-After)
  --every-second-429  every second verification request is answered "429 Too Many Requests"
                      without Retry-After
  --help              this text

Requests:
  GET /CheckEmail/KEY/ADDRESS    {"Email":"ADDRESS","Status":"Valid","StatusCode":"250"}
  GET /CheckEmail/KEY/TokenInfo  {"Quota":N,"Key":"ke***"}, or {"Error":"InvalidToken"} for an unknown key
Any path may stand before /CheckEmail (a base URL's own path). Every verification request uses
one unit of the key's quota (never below 0).

Answers by the address's local part (letter case ignored):
  valid... / invalid... / unknown...   that verdict (status codes 250 / 550 / 450)
  flaky<N>...                          unknown for its first N requests, valid after
  status500...                         HTTP 500
  close...                             headers and half the body, then the connection is closed
  reset...                             headers and half the body, then the connection is reset
  stall...                             headers, then nothing until --stall-ms has passed; closed
  slow...                              the whole answer, one byte every --drip-ms
  anything else (no prefix of these lists) a verdict from a stable hash of the address (mostly valid)

Hostile answers, each against one defence of the client:
  huge<N>...                           a valid verdict padded to N MiB (default 300), made as it
                                       is sent; never held in memory
  endless...                           a chunked valid verdict whose padding never ends
  trickle...                           the whole answer, one byte every 1.5 s
  crlfcode...                          a valid verdict whose status code holds a real CR LF, commas
                                       and a formula: 250<CR><LF>mallory,=cmd|' /C calc'!A0,evil@example.com,250
  reason500...                         HTTP 500 with the reason phrase "Status":"Valid" (over TLS
                                       a plain 500)

One line per request goes to standard error: method, path with the key masked, Content-Type and
Pragma; a request answered with a fault or a hostile answer adds a line "fault: NAME" (status500,
close, huge, ...), one refused by the three options above a line "refused: 429" or "refused: 503".
A refused request uses no quota; quota requests (TokenInfo) are never refused nor counted. In a path of another form every segment after a "CheckEmail" one is masked.
Control characters, other bytes outside printable ASCII and the backslash are written as \xNN.
SIGINT and SIGTERM stop the service cleanly.
)";

// Reads a whole number from 0 to the largest int; option is used only for the error message.
int toInt(const std::string& text, const std::string& option) {
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        // stoi stops at the first character that is no digit, so used shows whether anything was
        // left over: for 12x it is 2 of 3 characters, and the text is refused.
        if (used == text.size() && value >= 0)
            return value;
    } catch (const std::exception&) {
    }
    // Reached by negative numbers and trailing text as well as by what stoi throws for no number
    // or one too large, so callers have a single exception type to handle.
    throw std::invalid_argument(option + " needs a number of 0 or more, not '" + text + "'");
}

// Reads KEY:QUOTA items separated by commas. An empty text or a trailing comma leaves an empty
// item and throws, so the result has at least one key; that matters because an empty map means
// that every key is accepted.
std::map<std::string, long long> parseKeys(const std::string& text) {
    std::map<std::string, long long> keys;
    size_t start = 0;
    while (start <= text.size()) {
        // For the last item find returns npos, and min turns that into the end of the text. With
        // ab:5,cd:7 the first item ends at 4 and the second at 9; start then becomes 10, past the
        // size, and the loop ends.
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        // The last colon separates the quota, so a key may itself hold colons: a:b:5 is key a:b
        // with quota 5.
        const size_t colon = item.rfind(':');
        if (colon == std::string::npos || colon == 0)
            throw std::invalid_argument("--keys needs KEY:QUOTA items, not '" + item + "'");
        // A key given twice keeps its last quota. An empty quota, as in ab:, is refused by toInt.
        keys[item.substr(0, colon)] = toInt(item.substr(colon + 1), "--keys");
        start = comma + 1;
    }
    return keys;
}

// "N" or "N:SECONDS".
void parseRateLimit(const std::string& text, ServiceOptions& options) {
    // Without a colon substr takes the whole text and the Retry-After seconds stay as they were.
    // 5:3 sets limit 5 and 3 seconds; a limit of 0 is raised to 1, while 0 seconds is accepted.
    const size_t colon = text.find(':');
    options.rateLimit = std::max(1, toInt(text.substr(0, colon), "--rate-limit"));
    if (colon != std::string::npos)
        options.rateLimitRetryAfter = toInt(text.substr(colon + 1), "--rate-limit");
}

} // namespace

std::optional<ServiceOptions> ParseOptions(int argc, char** argv, int& exitCode) {
    ServiceOptions options;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string option = argv[i];
            if (option == "--help") {
                std::fputs(helpText, stdout);
                exitCode = 0;
                return std::nullopt;
            }
            if (option == "--tls13-only") {
                options.tls13Only = true;
                continue;
            }
            if (option == "--every-second-429") {
                options.everySecond429 = true;
                continue;
            }
            if (i + 1 >= argc)
                throw std::invalid_argument(option + " needs a value (or unknown option)");
            const std::string value = argv[++i];
            if (option == "--port") {
                options.port = toInt(value, option);
                if (options.port > 65535)
                    throw std::invalid_argument("--port needs a number from 0 to 65535, not '" + value + "'");
            } else if (option == "--bind")
                options.bind = value;
            else if (option == "--tls-cert")
                options.tlsCert = value;
            else if (option == "--tls-key")
                options.tlsKey = value;
            else if (option == "--latency-ms")
                options.latencyMs = toInt(value, option);
            else if (option == "--stall-ms")
                options.stallMs = toInt(value, option);
            else if (option == "--drip-ms")
                options.dripMs = toInt(value, option);
            else if (option == "--keep-alive-s")
                options.keepAliveSeconds = toInt(value, option);
            else if (option == "--threads")
                options.threads = std::max(1, toInt(value, option));
            else if (option == "--keys")
                options.keys = parseKeys(value);
            else if (option == "--fault-mix")
                options.faultMixSeed = unsigned(toInt(value, option));
            else if (option == "--rate-limit")
                parseRateLimit(value, options);
            else if (option == "--fail-after")
                options.failAfter = toInt(value, option);
            else
                throw std::invalid_argument("unknown option " + option);
        }
        if (options.tlsCert.empty() != options.tlsKey.empty())
            throw std::invalid_argument("--tls-cert and --tls-key go together");
    } catch (const std::invalid_argument& e) {
        std::fprintf(stderr, "%s (see --help)\n", e.what());
        exitCode = 2;
        return std::nullopt;
    }
    return options;
}
