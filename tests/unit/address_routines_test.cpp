/*
 * Checks how a line of text becomes an address candidate and a verdict. A line goes through
 * CleanAddressLine, which lowers capitals and blanks out separators, then ExtractAddress, which
 * picks the token around the first @, then CheckEmailSyntax, which judges that token. The table
 * drives the three together. The other tests take on position keeping, leftovers from an earlier
 * line, very long input, the exact set of allowed characters and empty input.
 */
#include "AddressRoutines.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One row of the table: candidate is the text expected after cleaning and extraction, and
// wellFormed is the verdict on that candidate, not on the raw line. An empty candidate means that
// the line holds no @.
struct AddressCase {
    QString line;
    QString candidate;
    bool wellFormed;
    const char* why;
};

// Cleans, extracts and checks one line, as the launcher does.
QString CandidateOf(const QString& line) {
    return ExtractAddress(CleanAddressLine(line));
}

} // namespace

TEST(AddressRoutines, LinesGiveTheirCandidateAndVerdict) {
    // The domain needs at least 5 characters and at least two after its first dot. So "yy.zz"
    // passes, "bc.d" has only 4 characters, and "bcde.f" is long enough but has one character
    // after the dot. "b.c.d" passes because "c.d" follows its first dot.
    const AddressCase cases[] = {
        {u"user@example.com"_s, u"user@example.com"_s, true, "a plain address"},
        {u"'Desk, Front',user@example.com,2019"_s, u"user@example.com"_s, true,
         "quotation marks and commas became blanks"},
        {u"Front Desk <user@example.com>"_s, u"user@example.com"_s, true, "angle brackets became blanks"},
        {u"mailto:user@example.com"_s, u"user@example.com"_s, true, "the colon became a blank"},
        {u"#1;user@example.com"_s, u"user@example.com"_s, true, "hash and semicolon became blanks"},
        {u"first@example.com; second@example.com"_s, u"first@example.com"_s, true, "the second address is ignored"},
        {u"User@Example.COM"_s, u"user@example.com"_s, true, "capital letters became small"},
        {u"a@b.c.d"_s, u"a@b.c.d"_s, true, "only the first dot of the domain is tested"},
        {u"user@example.com."_s, u"user@example.com."_s, true, "a final dot is allowed"},
        {u"first.last-name_1@mail-1.example.org"_s, u"first.last-name_1@mail-1.example.org"_s, true,
         "dots, hyphens, underscores and digits are allowed"},
        {u"name,email,phone"_s, QString(), false, "the line has no @"},
        {QString(), QString(), false, "an empty line"},
        {u"user..name@example.com"_s, u"user..name@example.com"_s, false, "two dots in a row"},
        {u"a@cde..fg"_s, u"a@cde..fg"_s, false, "two dots in a row in the domain"},
        {u"@bcd.ef"_s, u"@bcd.ef"_s, false, "empty local part"},
        {u"a@"_s, u"a@"_s, false, "empty domain"},
        {u"a@bc.d"_s, u"a@bc.d"_s, false, "domain shorter than 5 characters"},
        {u"a@b.cd"_s, u"a@b.cd"_s, false, "domain shorter than 5 characters (4)"},
        {u"a@bcdef"_s, u"a@bcdef"_s, false, "no dot in the domain"},
        {u"a@bcde.f"_s, u"a@bcde.f"_s, false, "fewer than two characters after the domain's first dot"},
        {u"a@bcd.e"_s, u"a@bcd.e"_s, false, "fewer than two characters after the domain's first dot (5 chars)"},
        {u"user+tag@example.com"_s, u"user+tag@example.com"_s, false, "+ is not allowed"},
        {u"a@user@example.com"_s, u"a@user@example.com"_s, false, "the domain holds a second @"},
        {u"@home user@example.com"_s, u"@home"_s, false, "the first @ decides, the later address is lost"},
        {u"x@y user@example.com"_s, u"x@y"_s, false, "the first @ decides"},
        {u"a @ bcd.ef"_s, u"@"_s, false, "blanks on both sides of the @"},
        {u"a\tuser@example.com"_s, u"a\tuser@example.com"_s, false, "a tab separates nothing and is not allowed"},
        {u"\u00C4@bcd.ef"_s, u"\u00C4@bcd.ef"_s, false, "A with diaeresis keeps its case and is not allowed"},
        // Beyond the usual lines.
        {u"@"_s, u"@"_s, false, "a lone @"},
        {u"\U0001F600user@example.com"_s, u"\U0001F600user@example.com"_s, false,
         "a character outside the BMP is kept whole and not allowed"},
        {u"user@\U0001F600example.com"_s, u"user@\U0001F600example.com"_s, false, "non-BMP character in the domain"},
        {u"user\0@example.com"_s, u"user\0@example.com"_s, false, "an embedded NUL is no blank and not allowed"},
        {u"\0 user@example.com \0"_s, u"user@example.com"_s, true, "NULs around the token are other tokens"},
        {u"x@yy.zz"_s, u"x@yy.zz"_s, true, "the shortest well-formed domain"},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.why);
        const QString candidate = CandidateOf(c.line);
        EXPECT_EQ(candidate, c.candidate);
        // The verdict is taken on the candidate just extracted, so a wrong extraction can fail
        // both expectations of a row.
        EXPECT_EQ(CheckEmailSyntax(candidate), c.wellFormed);
    }
}

