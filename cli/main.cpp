// ravelmont-verify: the window program's run from the command line; see HelpText().
#include "CommandLine.h"
#include "HelpText.h"
#include "NoCoreDumps.h"
#include "OutputStream.h"
#include "RequestClient.h"
#include "StopSignals.h"
#include "Verifier.h"

#include <QCoreApplication>
#include <csignal>
#include <unistd.h>

int main(int argc, char** argv) {
    ForbidCoreDumps();
    // A closed standard output or error must not end a run: writes to it fail instead, and the
    // exit status says that output was lost.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any other thread exists, so that every thread started later leaves the signals alone.
    StopSignals::takeOver();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tessaline")); // the window's per-user key file
    QCoreApplication::setApplicationVersion(QStringLiteral(RAVELMONT_VERSION));

    const QStringList arguments = QCoreApplication::arguments();
    const ParsedCommandLine parsed = ParseCommandLine(arguments);
    if (!parsed.error.isEmpty())
        return Verifier::badUsage(parsed.error, AsksForJson(arguments));
    if (parsed.options.help || parsed.options.version) {
        OutputStream out(STDOUT_FILENO, QString());
        out.writeText(parsed.options.help ? HelpText() : QStringLiteral("ravelmont-verify " RAVELMONT_VERSION "\n"));
        return out.failure().isEmpty() ? Verifier::Completed : Verifier::FileFailed;
    }
    InitHttpClient();
    Verifier verifier(parsed.options);
    // The verifier's steps run as events of the application's one event loop.
    QMetaObject::invokeMethod(
        &app, [&verifier] { verifier.start(); }, Qt::QueuedConnection);
    return QCoreApplication::exec();
}
