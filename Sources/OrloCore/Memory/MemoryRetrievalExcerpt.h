#pragma once

#include <QString>

#include <optional>

namespace orlo {

// The part of a document's text around the place that earned its match.
namespace MemoryRetrievalExcerpt {

// The text with line feeds as spaces and double spaces halved, cut to `budget`
// characters starting a third of the budget before the anchor, with "…" where
// something was cut. The whole folded text when it fits.
QString best(const QString& text, const QString& query, int budget);

// Where the query (trimmed, lower-cased) first occurs in a lower-cased text,
// else the earliest first occurrence of one of its tokens; a UTF-16 offset.
std::optional<qsizetype> anchorIndex(const QString& loweredText, const QString& query);

} // namespace MemoryRetrievalExcerpt

} // namespace orlo
