// Cleaning, extraction and the syntax check run once per line of the address list.
#include "AddressRoutines.h"

#include <benchmark/benchmark.h>

#include <QStringList>

namespace {

// A mix of the lines that address lists hold: plain addresses, CSV rows and "name <address>".
QStringList RealisticLines(int count) {
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        switch (i % 4) {
        case 0:
            lines.append(QStringLiteral("john.smith") + n + QStringLiteral("@example.com"));
            break;
        case 1:
            lines.append(QStringLiteral("John,Smith,John.Smith") + n +
                         QStringLiteral("@Mail.Example.org,Sales,\"Front Desk, 2nd floor\",2019"));
            break;
        case 2:
            lines.append(QStringLiteral("\"Smith, John\" <j_smith-") + n + QStringLiteral("@example.co.uk>"));
            break;
        default:
            lines.append(QStringLiteral("Jane Doe,no address here,") + n);
            break;
        }
    }
    return lines;
}

void BM_CleanExtractCheck(benchmark::State& state) {
    const QStringList lines = RealisticLines(10'000);
    int wellFormed = 0;
    for (auto _ : state) {
        for (const QString& line : lines) {
            const QString candidate = ExtractAddress(CleanAddressLine(line));
            wellFormed += CheckEmailSyntax(candidate) ? 1 : 0;
        }
        benchmark::DoNotOptimize(wellFormed);
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
    // Shown as time per line.
    state.counters["per_line"] = benchmark::Counter(
        double(lines.size()), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CleanExtractCheck);

} // namespace
