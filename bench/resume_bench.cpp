// --resume's start-up: reading the result files of an earlier run against its list. Prints the
// seconds ResumeRecord takes and the process's peak resident memory; never fails.
//
//   resume_bench LINES            LINES list lines, the first 90 % answered valid in order, the
//                                 rest asked once and unknown; allResults.csv holds them all, as
//                                 the run that made them leaves it
//   resume_bench LINES --shared   every line holds the same address (a placeholder in an export),
//                                 the results in the opposite order
#include "ResumeRecord.h"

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
    QTemporaryDir dir;
    const int answered = lines / 10 * 9;
    writeLines(QDir(dir.path()).filePath(QStringLiteral("validResults.csv")), 0, answered, shared, shared, "250");
    writeLines(QDir(dir.path()).filePath(QStringLiteral("unknownResults.csv")), answered, lines, shared, shared, "450");
    writeLines(QDir(dir.path()).filePath(QStringLiteral("allResults.csv")), 0, lines, shared, shared, "250");
    QStringList list;
    list.reserve(lines);
    for (int i = 0; i < lines; ++i)
        list << listLine(i, shared);
    const double listMegabytes = peakMegabytes();

    QElapsedTimer timer;
    timer.start();
    const ResumeRecord record(dir.path(), list);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    const qsizetype done = std::count(record.done().begin(), record.done().end(), true);
    std::printf("%d lines%s: %.2f s, peak RSS %.0f MB (the list alone %.0f MB); %lld lines done, last line asked "
                "in %d passes\n",
                lines, shared ? " sharing one address" : "", seconds, peakMegabytes(), listMegabytes,
                static_cast<long long>(done), record.passesAsked(list.last()));
    return 0;
}
