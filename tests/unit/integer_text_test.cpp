/*
 * Checks how text is read as a 32-bit integer and how the value is then fitted to a range.
 * TryReadInteger gives no value for text it refuses, and ReadIntegerDef gives the caller's default
 * instead. SpinBoxValue joins reading and clamping, and ClampToRange is also tested alone.
 */
#include "IntegerText.h"

#include <QString>

#include <gtest/gtest.h>

#include <climits>

using namespace Qt::StringLiterals;

TEST(IntegerText, ReadingFollowsTheIntegerRule) {
    struct Case {
        QString text;
        std::optional<int> value;
    };
    // Leading blanks, one sign, then a hex prefix (0x, x or $, in either case) may come before the
    // digits, in that order; nothing may follow them. The sign counts towards the limit:
    // 0x80000000 is one too large, but -0x80000000 is exactly INT_MIN. Hex values do not wrap, so
    // $FFFFFFFF is refused and does not become -1.
    const Case cases[] = {
        {u"0"_s, 0},
        {u"42"_s, 42},
        {u"00012"_s, 12},
        {u" 12"_s, 12},
        {u"   -7"_s, -7},
        {u"+5"_s, 5},
        {u"0x10"_s, 16},
        {u"0X1f"_s, 31},
        {u"x1A"_s, 26},
        {u"X1a"_s, 26},
        {u"$FF"_s, 255},
        {u"$ff"_s, 255},
        {u"-0x10"_s, -16},
        {u"+$10"_s, 16},
        {u"2147483647"_s, INT_MAX},
        {u"-2147483648"_s, INT_MIN},
        {u"0x7FFFFFFF"_s, INT_MAX},
        {u"-0x80000000"_s, INT_MIN},
        {u"2147483648"_s, std::nullopt},
        {u"-2147483649"_s, std::nullopt},
        {u"0x80000000"_s, std::nullopt},
        {u"$FFFFFFFF"_s, std::nullopt},
        {u"99999999999999999999999"_s, std::nullopt},
        {u"12 "_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"   "_s, std::nullopt},
        {u"+"_s, std::nullopt},
        {u"-"_s, std::nullopt},
        {u"0x"_s, std::nullopt},
        {u"$"_s, std::nullopt},
        {u"x"_s, std::nullopt},
        {u"- 5"_s, std::nullopt},
        {u"--5"_s, std::nullopt},
        {u"$-5"_s, std::nullopt},
        {u"0x0x1"_s, std::nullopt},
        {u"0xG"_s, std::nullopt},
        {u"12x"_s, std::nullopt},
        {u"1.5"_s, std::nullopt},
        {u"1e3"_s, std::nullopt},
        {u"FF"_s, std::nullopt},
        {u"\t12"_s, std::nullopt},
        {u"\u00A012"_s, std::nullopt},
        {u"\uFF11\uFF12"_s, std::nullopt}, // full-width digits are no digits here
        {u"1\0"_s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(TryReadInteger(c.text), c.value);
        // No row expects -99, so this default cannot be mistaken for a value that was read.
        EXPECT_EQ(ReadIntegerDef(c.text, -99), c.value.value_or(-99));
    }
}

TEST(IntegerText, SpinBoxValueReadsThenClamps) {
    struct Case {
        QString text;
        int minimum, maximum, value;
    };
    // Text that cannot be read ends at the minimum, as "notanumber" gives 5 for 5 to 9. With 0 to
    // 0 there are no limits and -5 stays, while 3 to 3 is a real range and turns 9 into 3.
    const Case cases[] = {
        {u"0"_s, 1, 4096, 1},       {u"5000"_s, 1, 4096, 4096},    {u"abc"_s, 1, 4096, 1}, {u""_s, 1, 4096, 1},
        {u"0x10"_s, 1, 4096, 16},   {u"50"_s, 0, 10, 10},          {u"-1"_s, 0, 10, 0},    {u"7"_s, 0, 10, 7},
        {u"-5"_s, 0, 0, -5},        {u"3000000"_s, 0, 0, 3000000}, {u"x"_s, 0, 0, 0},      {u"9"_s, 3, 3, 3},
        {u"notanumber"_s, 5, 9, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(SpinBoxValue(c.text, c.minimum, c.maximum), c.value);
    }
}

TEST(IntegerText, ClampToRangeHasNoRangeOnlyWhenBothEndsAreZero) {
    EXPECT_EQ(ClampToRange(INT_MIN, 0, 0), INT_MIN);
    EXPECT_EQ(ClampToRange(INT_MAX, 0, 0), INT_MAX);
    // One end at zero does not lift the limits; the 0 to 10 rows below still clamp.
    EXPECT_EQ(ClampToRange(0, 1, 4096), 1);
    EXPECT_EQ(ClampToRange(4097, 1, 4096), 4096);
    EXPECT_EQ(ClampToRange(-1, 0, 10), 0);
    EXPECT_EQ(ClampToRange(11, 0, 10), 10);
    EXPECT_EQ(ClampToRange(0, 5, 5), 5);
}
