/*
 * Checks how the quota is read from an answer body. The body is not parsed as JSON: SplitItems
 * cuts it at colons and white characters, and ReadQuota takes the number that stands before the
 * first comma of item 1. The first test compares both results for whole bodies, the second pins
 * the splitting rules, and the last runs both on bodies of a megabyte.
 */
#include "QuotaText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Uses the colon and the double quote, the pair that the expected items of the answer bodies are
// based on.
QStringList Split(const QString& text) {
    return SplitItems(text, u':', u'"');
}

} // namespace

TEST(QuotaText, AnswerBodiesGiveTheirItemsAndQuota) {
    struct Case {
        const char* why;
        QString body;
        QStringList firstItems; // items 0 and 1, as far as there are any
        std::optional<int> quota;
    };
    // In the first row item 0 starts with a brace, so its quotes are ordinary characters and stay.
    // Item 1 is 1500,"Owner" and its part before the comma gives 1500. Without a comma, or with no
    // integer before it, the quota is 0; with fewer than two items there is no quota at all.
    const Case cases[] = {
        {"first value unquoted, then a comma",
         u"{\"Credits\":1500,\"Owner\":\"x\"}"_s,
         {u"{\"Credits\""_s, u"1500,\"Owner\""_s},
         1500},
        {"a negative value", u"{\"Credits\":-20,\"Owner\":\"x\"}"_s, {u"{\"Credits\""_s, u"-20,\"Owner\""_s}, -20},
        {"the value in quotation marks",
         u"{\"Credits\":\"1500\",\"Owner\":\"x\"}"_s,
         {u"{\"Credits\""_s, u"1500"_s},
         0},
        {"blanks after the brace and the colons",
         u"{ \"Credits\": 1500, \"Owner\": \"x\"}"_s,
         {u"{"_s, u"Credits"_s},
         0},
        {"a single member, no comma", u"{\"Credits\":1500}"_s, {u"{\"Credits\""_s, u"1500}"_s}, 0},
        {"not an integer", u"{\"Credits\":12x,\"Owner\":\"x\"}"_s, {u"{\"Credits\""_s, u"12x,\"Owner\""_s}, 0},
        {"the bare number", u"1500"_s, {u"1500"_s}, std::nullopt},
        {"an empty body", QString(), {}, std::nullopt},
        {"hex by the integer rule", u"{\"Credits\":0x10,\"Owner\":1}"_s, {u"{\"Credits\""_s, u"0x10,\"Owner\""_s}, 16},
        {"a comma inside the quoted value", u"{\"Credits\":\"12,3\"}"_s, {u"{\"Credits\""_s, u"12,3"_s}, 12},
        {"item 1 begins with a comma", u"a:,5"_s, {u"a"_s, u",5"_s}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Some bodies give fewer than two items, and mid() then returns just those.
        EXPECT_EQ(Split(c.body).mid(0, 2), c.firstItems);
        EXPECT_EQ(ReadQuota(c.body), c.quota);
    }
}

TEST(QuotaText, SplitItemsRules) {
    struct Case {
        const char* why;
        QString text;
        QStringList items;
    };
    // Quotes count only at the start of an item, where they are removed and a doubled quote inside
    // stands for one. White characters end an unquoted item and are skipped around a delimiter. A
    // final delimiter adds an empty item only when nothing follows it, so "a:" gives two items and
    // "a: " gives one.
    const Case cases[] = {
        {"the whole first row",
         u"{\"Credits\":1500,\"Owner\":\"x\"}"_s,
         {u"{\"Credits\""_s, u"1500,\"Owner\""_s, u"x"_s, u"}"_s}},
        {"doubled quotes inside a quoted item", u"\"a\"\"b\":\"\"\"\""_s, {u"a\"b"_s, u"\""_s}},
        {"an empty quoted item", u"\"\":x"_s, {QString(), u"x"_s}},
        {"an unclosed quote runs to the end", u"x:\"ab\"\"c d:e"_s, {u"x"_s, u"ab\"c d:e"_s}},
        {"a lone quote", u"\""_s, {QString()}},
        {"the delimiter as the last character adds an empty item", u"a:"_s, {u"a"_s, QString()}},
        {"a delimiter followed by white adds nothing", u"a: "_s, {u"a"_s}},
        {"a lone delimiter", u":"_s, {QString(), QString()}},
        {"delimiters in a row", u"a::b"_s, {u"a"_s, QString(), u"b"_s}},
        {"white characters U+0001..U+0020 around items", u"\u0001a\u001F:\u0020b\t\r\n"_s, {u"a"_s, u"b"_s}},
        {"white separates items", u"a b\tc"_s, {u"a"_s, u"b"_s, u"c"_s}},
        {"white around the delimiter", u"a  :  b"_s, {u"a"_s, u"b"_s}},
        {"U+0000 and U+0021 are not white", u"a\u0000b!:c"_s, {u"a\u0000b!"_s, u"c"_s}},
        {"text right after a closing quote starts an item", u"\"a\"b:c"_s, {u"a"_s, u"b"_s, u"c"_s}},
        {"only white", u" \t "_s, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Split(c.text), c.items);
    }
    // With other characters passed in, the semicolon is plain text and stays inside its item.
    EXPECT_EQ(SplitItems(u"a,b;c", u',', u'\''), (QStringList{u"a"_s, u"b;c"_s}));
}

TEST(QuotaText, MegabyteBodies) {
    const QString padded = u"{\"Credits\":1500,\"Pad\":\""_s + QString(1 << 20, u'x') + u"\"}"_s;
    EXPECT_EQ(ReadQuota(padded), 1500);

    const QString colons(1 << 20, u':');
    // Each colon ends an item and the last one adds an empty item, so n colons give n + 1 items.
    EXPECT_EQ(Split(colons).size(), colons.size() + 1);
    // There is an item 1, but it is empty, so the answer is 0 and not a missing quota.
    EXPECT_EQ(ReadQuota(colons), 0);

    const QString unclosed = u"a:\""_s + QString(1 << 20, u'"');
    const QStringList items = Split(unclosed);
    ASSERT_EQ(items.size(), 2);
    // After the opening quote the 2^20 quotes pair up into 2^19 doubled ones. None is left over to
    // close the item, so it runs to the end.
    EXPECT_EQ(items[1], QString(1 << 19, u'"'));
}
