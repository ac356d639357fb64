// --resume's start-up: what an earlier run left, against its list. Prints the seconds the
// Continuation takes and the process's peak resident memory; never fails.
//
//   resume_bench LINES            LINES list lines, the first 90 % answered valid in order, the
//                                 rest asked once and unknown, in the result files of a folder
//                                 without a journal (read once to start one); allResults.csv holds
//                                 them all, as the run that made them leaves it
//   resume_bench LINES --shared   every line holds the same address (a placeholder in an export),
//                                 the results in the opposite order
//   resume_bench LINES --journal  the same answers in the journal of the folder
#include "Continuation.h"
#include "Journal.h"
#include "LineKeys.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

double peakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

QString listLine(int i, bool shared) {
    return shared ? QStringLiteral("noemail@example.com,Name %1,Co").arg(i)
                  : QStringLiteral("N%1,user%1@example.com,x").arg(i);
}

// The result line the program writes for a list line answered with code.
QString resultLine(int i, bool shared, const char* code) {
    return shared ? QStringLiteral("noemail@example.com,%1,name %2,co").arg(QLatin1String(code)).arg(i)
                  : QStringLiteral("n%1,user%1@example.com,%2,x").arg(i).arg(QLatin1String(code));
}

void writeLines(const QString& path, int from, int to, bool reversed, bool shared, const char* code) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    for (int k = from; k < to; ++k) {
        const int i = reversed ? to - 1 - (k - from) : k;
        file.write((resultLine(i, shared, code) + QStringLiteral("\r\n")).toUtf8());
    }
}

} // namespace

int main(int argc, char** argv) {
    const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
    const bool shared = argc > 2 && QByteArray(argv[2]) == "--shared";
    const bool journal = argc > 2 && QByteArray(argv[2]) == "--journal";
    QTemporaryDir dir;
    const int answered = lines / 10 * 9;
    writeLines(QDir(dir.path()).filePath(QStringLiteral("validResults.csv")), 0, answered, shared, shared, "250");
    writeLines(QDir(dir.path()).filePath(QStringLiteral("unknownResults.csv")), answered, lines, shared, shared, "450");
    writeLines(QDir(dir.path()).filePath(QStringLiteral("allResults.csv")), 0, lines, shared, shared, "250");
    QStringList list;
    list.reserve(lines);
    for (int i = 0; i < lines; ++i)
        list << listLine(i, shared);
    if (journal) {
        // The journal the run that answered them wrote; the files are then outputs only.
        const LineKeys keys(list);
        Journal file;
        file.create(dir.path(), {Journal::ListDigest(list), lines, 2}, QString(), nullptr);
        for (int i = 0; i < lines; ++i) {
            const QByteArray stored = Journal::StoredLine(resultLine(i, shared, i < answered ? "250" : "450"));
            file.append(
                {i, keys.identity(i), keys.occurrence(i), 1, i < answered ? Outcome::Valid : Outcome::Unknown, stored},
                nullptr);
        }
    }
    const double listMegabytes = peakMegabytes();

    QElapsedTimer timer;
    timer.start();
    const Continuation continuation(dir.path(), list);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    int done = 0;
    for (int i = 0; i < lines; ++i)
        done += continuation.leaveOut(1, i, 1) ? 1 : 0;
    std::printf("%d lines%s: %.2f s, peak RSS %.0f MB (the list alone %.0f MB); %d lines left out of a pass of 1\n",
                lines,
                shared    ? " sharing one address"
                : journal ? " from the journal"
                          : " from the result files",
                seconds, peakMegabytes(), listMegabytes, done);
    return 0;
}
