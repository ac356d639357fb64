// Properties of cleaning, extraction and the syntax check for any line.
#include "AddressRoutines.h"
#include "FuzzText.h"

#include <cstdlib>

namespace {

void Require(bool condition) {
    // Unlike assert, this also stops the run in builds with NDEBUG, and libFuzzer reports the
    // abort as a crash.
    if (!condition)
        std::abort();
}

bool IsSeparator(QChar c) {
    return QStringView(u"#;:,()'\"<>").contains(c);
}

// What a well-formed candidate must look like, checked independently of CheckEmailSyntax's order.
void RequireWellFormedShape(QStringView candidate) {
    const qsizetype at = candidate.indexOf(u'@');
    // Rules out both a missing @ (-1) and an empty local part (0), so slicing from at + 1 stays in
    // range.
    Require(at > 0);
    const QStringView domain = candidate.sliced(at + 1);
    Require(domain.size() >= 5);
    const qsizetype dot = domain.indexOf(u'.');
    // Counted from the first dot: b.com gives 5 - 1 - 1 = 3.
    Require(dot >= 0 && domain.size() - dot - 1 >= 2);
    Require(!candidate.contains(u".."));
    Require(HasOnlyAllowedChars(candidate.first(at)) && HasOnlyAllowedChars(domain));
    for (const QChar c : candidate) {
        Require(c == u'@' || c == u'.' || c == u'-' || c == u'_' || (c >= u'0' && c <= u'9') ||
                (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString line = FuzzText(data, size);

    const QString cleaned = CleanAddressLine(line);
    Require(cleaned.size() == line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Only ASCII capitals are lowered, A (65) to a (97); a letter such as É must come through
        // unchanged.
        const QChar expected = IsSeparator(c) ? QChar(u' ') : (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c;
        Require(cleaned[i] == expected);
    }

    const QString candidate = ExtractAddress(cleaned);
    Require(!candidate.contains(u' '));
    // Even a lone @ must yield a candidate, so an empty one means exactly that the line had no @.
    Require(candidate.isEmpty() == !cleaned.contains(u'@'));
    Require(candidate.isEmpty() || cleaned.contains(candidate));
    if (CheckEmailSyntax(candidate))
        RequireWellFormedShape(candidate);
    // The raw line can still hold separators and capitals, which the cleaned candidate cannot.
    if (CheckEmailSyntax(line))
        RequireWellFormedShape(line);
    Require(!CheckEmailSyntax(QString()));
    return 0;
}
