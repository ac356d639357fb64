// How assistive technology reads a long address list: one text(start, start + 100) near the end of
// a list of N (1,000,000) lines through the list's accessible text, printed, never judged
// (QT_QPA_PLATFORM=offscreen is set unless another platform is asked for):
//   address_list_text_bench [--lines N]
// Figures: the first query after the list was set (it builds the table of line offsets once), the
// median of later queries, the first query after one line was appended (the table is extended,
// not rebuilt), and for scale the cost of joining the whole list once, which a reader without
// such a table would pay on every query.
#include "QtAccessibleFactory.h"
#include "QtAddressList.h"

#include <QAccessible>
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double usSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Microseconds of one call of query, which must give back a text of the expected size.
template <typename Query> double timeOne(Query query, qsizetype expectedSize) {
    const auto start = Clock::now();
    const QString text = query();
    const double us = usSince(start);
    if (text.size() != expectedSize)
        std::fprintf(stderr, "unexpected text of %lld characters\n", static_cast<long long>(text.size()));
    return us;
}

} // namespace

int main(int argc, char** argv) {
    int lines = 1000000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--lines") == 0)
            lines = std::max(2, std::atoi(argv[i + 1]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallAccessibleInterfaces();

    QStringList list;
    list.reserve(lines);
    for (int i = 0; i < lines; ++i)
        list << QStringLiteral("name%1,user%1@example.com,company%1").arg(i);
    QtAddressList addresses;
    addresses.setLines(list);
    QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(&addresses)->textInterface();
    if (!text) {
        std::fprintf(stderr, "the address list has no accessible text\n");
        return 1;
    }

    const auto nearTheEnd = [&] {
        const int start = text->characterCount() - 150;
        return text->text(start, start + 100);
    };
    const double first = timeOne(nearTheEnd, 100);
    std::vector<double> later;
    for (int i = 0; i < 1000; ++i)
        later.push_back(timeOne(nearTheEnd, 100));
    std::sort(later.begin(), later.end());
    addresses.appendLines({QStringLiteral("one,more@example.com,line")});
    const double afterAppend = timeOne(nearTheEnd, 100);

    const auto joinStart = Clock::now();
    const qsizetype joined = addresses.lines().join(u'\n').size();
    const double joinUs = usSince(joinStart);

    std::printf("address list of %d lines (%lld characters), text(start, start + 100) near the end:\n", lines,
                static_cast<long long>(joined));
    std::printf("  first query after the list was set: %10.1f us (builds the line table)\n", first);
    std::printf("  later queries, median of 1000:      %10.2f us\n", later[later.size() / 2]);
    std::printf("  first query after one appended line:%10.2f us\n", afterAppend);
    std::printf("  joining the whole list once:        %10.1f us (for scale)\n", joinUs);
    return 0;
}
