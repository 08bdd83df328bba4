#pragma once

#include "OrloCore/Memory/MemoryRetrievalDocument.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace orlo {

// Lexical ranking of memory cards for an agent's question.
namespace MemoryRetrievalRanker {

// One ranked hit: the document, its score (0 to 0.55) and the part of its text
// around the match.
struct Scored {
    MemoryRetrievalDocument document;
    double score = 0;
    QString excerpt;

    bool operator==(const Scored&) const = default;
};

// The 27 words that are never tokens ("the", "and", "for", ...).
const QSet<QString>& stopwords();

// The lower-cased maximal runs of letters and numbers of text with at least
// three characters, stopwords left out.
QSet<QString> tokens(const QString& text);

// 0.04 times the summed weights of the query's tokens that the lower-cased
// text contains (anywhere, also inside a longer word), at most 0.2; plus 0.35
// when the trimmed, lower-cased query holds a space and occurs in the text.
double lexicalScore(const QString& query, const QString& text, const std::function<double(const QString&)>& weight);

// A document made ready for ranking once: its title, a space and its text
// lower-cased, and what text::hasOnlySimpleGraphemes says of that.
struct Prepared {
    MemoryRetrievalDocument document;
    QString searched;
    bool simpleGraphemes = true;
};
Prepared prepare(MemoryRetrievalDocument document);

// Scores every document's title and text with weights over all documents,
// keeps the best document of each session (the earlier on equal scores),
// orders by score, then newer first, then session id, and returns the first
// `limit` with their excerpts. Documents that score 0 are hits too.
QList<Scored> rank(const QString& query, const QList<MemoryRetrievalDocument>& documents, int limit);
QList<Scored> rank(const QString& query, const QList<Prepared>& documents, int limit);

} // namespace MemoryRetrievalRanker

} // namespace orlo
