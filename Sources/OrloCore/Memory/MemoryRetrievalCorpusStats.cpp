/*
 * Counts in how many documents each token occurs and turns that count into a weight between 0 and
 * 1, using the ranker's own tokenizer so that counts and query tokens match.
 */
#include "MemoryRetrievalCorpusStats.h"

#include "OrloCore/Memory/MemoryRetrievalRanker.h"

#include <algorithm>
#include <cmath>

namespace orlo {

namespace {

QString searchedText(const MemoryRetrievalDocument& document) { return document.title + QLatin1Char(' ') + document.text; }

} // namespace

const MemoryRetrievalCorpusStats& MemoryRetrievalCorpusStats::uniform()
{
    static const MemoryRetrievalCorpusStats stats;
    return stats;
}

MemoryRetrievalCorpusStats MemoryRetrievalCorpusStats::over(const QList<MemoryRetrievalDocument>& documents)
{
    MemoryRetrievalCorpusStats stats;
    stats.documentCount = documents.size();
    for (const MemoryRetrievalDocument& document : documents) {
        for (const QString& token : MemoryRetrievalRanker::tokens(searchedText(document)))
            ++stats.documentFrequency[token];
    }
    return stats;
}

double MemoryRetrievalCorpusStats::weight(const QString& token) const
{
    // ln(1) is 0, so a single document would make the division below undefined.
    if (documentCount < 2)
        return 1;
    const qsizetype frequency = documentFrequency.value(token, 0);
    if (frequency < 1)
        return 1;
    const double count = static_cast<double>(documentCount);
    // With 100 documents, a token in 10 of them gets ln(10) / ln(100) = 0.5, one in a single
    // document gets 1, and one in all of them gets 0.
    const double weight = std::log(count / static_cast<double>(frequency)) / std::log(count);
    return std::clamp(weight, 0.0, 1.0);
}

} // namespace orlo
