#include "QtPrinters.h"
#include "TextRules.h"
#include "WorkerTexts.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Only the 26 ASCII letters change. The characters @, [ and the backquote stand directly beside
// the letter ranges and show a limit that is off by one. The accented capitals have lower-case
// forms but stay as they are.
TEST(TextRules, LowerAZChangesOnlyAToZ) {
    EXPECT_EQ(LowerAZ(u"ABC xyz Z[@`\u00C4\u00C9\u0130\U0001F600"_s), u"abc xyz z[@`\u00C4\u00C9\u0130\U0001F600"_s);
    EXPECT_EQ(LowerAZ(QString()), QString());
}

TEST(TextRules, TrimControlRemovesCharactersUpToBlank) {
    // Only the ends are trimmed, so the blank between a and b stays. The text ends in a NUL, which
    // is removed like a blank.
    EXPECT_EQ(TrimControl(u"\t\r\n a b \u0001\u0000"_s), u"a b"_s);
    EXPECT_EQ(TrimControl(u" \u0001 "_s), QString());
    EXPECT_EQ(TrimControl(u"\u00A0a\u00A0"_s), u"\u00A0a\u00A0"_s); // a no-break space is not trimmed
    // The exclamation mark is U+0021, the first character above the blank, and must stay.
    EXPECT_EQ(TrimControl(u"!x!"_s), u"!x!"_s);
}

TEST(TextRules, ResultHeaderNeedsEmailBetweenCommas) {
    struct Case {
        QString firstLine;
        QString header;
    };
    // The line is trimmed and lowered, then ,email, becomes ,Email,StatusCode, and a line without
    // that text gives an empty header. In a,email,email,b the first match uses up the comma
    // between the two, so the second email has none before it and stays.
    const Case cases[] = {
        {u"Name,Email,Company"_s, u"name,Email,StatusCode,company"_s},
        {u"NAME,EMAIL,PHONE"_s, u"name,Email,StatusCode,phone"_s},
        {u"  Name,eMail,Company\r"_s, u"name,Email,StatusCode,company"_s},
        {u"a,email,b,email,c"_s, u"a,Email,StatusCode,b,Email,StatusCode,c"_s},
        // Occurrences are replaced left to right without overlap.
        {u"a,email,email,b"_s, u"a,Email,StatusCode,email,b"_s},
        {u"Email,Name"_s, QString()},
        {u"Name,Email"_s, QString()},
        {u"Name,E-mail,Phone"_s, QString()},
        {u"Name, Email ,Phone"_s, QString()},
        {u"Name,\u00C9mail,Phone"_s, QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.firstLine.toStdString());
        EXPECT_EQ(ResultHeader(c.firstLine), c.header);
    }
}

