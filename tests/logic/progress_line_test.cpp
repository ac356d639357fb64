// The line under the progress bar, from the run's state as the engine gives it and a clock the
// test moves.
#include "RunProgressLine.h"
#include "TimeSeparator.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

// The line's numbers in the system locale's digits ("2,000" in English).
QString n(qint64 value) {
    return QLocale::system().toString(value);
}

RunSnapshot during(int pass, int budgetLeft, int passLines, int linesTaken, int underWay = 0, int unknown = 0) {
    RunSnapshot s;
    s.phase = RunPhase::Launching;
    s.pass = pass;
    s.budgetLeft = budgetLeft;
    s.passLines = passLines;
    s.linesTaken = linesTaken;
    s.threadsUnderWay = underWay;
    s.unknown = unknown;
    return s;
}

TEST(ProgressLine, EmptyBeforeTheFirstPassAndCountsOnlyUntilTheRateIsKnown) {
    RunProgressLine line;
    line.start(0);
    EXPECT_EQ(line.text(500), QString());
    line.note(during(1, 1, 2000, 0));
    line.note(during(1, 1, 2000, 40, 10));
    EXPECT_EQ(line.text(600), QStringLiteral("Pass 1 of 2 · 30 of %1 lines").arg(n(2000)));
}

TEST(ProgressLine, TimeLeftCountsThisPassAndTheUnknownShareInEachPassThatMayFollow) {
    struct Case {
        const char* what;
        int budgetLeft;
        int unknown;
        const char* left;
    };
    // 1,000 lines done in 10 s: 100 a second; 1,000 lines of the pass left.
    const Case cases[] = {
        {"the last pass", 0, 250, "0:00:10"},
        {"one more pass for a quarter unknown", 1, 250, "0:00:15"},
        {"two more passes", 2, 250, "0:00:20"},
        {"nothing unknown", 2, 0, "0:00:10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunProgressLine line;
        line.start(0);
        line.note(during(1, c.budgetLeft, 2000, 0));
        line.note(during(1, c.budgetLeft, 2000, 0));
        EXPECT_EQ(line.text(0), QStringLiteral("Pass 1 of %1 · 0 of %2 lines").arg(1 + c.budgetLeft).arg(n(2000)));
        line.note(during(1, c.budgetLeft, 2000, 1000, 0, c.unknown));
        EXPECT_EQ(line.text(10000), QStringLiteral("Pass 1 of %1 · %2 of %3 lines · 100 a second · about %4 left")
                                        .arg(1 + c.budgetLeft)
                                        .arg(n(1000), n(2000), QLatin1String(c.left)));
    }
}

TEST(ProgressLine, RateFollowsTheLastSecondsAndCarriesAcrossPasses) {
    RunProgressLine line;
    line.start(0);
    line.note(during(1, 1, 1000, 0));
    int done = 0;
    // 100 a second for 10 s, then 10 a second: within five seconds the rate says so.
    for (int second = 1; second <= 10; ++second) {
        done += 100;
        line.note(during(1, 1, 1000, done, 0, 100));
        line.text(second * 1000);
    }
    // The pass is over; the next asks its 100 unknown lines.
    line.note(during(2, 0, 100, done));
    QString text;
    for (int second = 11; second <= 16; ++second) {
        line.note(during(2, 0, 100, (second - 10) * 10));
        text = line.text(second * 1000);
    }
    EXPECT_EQ(text, QStringLiteral("Pass 2 of 2 · 60 of 100 lines · 10 a second · about 0:00:04 left"))
        << text.toStdString();
}

TEST(ProgressLine, AfterTheRunItKeepsItsCountsAndRateAndStopKeepsThePasses) {
    RunProgressLine line;
    line.start(0);
    line.note(during(1, 2, 500, 0));
    line.note(during(1, 2, 500, 200, 4));
    line.text(2000);
    // Stop: no further pass will start; the idle engine awaits nothing and keeps its place.
    RunSnapshot stopped = during(1, 0, 500, 210);
    stopped.phase = RunPhase::DrainingStopped;
    line.note(stopped);
    stopped.phase = RunPhase::Idle;
    stopped.passLines = 0;
    line.note(stopped);
    EXPECT_EQ(line.finalText(), QStringLiteral("Pass 1 of 3 · 210 of 500 lines · 98 a second"));
}

// Once Stop or an error has come, no line is taken any more: while the workers under way finish,
// the line tells no time left for the lines that will not be asked.
TEST(ProgressLine, NoTimeLeftOnceTheRunTakesNoMoreLines) {
    for (const RunPhase phase : {RunPhase::DrainingStopped, RunPhase::FinishingStopped, RunPhase::FinishingFailed}) {
        SCOPED_TRACE(int(phase));
        RunProgressLine line;
        line.start(0);
        line.note(during(1, 2, 500, 0));
        line.note(during(1, 2, 500, 200, 4));
        EXPECT_TRUE(line.text(2000).endsWith(QStringLiteral(" left"))) << line.text(2000).toStdString();
        // Stop takes the passes still to come; an error leaves them.
        RunSnapshot ending = during(1, phase == RunPhase::FinishingFailed ? 2 : 0, 500, 210, 4);
        ending.phase = phase;
        line.note(ending);
        const QString text = line.text(3000);
        EXPECT_EQ(text, QStringLiteral("Pass 1 of 3 · 206 of 500 lines · 69 a second")) << text.toStdString();
    }
}

TEST(ProgressLine, LongTimesLeftKeepTheirHours) {
    RunProgressLine line;
    line.timeSeparator = u'.';
    line.start(0);
    line.note(during(1, 0, 1'000'000, 0));
    line.note(during(1, 0, 1'000'000, 100));
    // 999,900 lines at 10 a second.
    EXPECT_TRUE(line.text(10000).endsWith(QStringLiteral("about 27.46.30 left"))) << line.text(10000).toStdString();
}

// The elapsed time and the time left use the separator of the locale's short time format.
TEST(ProgressLine, TheTimeSeparatorIsWhatFollowsTheHoursNeverAQuoteOrALetter) {
    struct Case {
        QString format;
        QChar separator;
    };
    const Case cases[] = {
        {u"HH:mm"_qs, u':'},
        {u"h.mm"_qs, u'.'},
        {u"AP h:mm"_qs, u':'},
        {u"HH 'h' mm"_qs, u':'},                         // French (Canada)
        {u"'Kl'. H.mm"_qs, u'.'},                        // Low German
        {u"AP 'ga' h:mm"_qs, u':'},                      // Ewe
        {u"AP \u0928\u093F h:mm"_qs, u':'},              // Bodo: a vowel sign before the hours
        {u"\u0F46\u0F74\u0F0B h \u0F66 mm AP"_qs, u':'}, // Dzongkha
        {u"'h' H-mm"_qs, u'-'},                          // an h in quotes is no hour
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeSeparatorOf(c.format), c.separator) << c.format.toStdString();
    for (const QLocale& locale :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const QChar separator = TimeSeparatorOf(locale.timeFormat(QLocale::ShortFormat));
        EXPECT_TRUE(separator != u'\'' && (separator.isPunct() || separator.isSymbol()))
            << locale.name().toStdString() << ": " << locale.timeFormat(QLocale::ShortFormat).toStdString();
    }
}

} // namespace
