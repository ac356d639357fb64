// ravelmont-verify: the window program's run from the command line; see HelpText().
#include "CommandLine.h"
#include "RequestClient.h"
#include "StopSignals.h"
#include "Verifier.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    // Before any other thread exists, so that every thread started later leaves the signals alone.
    StopSignals::takeOver();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessaline")); // the window's per-user key file
    QCoreApplication::setApplicationVersion(QStringLiteral(RAVELMONT_VERSION));

    const ParsedCommandLine parsed = ParseCommandLine(QCoreApplication::arguments());
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "ravelmont-verify: %s\nTry 'ravelmont-verify --help'.\n", qPrintable(parsed.error));
        return Verifier::BadUsage;
    }
    if (parsed.options.help) {
        std::fputs(qPrintable(HelpText()), stdout);
        return 0;
    }
    if (parsed.options.version) {
        std::printf("ravelmont-verify %s\n", RAVELMONT_VERSION);
        return 0;
    }
    InitHttpClient();
    Verifier verifier(parsed.options);
    return verifier.run();
}
