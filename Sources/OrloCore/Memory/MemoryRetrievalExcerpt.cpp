/*
 * Cuts a short piece out of a text around the first place where a query matches, measuring in
 * grapheme clusters so that no cut falls inside one.
 */
#include "MemoryRetrievalExcerpt.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Memory/MemoryRetrievalRanker.h"

#include <algorithm>

namespace orlo::MemoryRetrievalExcerpt {

namespace {

QString folded(const QString& text)
{
    QString spaced = text;
    spaced.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // One pass from the left: a run of three spaces becomes two.
    spaced.replace(QLatin1String("  "), QLatin1String(" "));
    return text::trimmedWhitespace(spaced);
}

} // namespace

std::optional<qsizetype> anchorIndex(const QString& loweredText, const QString& query)
{
    const QString phrase = text::trimmedWhitespaceAndNewlines(text::lowered(query));
    // An empty phrase would be found at offset 0, so a blank query would report a match it does
    // not have.
    if (!phrase.isEmpty()) {
        if (const qsizetype at = loweredText.indexOf(phrase); at >= 0)
            return at;
    }
    std::optional<qsizetype> earliest;
    for (const QString& token : MemoryRetrievalRanker::tokens(query)) {
        const qsizetype at = loweredText.indexOf(token);
        if (at >= 0 && (!earliest || at < *earliest))
            earliest = at;
    }
    return earliest;
}

QString best(const QString& text, const QString& query, int budget)
{
    const QString source = folded(text);
    // Cluster starts of the folded text, and its end.
    QList<qsizetype> bounds;
    bounds.reserve(source.size() + 1);
    text::forEachGrapheme(source, [&](qsizetype start, qsizetype) { bounds.append(start); });
    bounds.append(source.size());
    const qsizetype length = bounds.size() - 1;
    if (budget < 1 || budget >= length)
        return source;

    // Without a match the anchor stays 0 and the excerpt opens at the start of the text, as when
    // nothing but a document's title matched.
    qsizetype anchor = 0;
    const QString lowered = text::lowered(source);
    if (const auto at = anchorIndex(lowered, query))
        anchor = text::graphemeCount(QStringView(lowered).first(*at));
    // With 1000 clusters and a budget of 200, an anchor at 500 gives the range 434 to 634; at 30
    // the start is held at 0, and at 950 it is held at 800 so the piece keeps its full length.
    const qsizetype start = std::max<qsizetype>(0, std::min<qsizetype>(length - budget, anchor - budget / 3));
    const qsizetype end = std::min<qsizetype>(start + budget, length);
    QString excerpt = text::trimmedWhitespace(QStringView(source).sliced(bounds[start], bounds[end] - bounds[start]));
    if (start > 0)
        excerpt.prepend(QChar(0x2026));
    if (end < length)
        excerpt.append(QChar(0x2026));
    return excerpt;
}

} // namespace orlo::MemoryRetrievalExcerpt
