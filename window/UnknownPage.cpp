#include "UnknownPage.h"

#include "TextRules.h"

#include <QHash>
#include <algorithm>

namespace {

bool holdsAt(const QStringList& page, const QList<bool>& taken, qsizetype at, const QStringList& lines) {
    if (at + lines.size() > page.size())
        return false;
    for (qsizetype j = 0; j < lines.size(); ++j)
        if (taken.at(at + j) || page.at(at + j) != lines.at(j))
            return false;
    return true;
}

} // namespace

QList<RunHost::NextPassLine> LinesTheUnknownPageHolds(const QList<ShownUnknownLine>& shown, const QStringList& page) {
    // Where each text stands on the page. A recorded line takes the first place still free that
    // holds its page lines, so lines that read alike are matched one to one, each in linear time.
    struct Places {
        QList<qsizetype> at;
        qsizetype firstFree = 0;
    };
    QHash<QString, Places> places;
    for (qsizetype i = 0; i < page.size(); ++i)
        places[page.at(i)].at.append(i);
    QList<bool> taken(page.size(), false);
    QList<std::pair<qsizetype, RunHost::NextPassLine>> held;
    for (const ShownUnknownLine& line : shown) {
        if (line.pageLines.isEmpty())
            continue;
        const auto found = places.find(line.pageLines.first());
        if (found == places.end())
            continue; // removed, or changed by the user
        Places& candidates = *found;
        while (candidates.firstFree < candidates.at.size() && taken.at(candidates.at.at(candidates.firstFree)))
            ++candidates.firstFree;
        for (qsizetype k = candidates.firstFree; k < candidates.at.size(); ++k) {
            const qsizetype at = candidates.at.at(k);
            if (!holdsAt(page, taken, at, line.pageLines))
                continue;
            std::fill_n(taken.begin() + at, line.pageLines.size(), true);
            held.append({at, RunHost::NextPassLine{line.listIndex, {}}});
            break;
        }
    }
    for (qsizetype i = 0; i < page.size(); ++i)
        if (!taken.at(i) && !TrimControl(page.at(i)).isEmpty())
            held.append({i, RunHost::NextPassLine{-1, page.at(i)}});
    std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<RunHost::NextPassLine> next;
    next.reserve(held.size());
    for (auto& [at, line] : held)
        next.append(std::move(line));
    return next;
}
