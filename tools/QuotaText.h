#pragma once

#include <QChar>
#include <QStringList>
#include <QStringView>

#include <optional>

// Splits text into items at the delimiter, with quoted items, skipping white characters
// (U+0001..U+0020) around them.
QStringList SplitItems(QStringView text, QChar delimiter, QChar quote);
// The quota read from the answer body; nullopt when the body has no item 1.
std::optional<int> ReadQuota(QStringView body);
