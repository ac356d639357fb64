#include "Continuation.h"

#include "LineIdentity.h"
#include "RunRecordFile.h"

Continuation::Continuation(const QString& folder, const QStringList& lines, const QString& listDigest)
    : record_(folder, lines) {
    QString noRecord;
    const std::optional<RunRecordFile::Contents> earlier = RunRecordFile::read(folder, &noRecord);
    if (earlier && earlier->listDigest == listDigest)
        passesUsed_ = earlier->passesUsed;
}

int Continuation::passesAsked(const QString& line) const {
    return passesUsed_ ? passesUsed_->value(LineIdentity(line)) : record_.passesAsked(line);
}

bool Continuation::leaveOut(int pass, int listIndex, const QString& line, int passBudget) const {
    // The first pass leaves out what is answered, or asked in every pass already.
    if (pass == 1)
        return record_.done().value(listIndex) || passesAsked(line) >= passBudget;
    return passesAsked(line) + pass > passBudget;
}
