#include "MemoryRetrievalRanker.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Memory/MemoryRetrievalCorpusStats.h"
#include "OrloCore/Memory/MemoryRetrievalExcerpt.h"
#include "OrloCore/Memory/MemoryRetrievalText.h"

#include <algorithm>

namespace orlo::MemoryRetrievalRanker {

namespace {

constexpr double tokenWeightFactor = 0.04;
constexpr double lexicalCap = 0.2;
constexpr double phraseBonus = 0.35;
constexpr int excerptBudget = 200;
constexpr qsizetype minimumTokenLength = 3;

double scoreLowered(const QString& loweredText, const QString& phrase, const QSet<QString>& queryTokens,
                    const std::function<double(const QString&)>& weight)
{
    double sum = 0;
    for (const QString& token : queryTokens) {
        if (loweredText.contains(token))
            sum += weight(token);
    }
    double score = std::min(sum * tokenWeightFactor, lexicalCap);
    if (phrase.contains(QLatin1Char(' ')) && loweredText.contains(phrase))
        score += phraseBonus;
    return score;
}

QString phraseOf(const QString& query) { return text::trimmedWhitespaceAndNewlines(query.toLower()); }

} // namespace

const QSet<QString>& stopwords()
{
    static const QSet<QString> words{
        QStringLiteral("the"),  QStringLiteral("and"),   QStringLiteral("for"),  QStringLiteral("with"), QStringLiteral("did"),
        QStringLiteral("does"), QStringLiteral("was"),   QStringLiteral("were"), QStringLiteral("how"),  QStringLiteral("what"),
        QStringLiteral("where"), QStringLiteral("when"), QStringLiteral("why"),  QStringLiteral("who"),  QStringLiteral("our"),
        QStringLiteral("its"),  QStringLiteral("this"),  QStringLiteral("that"), QStringLiteral("from"), QStringLiteral("into"),
        QStringLiteral("about"), QStringLiteral("have"), QStringLiteral("has"),  QStringLiteral("had"),  QStringLiteral("are"),
        QStringLiteral("you"),  QStringLiteral("your")};
    return words;
}

QSet<QString> tokens(const QString& text)
{
    const QString lowered = text.toLower();
    QSet<QString> result;
    qsizetype pieceStart = -1;
    qsizetype pieceLength = 0;
    const auto closePiece = [&](qsizetype end) {
        if (pieceStart >= 0 && pieceLength >= minimumTokenLength) {
            QString piece = lowered.sliced(pieceStart, end - pieceStart);
            if (!stopwords().contains(piece))
                result.insert(std::move(piece));
        }
        pieceStart = -1;
        pieceLength = 0;
    };
    text::forEachGrapheme(lowered, [&](qsizetype start, qsizetype) {
        if (MemoryRetrievalText::isWordScalar(MemoryRetrievalText::firstScalar(lowered, start))) {
            if (pieceStart < 0)
                pieceStart = start;
            ++pieceLength;
        } else {
            closePiece(start);
        }
    });
    closePiece(lowered.size());
    return result;
}

double lexicalScore(const QString& query, const QString& text, const std::function<double(const QString&)>& weight)
{
    return scoreLowered(text.toLower(), phraseOf(query), tokens(query), weight);
}

QList<Scored> rank(const QString& query, const QList<MemoryRetrievalDocument>& documents, int limit)
{
    if (limit <= 0)
        return {};
    const QSet<QString> queryTokens = tokens(query);
    const QString phrase = phraseOf(query);
    // Only the query's tokens are ever weighed, so only their frequencies are
    // counted.
    const MemoryRetrievalCorpusStats stats = MemoryRetrievalCorpusStats::over(documents, queryTokens);
    const auto weight = [&stats](const QString& token) { return stats.weight(token); };

    // The best document of each session, in the order sessions were first met.
    QHash<QString, qsizetype> bestOfSession;
    QList<Scored> hits;
    for (const MemoryRetrievalDocument& document : documents) {
        const QString lowered = (document.title + QLatin1Char(' ') + document.text).toLower();
        const double score = scoreLowered(lowered, phrase, queryTokens, weight);
        const auto found = bestOfSession.constFind(document.sessionId);
        if (found == bestOfSession.constEnd()) {
            bestOfSession.insert(document.sessionId, hits.size());
            hits.append({document, score, {}});
        } else if (score > hits[*found].score) {
            hits[*found] = {document, score, {}};
        }
    }
    std::sort(hits.begin(), hits.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.document.createdAt != b.document.createdAt)
            return a.document.createdAt > b.document.createdAt;
        return text::codePointLess(a.document.sessionId, b.document.sessionId);
    });
    if (hits.size() > limit)
        hits.resize(limit);
    // An excerpt depends only on its document and the query: cut it for the
    // hits returned.
    for (Scored& hit : hits)
        hit.excerpt = MemoryRetrievalExcerpt::best(hit.document.text, query, excerptBudget);
    return hits;
}

} // namespace orlo::MemoryRetrievalRanker