TEST(AddressRoutines, CleaningKeepsEveryPosition) {
    // Each separator is replaced by one blank and none is removed: "<" next to the existing blank
    // leaves two in a row, and ">" leaves one at the end, so the length stays the same.
    EXPECT_EQ(CleanAddressLine(u"Front Desk <user@example.com>"_s), u"front desk  user@example.com "_s);
    // The ten separators become blanks; tabs and other punctuation stay.
    EXPECT_EQ(CleanAddressLine(u"#;:,()'\"<>"_s), QString(10, u' '));
    // A no-break space is not turned into an ordinary blank either.
    EXPECT_EQ(CleanAddressLine(u"\t[]/|=!\u00A0"_s), u"\t[]/|=!\u00A0"_s);
    // Only A to Z are lowered; capitals outside ASCII keep their case.
    EXPECT_EQ(CleanAddressLine(u"AZaz@\u00C9\u00C4\U0001F600"_s), u"azaz@\u00C9\u00C4\U0001F600"_s);
}

TEST(AddressRoutines, ALineWithoutAtDoesNotRepeatThePreviousAddress) {
    // The first line must give a good address, or the next check could not show that nothing of it
    // is carried over.
    ASSERT_TRUE(CheckEmailSyntax(CandidateOf(u"user@example.com"_s)));
    EXPECT_EQ(CandidateOf(u"no address here"_s), QString());
}

TEST(AddressRoutines, VeryLongLines) {
    const QString longLocal(100'000, u'a');
    const QString line = longLocal + u"@example.com"_s;
    // With no separator and no capital in it, the whole line is the candidate, and the local part
    // has no length limit.
    EXPECT_EQ(CandidateOf(line), line);
    EXPECT_TRUE(CheckEmailSyntax(line));

    // The token sits between 100,000 blanks and 100,000 commas that cleaning turns into blanks, so
    // the search has to cross long runs on both sides.
    const QString padded = QString(100'000, u' ') + u"Name <x@example.com>"_s + QString(100'000, u',');
    EXPECT_EQ(CandidateOf(padded), u"x@example.com"_s);

    const QString noAt(100'000, u'x');
    EXPECT_EQ(CandidateOf(noAt), QString());
    EXPECT_EQ(CleanAddressLine(noAt).size(), noAt.size());
}

TEST(AddressRoutines, AllowedSetHasExactly65Characters) {
    QString allowed;
    // The counter is an int because a 16-bit one would wrap from 0xFFFF to 0 and the loop would
    // never end. Surrogates are tried too, each as a single code unit.
    for (int code = 0; code <= 0xFFFF; ++code) {
        const QChar c{char16_t(code)};
        if (HasOnlyAllowedChars(QStringView(&c, 1)))
            allowed += c;
    }
    // The loop collects in code order, so the expected text must be sorted the same way: 2 + 10 +
    // 26 + 1 + 26 = 65 characters.
    EXPECT_EQ(allowed, u"-.0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz"_s);
    // An empty text has no forbidden character and passes here, so CheckEmailSyntax has to refuse
    // empty input by a rule of its own.
    EXPECT_TRUE(HasOnlyAllowedChars(QStringView()));
    EXPECT_FALSE(HasOnlyAllowedChars(u"abc@def"));
}

TEST(AddressRoutines, EmptyCandidateIsNeverWellFormed) {
    // A null view and an empty view that is not null must both be refused.
    EXPECT_FALSE(CheckEmailSyntax(QStringView()));
    EXPECT_FALSE(CheckEmailSyntax(u""));
}
