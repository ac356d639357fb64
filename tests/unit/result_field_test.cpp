/*
 * Checks that CsvSafeField turns text from the service into one field that can neither break out
 * of its line or column nor start a formula in a spreadsheet. A single table pairs raw texts with
 * the exact field expected.
 */
#include "QtPrinters.h"
#include "ResultField.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Text from the service becomes exactly one field of a result line.
TEST(CsvSafeField, ServiceTextBecomesOneHarmlessField) {
    struct Case {
        const char* why;
        QString text;
        QString field;
    };
    // Control characters become blanks one for one, so CR LF leaves two. The formula check looks
    // past leading blanks and puts an apostrophe at the very front; quoting comes last, so the
    // apostrophe ends up inside the quotes. The raw strings need the delimiter j because )" occurs
    // within the expected text.
    const Case cases[] = {
        {"an ordinary status code stays as it is", u"250"_s, u"250"_s},
        {"an empty text", QString(), QString()},
        {"text without comma or quote is not quoted", u"Error 111: Connection refused"_s,
         u"Error 111: Connection refused"_s},
        {"CR and LF become blanks", u"250\r\nmallory"_s, u"250  mallory"_s},
        {"NUL, the rest of C0 and DEL become blanks", u"a\u0000b\u0001c\u001bd\u001fe\u007ff"_s, u"a b c d e f"_s},
        {"characters above DEL stay", u"caf\u00e9 \u0085 \u20ac"_s, u"caf\u00e9 \u0085 \u20ac"_s},
        {"a comma makes a quoted field", u"250,evil@example.com"_s, uR"j("250,evil@example.com")j"_s},
        {"inner quotes are doubled", uR"j(5"5)j"_s, uR"j("5""5")j"_s},
        {"the forged row of a hostile answer", u"250\r\nmallory,=cmd|' /C calc'!A0,evil@example.com,250"_s,
         uR"j("250  mallory,=cmd|' /C calc'!A0,evil@example.com,250")j"_s},
        {"= starts a formula", u"=1+2"_s, u"'=1+2"_s},
        {"+ starts a formula", u"+1"_s, u"'+1"_s},
        {"- starts a formula", u"-1"_s, u"'-1"_s},
        {"@ starts a formula", u"@SUM(A1)"_s, u"'@SUM(A1)"_s},
        {"the mark goes inside the quotes", u"=SUM(1,2)"_s, uR"j("'=SUM(1,2)")j"_s},
        {"blanks and controls before a formula", u" \t=1"_s, u"'  =1"_s},
        {"a formula character later on is harmless", u"250 =x"_s, u"250 =x"_s},
        {"a lone quote", u"\""_s, uR"j("""")j"_s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CsvSafeField(c.text), c.field);
    }
}