TEST(TextRules, WorkerTextsFromTheAnswer) {
    // In lower case, so that it is found in the lowered input line.
    const QString address = u"user@example.com"_s;
    struct Case {
        const char* why;
        QString json;
        QString originalInfo;
        // The address, a comma and the field made from the answer.
        QString eInfo;
        // The same text without blanks at its end: an answer of Error and a blank loses the blank
        // here.
        QString eInfoAnsi;
        // The trimmed and lowered input line, with the address and the field in place of each
        // occurrence of the address, ended by CR LF.
        QString line;
        // Follows from the exact text "Status":"Valid" or "Status":"Invalid" in the answer and not
        // from the status code: a 250 without it gives Unknown.
        Verdict verdict;
    };
    constexpr Verdict valid = Verdict::Valid, invalid = Verdict::Invalid, unknown = Verdict::Unknown;
    // Longer than the 100 characters kept after the status code marker. Of those, 250","Reason":"
    // takes 15, which leaves the 85 x in the expected texts.
    const QString longReason(200, u'x');
    // The field is what follows "StatusCode":" up to 100 characters, without a closing "}; if that
    // marker is missing, it is the whole answer. It is then blanked, marked and quoted as in
    // CsvSafeField, so 550" } gets quotes around it and its own quote doubled. Valid counts before
    // Invalid, and everything else is Unknown. The raw strings need the delimiter j because some
    // texts, such as "'@SUM(1,2)", contain a bracket followed by a quote.
    const Case cases[] = {
        {"valid answer ending with the status code", uR"j({"Status":"Valid","StatusCode":"250"})j"_s,
         u"John,User@Example.com,Sales"_s, u"user@example.com,250"_s, u"user@example.com,250"_s,
         u"john,user@example.com,250,sales\r\n"_s, valid},
        {"status code not the last member: up to 100 characters, only \"} removed, one quoted field",
         uR"j({"StatusCode":"250","Reason":")j"_s + longReason + u"\"}"_s, address,
         uR"j(user@example.com,"250"",""Reason"":"")j"_s + QString(85, u'x') + u"\""_s,
         uR"j(user@example.com,"250"",""Reason"":"")j"_s + QString(85, u'x') + u"\""_s,
         uR"j(user@example.com,"250"",""Reason"":"")j"_s + QString(85, u'x') + u"\"\r\n"_s, unknown},
        {"members after the code keep their quotes and colons, inside one field",
         uR"j({"StatusCode":"250","Status":"Valid"})j"_s, address,
         uR"j(user@example.com,"250"",""Status"":""Valid")j"_s, uR"j(user@example.com,"250"",""Status"":""Valid")j"_s,
         u"user@example.com,\"250\"\",\"\"Status\"\":\"\"Valid\"\r\n"_s, valid},
        {"a blank before the closing brace", uR"j({"Status":"Invalid","StatusCode":"550" })j"_s, address,
         uR"j(user@example.com,"550"" }")j"_s, uR"j(user@example.com,"550"" }")j"_s,
         u"user@example.com,\"550\"\" }\"\r\n"_s, invalid},
        {"Valid wins over Invalid", uR"j({"Status":"Invalid","Status":"Valid"})j"_s, address,
         uR"j(user@example.com,"{""Status"":""Invalid"",""Status"":""Valid""}")j"_s,
         uR"j(user@example.com,"{""Status"":""Invalid"",""Status"":""Valid""}")j"_s,
         uR"j(user@example.com,"{""Status"":""Invalid"",""Status"":""Valid""}")j"_s + u"\r\n"_s, valid},
        {"Invalid wins over Unknown", uR"j({"Status":"Unknown","Status":"Invalid"})j"_s, address,
         uR"j(user@example.com,"{""Status"":""Unknown"",""Status"":""Invalid""}")j"_s,
         uR"j(user@example.com,"{""Status"":""Unknown"",""Status"":""Invalid""}")j"_s,
         uR"j(user@example.com,"{""Status"":""Unknown"",""Status"":""Invalid""}")j"_s + u"\r\n"_s, invalid},
        {"an explicit Unknown", uR"j({"Status":"Unknown"})j"_s, address,
         uR"j(user@example.com,"{""Status"":""Unknown""}")j"_s, uR"j(user@example.com,"{""Status"":""Unknown""}")j"_s,
         uR"j(user@example.com,"{""Status"":""Unknown""}")j"_s + u"\r\n"_s, unknown},
        {"markers in other letter case are not recognised", uR"j({"status":"valid","statuscode":"250"})j"_s, address,
         uR"j(user@example.com,"{""status"":""valid"",""statuscode"":""250""}")j"_s,
         uR"j(user@example.com,"{""status"":""valid"",""statuscode"":""250""}")j"_s,
         uR"j(user@example.com,"{""status"":""valid"",""statuscode"":""250""}")j"_s + u"\r\n"_s, unknown},
        {"a blank after the colon is not recognised", uR"j({"Status": "Valid","StatusCode": "250"})j"_s, address,
         uR"j(user@example.com,"{""Status"": ""Valid"",""StatusCode"": ""250""}")j"_s,
         uR"j(user@example.com,"{""Status"": ""Valid"",""StatusCode"": ""250""}")j"_s,
         uR"j(user@example.com,"{""Status"": ""Valid"",""StatusCode"": ""250""}")j"_s + u"\r\n"_s, unknown},
        {"an error text", u"Error 111: Connection refused"_s, address,
         u"user@example.com,Error 111: Connection refused"_s, u"user@example.com,Error 111: Connection refused"_s,
         u"user@example.com,Error 111: Connection refused\r\n"_s, unknown},
        {"a socket error with a trailing blank", u"Error "_s, address, u"user@example.com,Error "_s,
         u"user@example.com,Error"_s, u"user@example.com,Error\r\n"_s, unknown},
        {"no attempt made: empty answer", QString(), address, u"user@example.com,"_s, u"user@example.com,"_s,
         u"user@example.com,\r\n"_s, unknown},
        {"capitals in the input line", uR"j({"Status":"Valid","StatusCode":"250"})j"_s, u"  USER@EXAMPLE.COM \t"_s,
         u"user@example.com,250"_s, u"user@example.com,250"_s, u"user@example.com,250\r\n"_s, valid},
        {"the address twice in the line", uR"j({"Status":"Valid","StatusCode":"250"})j"_s,
         u"user@example.com;User@example.com"_s, u"user@example.com,250"_s, u"user@example.com,250"_s,
         u"user@example.com,250;user@example.com,250\r\n"_s, valid},
        {"a status code that forges a row: the line break becomes blanks and the rest stays one field",
         u"{\"Status\":\"Valid\",\"StatusCode\":\"250\r\nmallory,=cmd|' /C calc'!A0,evil@example.com,250\"}"_s,
         u"Ada,user@example.com,Sales"_s,
         uR"j(user@example.com,"250  mallory,=cmd|' /C calc'!A0,evil@example.com,250")j"_s,
         uR"j(user@example.com,"250  mallory,=cmd|' /C calc'!A0,evil@example.com,250")j"_s,
         uR"j(ada,user@example.com,"250  mallory,=cmd|' /C calc'!A0,evil@example.com,250",sales)j"_s + u"\r\n"_s,
         valid},
        {"a status code that starts a formula", uR"j({"Status":"Invalid","StatusCode":"=HYPERLINK(1)"})j"_s, address,
         u"user@example.com,'=HYPERLINK(1)"_s, u"user@example.com,'=HYPERLINK(1)"_s,
         u"user@example.com,'=HYPERLINK(1)\r\n"_s, invalid},
        {"a formula with a comma: the mark goes inside the quotes", uR"j({"StatusCode":"@SUM(1,2)"})j"_s, address,
         uR"j(user@example.com,"'@SUM(1,2)")j"_s, uR"j(user@example.com,"'@SUM(1,2)")j"_s,
         uR"j(user@example.com,"'@SUM(1,2)")j"_s + u"\r\n"_s, unknown},
        {"a tab before a formula", u"{\"StatusCode\":\"\t-2+3\"}"_s, address, u"user@example.com,' -2+3"_s,
         u"user@example.com,' -2+3"_s, u"user@example.com,' -2+3\r\n"_s, unknown},
        {"NUL, ESC and DEL become blanks", u"{\"StatusCode\":\"25\u00000\u001b1\u007f\"}"_s, address,
         u"user@example.com,25 0 1 "_s, u"user@example.com,25 0 1"_s, u"user@example.com,25 0 1\r\n"_s, unknown},
        {"an error text with a comma", u"Error Bad Gateway, try later"_s, address,
         uR"j(user@example.com,"Error Bad Gateway, try later")j"_s,
         uR"j(user@example.com,"Error Bad Gateway, try later")j"_s,
         uR"j(user@example.com,"Error Bad Gateway, try later")j"_s + u"\r\n"_s, unknown},
        {"the user's own quotes and commas stay as they are", uR"j({"Status":"Valid","StatusCode":"250"})j"_s,
         uR"j("Lovelace, Ada",=user@example.com)j"_s, u"user@example.com,250"_s, u"user@example.com,250"_s,
         uR"j("lovelace, ada",=user@example.com,250)j"_s + u"\r\n"_s, valid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const WorkerTexts texts = DeriveWorkerTexts(c.json, address, c.originalInfo);
        EXPECT_EQ(texts.eInfo, c.eInfo);
        EXPECT_EQ(texts.eInfoAnsi, c.eInfoAnsi);
        // The input is lowered before the field goes in, so the field keeps its capitals, as in
        // Error 111: Connection refused, while John becomes john. Commas, quotes and formula
        // characters typed by the user aren't changed; only the text from the service is.
        EXPECT_EQ(texts.writeStringToFile, c.line);
        EXPECT_EQ(texts.verdict, c.verdict);
    }
}

TEST(TextRules, WorkerTextsWithoutAnAddressLeaveTheLineAlone) {
    // Replacing an empty text would put the code between every two characters.
    const WorkerTexts texts = DeriveWorkerTexts(u"Error "_s, QString(), u"Some,Line"_s);
    // The line is still lowered and ended with CR LF, but gets neither a comma nor the error text.
    EXPECT_EQ(texts.writeStringToFile, u"some,line\r\n"_s);
    // The address part is empty, so the text begins with the comma.
    EXPECT_EQ(texts.eInfo, u",Error "_s);
}
