/*
 * Checks the figures and times shown as text: a progress percentage, an elapsed time and a number
 * of seconds with at most one decimal. Each test walks a table of inputs and expected results. The
 * two time functions take the separator as an argument, so the result does not hang on the
 * system's locale.
 */
#include "Formatting.h"

#include <gtest/gtest.h>

#include <climits>

using namespace Qt::StringLiterals;

TEST(Formatting, ProgressDividesFirstAndRoundsHalfToEven) {
    struct Case {
        int done, total, percent;
    };
    // The eighths are exact halves and go to the even neighbour: 12.5 gives 12 and 37.5 gives 38.
    // Above 100 the figure is not cut off, as 5 of 4 gives 125.
    const Case cases[] = {
        {1, 8, 12},
        {3, 8, 38},
        {5, 8, 62},
        {7, 8, 88},
        {1, 3, 33},
        {2, 3, 67},
        {5, 4, 125},
        {0, 5, 0},
        {8, 8, 100},
        // Here dividing first gives 57.4999... and 54.5000...1; multiplying first would give 58 and 54.
        {23, 40, 57},
        {109, 200, 55},
        // Far beyond the bar's range the figure saturates instead of overflowing.
        {INT_MAX, 1, INT_MAX},
        {INT_MIN, 1, INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << "/" << c.total);
        EXPECT_EQ(ProgressPercent(c.done, c.total), c.percent);
    }
}

TEST(Formatting, ElapsedTimeDropsWholeDays) {
    constexpr qint64 second = 1000, minute = 60 * second, hour = 60 * minute;
    struct Case {
        qint64 ms;
        QString text;
    };
    // Hours have no leading zero, minutes and seconds have two digits, and milliseconds are cut,
    // not rounded. 25 hours leave 1:00:00, and a negative time counts as zero.
    const Case cases[] = {
        {0, u"0:00:00"_s},
        {999, u"0:00:00"_s},
        {1000, u"0:00:01"_s},
        {59 * second + 999, u"0:00:59"_s},
        {minute + second, u"0:01:01"_s},
        {10 * hour + 5 * minute + 9 * second, u"10:05:09"_s},
        {23 * hour + 59 * minute + 59 * second + 999, u"23:59:59"_s},
        {24 * hour, u"0:00:00"_s},
        {25 * hour, u"1:00:00"_s},
        {400 * 24 * hour + 2 * hour + 3 * second, u"2:00:03"_s},
        {-5 * second, u"0:00:00"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(FormatElapsed(c.ms, u':'), c.text);
    }
    EXPECT_EQ(FormatElapsed(hour + 2 * minute + 3 * second, u'.'), u"1.02.03"_s);
}

TEST(Formatting, SecondsWithHashDotHash) {
    struct Case {
        qint64 ms;
        QString text;
    };
    // Halves round away from zero here, so 1250 ms gives 1.3. Zeros that carry nothing are
    // dropped: 500 gives ".5", 2000 gives "2", and whatever rounds to zero gives an empty text,
    // without a minus sign for -49.
    const Case cases[] = {
        {1500, u"1.5"_s},   {2000, u"2"_s}, {500, u".5"_s}, {1250, u"1.3"_s}, {1249, u"1.2"_s},  {49, u""_s},
        {0, u""_s},         {50, u".1"_s},  {950, u"1"_s},  {1950, u"2"_s},   {99950, u"100"_s}, {1234567, u"1234.6"_s},
        {-1500, u"-1.5"_s}, {-49, u""_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(FormatSecondsHashDotHash(c.ms, u'.'), c.text);
    }
    EXPECT_EQ(FormatSecondsHashDotHash(1500, u','), u"1,5"_s);
}
