// What the next pass takes from the Unknown page: the recorded lines still there, by their record,
// and what the user wrote there as lines of their own; and a whole run over a page the user edited.

#include "FormFixture.h"
#include "RequestClient.h"
#include "ServiceFixture.h"
#include "UnknownPage.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The next pass's lines as text: "#index" for a recorded line, the text for a written one.
QStringList described(const QList<RunHost::NextPassLine>& next) {
    QStringList lines;
    for (const RunHost::NextPassLine& line : next)
        lines << (line.listIndex >= 0 ? u"#%1"_s.arg(line.listIndex) : line.text);
    return lines;
}

TEST(UnknownPage, TheRecordedLinesStillThereAndWhatTheUserWrote) {
    struct Case {
        const char* name;
        QList<ShownUnknownLine> shown;
        QStringList page;
        QStringList next;
    };
    const QList<ShownUnknownLine> three{{4, {u"a"_s}}, {7, {u"b"_s}}, {9, {u"c"_s}}};
    const Case cases[] = {
        {"untouched", three, {u"a"_s, u"b"_s, u"c"_s}, {u"#4"_s, u"#7"_s, u"#9"_s}},
        {"the first removed", three, {u"b"_s, u"c"_s}, {u"#7"_s, u"#9"_s}},
        {"emptied", three, {}, {}},
        {"one changed", three, {u"a"_s, u"b2"_s, u"c"_s}, {u"#4"_s, u"b2"_s, u"#9"_s}},
        {"a line typed, a blank one left", three, {u"a"_s, u" "_s, u"new"_s, u"c"_s}, {u"#4"_s, u"new"_s, u"#9"_s}},
        {"lines that read alike, one removed",
         {{1, {u"x"_s}}, {2, {u"y"_s}}, {3, {u"x"_s}}},
         {u"y"_s, u"x"_s},
         {u"#2"_s, u"#1"_s}},
        {"a line the page split, whole",
         {{5, {u"head "_s, u" tail"_s}}, {6, {u"b"_s}}},
         {u"head "_s, u" tail"_s, u"b"_s},
         {u"#5"_s, u"#6"_s}},
        {"a line the page split, half removed",
         {{5, {u"head "_s, u" tail"_s}}, {6, {u"b"_s}}},
         {u" tail"_s, u"b"_s},
         {u" tail"_s, u"#6"_s}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(described(LinesTheUnknownPageHolds(c.shown, c.page)), c.next);
    }
}

// The user changes an unknown line on the page during the pass: the next pass asks the line as
// the page shows it, as a line of its own; the line as recorded keeps its one result.
TEST(UnknownPage, AChangedLineIsAskedAsThePageShowsIt) {
    InitHttpClient();
    ServiceFixture service;
    FormFixture f;
    f.create();
    f.useService(service.baseUrl(), u"k"_s);
    f.setParameters(2, 1, 5, 1);
    QStringList list{u"unknown.a@example.com"_s, u"unknown.b@example.com"_s};
    for (int i = 0; i < 5; ++i)
        list << u"valid.%1@example.com"_s.arg(i);
    f.window.setLines(Ctl::memoAddrList, list);
    bool changed = false;
    f.window.afterTurn = [&] {
        if (!changed && f.window.lineCount(Ctl::memoUnknown) == 2) {
            changed = true;
            f.window.setLines(Ctl::memoUnknown, {u"unknown.a@example.com"_s, u"valid.b@example.com"_s});
        }
    };
    f.startAndWait();
    ASSERT_TRUE(changed);
    QHash<QString, int> asked;
    for (const QString& line : service.logLines())
        if (line.startsWith(u"GET /CheckEmail/"_s))
            ++asked[line.section(u' ', 1, 1).section(u'/', -1)];
    EXPECT_EQ(asked.value(u"unknown.a@example.com"_s), 2);
    EXPECT_EQ(asked.value(u"unknown.b@example.com"_s), 1);
    EXPECT_EQ(asked.value(u"valid.b@example.com"_s), 1);
    EXPECT_TRUE(f.window.copyLines(Ctl::memoStatus)
                    .contains(u"MSG: **** Rescheduling 2 unknown addresses. Retries =1 ****."_s));
    QStringList all = f.fileLines(u"allResults.csv"_s);
    all.sort();
    EXPECT_EQ(all,
              QStringList({u"unknown.a@example.com,450"_s, u"unknown.b@example.com,450"_s, u"valid.0@example.com,250"_s,
                           u"valid.1@example.com,250"_s, u"valid.2@example.com,250"_s, u"valid.3@example.com,250"_s,
                           u"valid.4@example.com,250"_s, u"valid.b@example.com,250"_s}));
}

} // namespace
