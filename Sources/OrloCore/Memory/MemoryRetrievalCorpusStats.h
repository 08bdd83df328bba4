#pragma once

#include "OrloCore/Memory/MemoryRetrievalDocument.h"

#include <QHash>
#include <QList>

namespace orlo {

// How many of the documents searched hold each token, and the weight of a
// token derived from that: rare tokens weigh more.
struct MemoryRetrievalCorpusStats {
    qsizetype documentCount = 0;
    QHash<QString, qsizetype> documentFrequency;

    // No documents: every weight is 1.
    static const MemoryRetrievalCorpusStats& uniform();

    // Each document counts every token of its title, a space and its text once.
    static MemoryRetrievalCorpusStats over(const QList<MemoryRetrievalDocument>& documents);

    // ln(N / df) / ln(N), within 0 and 1; 1 when N < 2 or the token is unknown.
    double weight(const QString& token) const;

    bool operator==(const MemoryRetrievalCorpusStats&) const = default;
};

} // namespace orlo
