// Reading a million-line address file, and a file of one 100 MB line, as Import and drop do.
#include "TextFile.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

namespace {

constexpr int LineCount = 1'000'000;

enum class Encoding { Utf8, Windows1252, Utf16LE, OneLongLine };

// About 30 MB: CSV rows of 30 bytes on average. The Windows-1252 file is valid UTF-8 until its
// last byte, the worst case for telling the two apart.
QByteArray MakeFile(Encoding encoding) {
    if (encoding == Encoding::OneLongLine) {
        const QByteArray half(50 * 1024 * 1024, 'x');
        return half + " user@example.com " + half + "\r\n";
    }
    QByteArray bytes;
    bytes.reserve(LineCount * 34);
    for (int i = 0; i < LineCount; ++i)
        bytes += "Smith,user" + QByteArray::number(i) + "@example.com,Sales\r\n";
    if (encoding == Encoding::Windows1252)
        bytes += "caf\xE9\r\n";
    if (encoding == Encoding::Utf16LE) {
        const QString text = QString::fromUtf8(bytes);
        bytes = QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    }
    return bytes;
}

long PeakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_ReadTextFileLines(benchmark::State& state, Encoding encoding) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("addresses.txt"));
    {
        QFile file(path);
        if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(MakeFile(encoding)) < 0) {
            state.SkipWithError("cannot write the test file");
            return;
        }
        state.counters["file_MB"] = double(file.size()) / 1e6;
    }
    const long peakBefore = PeakKilobytes();
    for (auto _ : state) {
        const QStringList lines = ReadTextFileLines(path);
        benchmark::DoNotOptimize(lines.size());
    }
    // Growth of the process's peak resident size while reading (includes the line list).
    state.counters["peak_growth_MB"] = double(PeakKilobytes() - peakBefore) / 1024.0;
}
BENCHMARK_CAPTURE(BM_ReadTextFileLines, utf8, Encoding::Utf8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTextFileLines, windows1252, Encoding::Windows1252)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTextFileLines, utf16le, Encoding::Utf16LE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadTextFileLines, one_100MB_line, Encoding::OneLongLine)->Unit(benchmark::kMillisecond);

} // namespace
