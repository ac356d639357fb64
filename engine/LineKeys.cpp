#include "LineKeys.h"

#include "LineIdentity.h"

#include <algorithm>
#include <climits>

LineKeys::LineKeys(const QStringList& lines) {
    identities_.reserve(lines.size());
    for (const QString& line : lines)
        identities_.append(LineIdentity(line));
    // Sorted by identity, equal lines stay in list order: their rank is their occurrence. No hash
    // of a million lines is needed.
    sorted_.reserve(lines.size());
    for (qsizetype i = 0; i < identities_.size(); ++i)
        sorted_.push_back({identities_.at(i), 0, int(i)});
    std::sort(sorted_.begin(), sorted_.end(), [](const Entry& a, const Entry& b) {
        return a.identity != b.identity ? a.identity < b.identity : a.line < b.line;
    });
    occurrences_.resize(identities_.size());
    for (qsizetype i = 0; i < sorted_.size(); ++i) {
        if (i > 0 && sorted_[i].identity == sorted_[i - 1].identity)
            sorted_[i].occurrence = sorted_[i - 1].occurrence + 1;
        occurrences_[sorted_.at(i).line] = sorted_.at(i).occurrence;
    }
}

qsizetype LineKeys::find(quint64 identity, int occurrence) const {
    const auto key = std::pair(identity, occurrence);
    const auto at = std::lower_bound(sorted_.cbegin(), sorted_.cend(), key,
                                     [](const Entry& e, const auto& k) { return e.key() < k; });
    return at != sorted_.cend() && at->key() == key ? at->line : -1;
}

QList<int> LineKeys::equalLines(quint64 identity) const {
    QList<int> lines;
    for (auto at = std::lower_bound(sorted_.cbegin(), sorted_.cend(), std::pair(identity, 0),
                                    [](const Entry&e, const auto&k) { return e.key() < k; });
         at != sorted_.cend() && at->identity == identity; ++at)
        lines.append(at->line);
    return lines;
}

void LineKeys::append(const QString& line) {
    const quint64 identity = LineIdentity(line);
    const auto end = std::upper_bound(sorted_.begin(), sorted_.end(), std::pair(identity, INT_MAX),
                                      [](const auto& k, const Entry& e) { return k < e.key(); });
    const int occurrence = end != sorted_.begin() && (end - 1)->identity == identity ? (end - 1)->occurrence + 1 : 0;
    sorted_.insert(end, {identity, occurrence, int(identities_.size())});
    identities_.append(identity);
    occurrences_.append(occurrence);
}
