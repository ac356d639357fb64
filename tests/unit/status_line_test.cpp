#include "QtPrinters.h"
#include "StatusLine.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(StatusLine, OnlyLinesLongerThanTheLimitAreShortenedWithAMark) {
    const QString atLimit(StatusLineLimit, u'a');
    EXPECT_EQ(ShortenForStatusLog(QString()), QString());
    EXPECT_EQ(ShortenForStatusLog(u"MSG: 1.2s {\"Status\":\"Valid\"}."_s), u"MSG: 1.2s {\"Status\":\"Valid\"}."_s);
    EXPECT_EQ(ShortenForStatusLog(atLimit), atLimit);
    EXPECT_EQ(ShortenForStatusLog(atLimit + u'b'), atLimit + u"\u2026 [1 more character]"_s);
    EXPECT_EQ(ShortenForStatusLog(atLimit + QString(1'000'000, u'b')), atLimit + u"\u2026 [1000000 more characters]"_s);
}

TEST(StatusLine, ACharacterOfTwoCodeUnitsIsNeverCutInHalf) {
    const QString before(StatusLineLimit - 1, u'a');
    // Both halves have to go: 2 units for the emoji and 4 for tail make the 6 in the mark.
    const QString line = before + u"\U0001F600tail"_s; // the emoji's first half is the last kept unit
    EXPECT_EQ(ShortenForStatusLog(line), before + u"\u2026 [6 more characters]"_s);
}
