#include "HelpText.h"

QString HelpSummary() {
    return QStringLiteral("verify the e-mail addresses of lists with the verification service");
}

QString HelpText() {
    return QStringLiteral(R"(Usage: ravelmont-verify [options] LIST...
       ravelmont-verify --quota [options]

Verifies the addresses in the LIST files with the verification service, as the
window program's Start button does: the same address extraction, requests,
passes over unknown addresses and result files. LIST files are read like Import
in the window (UTF-8, UTF-16 with a byte-order mark, or Windows-1252; at most
1 GiB); several are joined in the order given. A LIST named - is read from
standard input (a pipe or a file), the same way; so is a LIST that is a named
pipe, /dev/stdin or a shell's <(command), read once as it comes. A compressed
or binary file is refused with status 4 and what it looks like.

Pace: a pass takes at most --rate list lines a second (100 unless told), lines
without an address included: 1,000,000 lines take 2 h 47 min a pass at 100 a
second, 17 min at 1000.

Before the run, the quota request checks that the service answers and knows the
key, and that a proxy on the way lets the request through (a failing proxy is
named); when it does not, the program ends with status 3 and no file or folder
is made. A list in which no line holds an address makes no file either.

The API key: --key-file FILE, else the environment variable RAVELMONT_API_KEY,
else the settings file; blanks and line ends around it are dropped. It is never
taken from the command line, where other users of the machine can read it.
Option files (--settings, --key-file, --log) must be regular files; the log may
also be a terminal or a pipe that a program reads. The user and password of a
URL are never shown: http://user:secret@host is written http://user:***@host.
TLS certificates are always verified; no option turns that off.

Ctrl+C, SIGTERM or SIGHUP acts as the Stop button: no new request starts, the
requests under way finish and are recorded. A second one ends the program at
once, once the results already received are in their files; the requests it
left under way count as unanswered. One before the run has begun (while the
lists or the journal to resume are read) ends the program at once. A
closed standard output or error never ends a run: what cannot be written is
dropped, and the exit status is 4.

Output:
  Quiet by default, as cron jobs and pipelines want it: standard error gets
  the errors and, when it is a terminal, a progress line (pass, addresses done,
  valid, invalid and unknown so far, rate, time left), redrawn at most 10 times
  a second and left on the screen with the final counts when the run ends. The
  progress line uses no escape sequences when TERM is dumb or unset, and there
  is none when standard error is not a terminal. It keeps within the
  terminal's width (shortened, or cut as a last resort), so it never wraps.

  The status log (a line per address, one line per failed request with the
  address, the failure's kind and its text, and the run's own lines, each
  time-stamped) goes to the --log FILE, and to standard error with --verbose.
  Every error goes to the log as well as to standard error. A note, such as
  "note: the thread cap held the pace below --rate", is advice, not an error:
  it goes to the log, to standard error unless --quiet, and leaves the exit
  status as it is.

  Without --log or --verbose, standard error says at the end how many
  requests failed. This changed: earlier versions wrote the status log to
  standard error unless --log or --quiet was given.

Result files (in the --out folder):
  validResults.csv    the result line of every valid address
  invalidResults.csv  the result line of every invalid address
  unknownResults.csv  the result lines of the addresses still unknown in the
                      last pass
  allResults.csv      the valid and invalid lines, and the unknown lines of
                      the last pass
  .Tessaline.journal  one record per recorded request, which --resume reads
  A result line is the list line trimmed, with A-Z lower-cased, and the
  service's status code (or the failure's text) inserted as a field after the
  address: "Ada,Ada@Example.com,X" gives "ada,ada@example.com,250,x". A first
  line with an Email column between two others gives the files a header with
  a StatusCode column. A run deletes the files of an earlier run first, unless
  --resume.

Options:
  A command-line option wins over the settings file.
  --url URL           base URL of the service, http:// or https:// (settings
                      key APIUrl)
  --threads N         most requests at once, 1 to 4096 (Maxthreads; default 10)
  --passes N          most passes, 1 to 10; later passes ask the addresses that
                      are still unknown again (UnknownRetries; default 3)
  --attempts N        attempts per request, 1 to 4096 (RequestRetries;
                      default 1)
  --read-timeout SECONDS
                      read time-out of a request, 0 (no limit) to 2147483
                      (ReadTimeout; default 200)
  --rate N            list lines a second, 1 to 1000 (default 100, the
                      window's pace); a line's turn is 1/N s rounded up to
                      the microsecond, so 300 gives 299.99
  --out DIR           folder of the result files (default: the current
                      folder); made when missing
  --resume            keeps the result files in DIR and asks only what the
                      journal does not settle yet: a line answered valid or
                      invalid is skipped; a line answered unknown N times
                      used N passes and takes part only in the passes left
                      to it; a request that got no answer used none. At the
                      end the files hold each line once, with its latest
                      result. Finishes a run ended by Ctrl+C, a kill or a
                      power cut without asking twice for what was answered
                      (a folder without a journal: its result files are read
                      once to start one)
  --unique            asks each distinct address once per pass; every line
                      that holds it gets its own result line from that answer
                      (the window asks once per line)
  --settings FILE     takes every parameter, the protected API key included,
                      from a settings file of the window program
                      (~/.config/Ravelmont/Tessaline.ini when installed,
                      Tessaline.ini beside a portable one); the key is
                      turned back with this user's key file
  --key-file FILE     reads the API key from the first line of FILE
  --proxy URL         sends every request through this proxy: http://,
                      https://, socks5:// or socks5h:// (host:port alone is
                      http://); without it the variables http_proxy,
                      https_proxy, all_proxy and no_proxy are used
  --cacert FILE       trusts the certificate authorities in FILE (PEM)
                      instead of the system's bundle, as curl --cacert does:
                      for a service whose certificate a private CA signed
  --capath DIR        trusts the certificates in DIR (named by their hashes,
                      as openssl rehash names them) instead of the system's
                      folder, as curl --capath does
  --no-check          leaves out the quota request before the run
  --max-failures N    stops the run like Ctrl+C after N requests in a row have
                      failed, and ends with status 3 (default 50; 0: never)
  --log FILE          appends the status log to FILE, each line time-stamped,
                      each run between a first line (version, arguments) and
                      a last one (the outcome); every error goes there too
  --verbose           writes the status log to standard error as well
  --quiet             prints only errors, and at the end how many requests
                      failed: no progress line and no notes
  --json              prints a summary of the run as one JSON object on
                      standard output, for every exit status (see the README)
  --json-lines        prints a JSON object per result on standard output as
                      it is recorded (with --json, the summary comes last)
  --quota             prints the remaining quota of the API key and ends
  --check-key         the default; kept for older scripts
  -h, --help          prints this help and ends
  -V, --version       prints the version and ends

Environment:
  RAVELMONT_API_KEY   the API key, unless --key-file is given
  http_proxy, https_proxy, HTTPS_PROXY, all_proxy, no_proxy
                      the proxy of a request when --proxy is not given, as
                      libcurl reads them (only the lower-case http_proxy)
  CURL_CA_BUNDLE      without --cacert and --capath: the bundle of trusted
                      certificate authorities instead of the system's; the two
                      variables below are then not read (as in curl)
  SSL_CERT_FILE       without --cacert, --capath and CURL_CA_BUNDLE: the
                      bundle of trusted certificate authorities
  SSL_CERT_DIR        without --cacert, --capath and CURL_CA_BUNDLE: the
                      folder of trusted certificates
  TERM                dumb or unset: the progress line without escape
                      sequences

Exit status:
  0  the run completed, and every result line and output was written (also for
     a list without lines, or without an address)
  1  the run was stopped (Ctrl+C, SIGTERM, SIGHUP; a SIGINT or SIGHUP ignored
     at start, as under nohup, stays ignored), or ended early by an error
  2  bad usage: an unknown option, a value that is not a number or out of range,
     --passes 0 (or UnknownRetries=0 in the settings file), a URL that is not
     http:// or https://, a proxy of another scheme, --quiet with --verbose
  3  the service or the proxy: no URL, the quota request before the run failed
     (unreachable, an untrusted certificate, invalid key, a proxy that cannot
     be reached or refuses), --max-failures requests in a row failed, every
     request failed, addresses were left unanswered (their last request
     failed: "unanswered" in the summary; finish them with --resume once the
     service answers), or --quota found the key invalid
  4  a file or an output: a list (also a compressed or binary one), the
     settings, key or CA file (also a --cacert or --capath that holds no
     certificate, found before any request), the log, the result folder or a
     result file could not be read or written, or standard output or error was
     closed or full; the message gives the system's reason
  5  another run holds the result folder (the message names its program, PID,
     host and start); nothing was touched

Examples:
  A nightly run with the window's settings, as the user who saved the key:
    ravelmont-verify --settings ~/.config/Ravelmont/Tessaline.ini \
        --out /srv/results --log /var/log/ravelmont-nightly.log \
        /srv/lists/customers.csv
  A list that a command makes, a service with a private CA, a JSON summary:
    ravelmont-verify --url https://verify.internal --cacert ca.pem --json \
        <(export-signups) > summary.json
  A compressed list, from standard input:
    zcat customers.csv.gz | ravelmont-verify --url https://verify.example.com -
  The valid addresses, one per line:
    ravelmont-verify --url "$URL" --json-lines list.csv |
        jq -r 'select(.verdict == "valid") | .address'
  The remaining quota of the key:
    ravelmont-verify --settings Tessaline.ini --quota
)");
}
