/*
 * Ranks documents against a query by plain text matching. The query is split into tokens, and each
 * document's lower-cased title and text is searched for them and for the whole phrase. rank first
 * records what every document contains, then derives the token weights from those counts, and
 * scores after that, since a weight depends on all documents. It keeps one hit per session, sorts
 * as far as the limit and cuts excerpts for the hits that remain. Callers that search the same
 * documents repeatedly can hold on to the results of prepare and skip the lower-casing.
 */
#include "MemoryRetrievalRanker.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Memory/MemoryRetrievalCorpusStats.h"
#include "OrloCore/Memory/MemoryRetrievalExcerpt.h"
#include "OrloCore/Memory/MemoryRetrievalText.h"

#include <QStringMatcher>

#include <algorithm>
#include <vector>

namespace orlo::MemoryRetrievalRanker {

namespace {

constexpr double tokenWeightFactor = 0.04;
// Reached at a weight sum of 5, since 5 * 0.04 = 0.2; further tokens then add nothing.
constexpr double lexicalCap = 0.2;
// Larger than lexicalCap, so a document holding the phrase outranks one without it, however many
// tokens that one contains.
constexpr double phraseBonus = 0.35;
constexpr int excerptBudget = 200;
constexpr qsizetype minimumTokenLength = 3;

QString phraseOf(const QString& query) { return text::trimmedWhitespaceAndNewlines(text::lowered(query)); }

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

// "How did the DB-lock fail?" gives "lock" and "fail": "how", "did" and "the" are stopwords, and
// "db" is too short.
QSet<QString> tokens(const QString& text)
{
    const QString lowered = text::lowered(text);
    QSet<QString> result;
    qsizetype pieceStart = -1;
    qsizetype pieceLength = 0;
    // Does nothing when no piece is open, so runs of separators need no special case. The length
    // is counted in grapheme clusters, while the slice uses UTF-16 offsets.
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
    // A piece that runs to the end of the text meets no separator, so it is closed here.
    closePiece(lowered.size());
    return result;
}

// rank repeats this formula with its own precomputed matches; a change to one has to be made in
// the other for their scores to agree.
double lexicalScore(const QString& query, const QString& text, const std::function<double(const QString&)>& weight)
{
    const QString lowered = text::lowered(text);
    double sum = 0;
    for (const QString& token : tokens(query)) {
        if (lowered.contains(token))
            sum += weight(token);
    }
    const QString phrase = phraseOf(query);
    // A single word has no space and earns no bonus; it can count as a token alone.
    const bool phraseFound = phrase.contains(QLatin1Char(' ')) && lowered.contains(phrase);
    return std::min(sum * tokenWeightFactor, lexicalCap) + (phraseFound ? phraseBonus : 0);
}

Prepared prepare(MemoryRetrievalDocument document)
{
    // Both derived values are computed before the document is moved into the result, as the move
    // may empty its strings.
    QString searched = text::lowered(QString(document.title + QLatin1Char(' ') + document.text));
    const bool simple = text::hasOnlySimpleGraphemes(searched);
    return {std::move(document), std::move(searched), simple};
}

QList<Scored> rank(const QString& query, const QList<MemoryRetrievalDocument>& documents, int limit)
{
    if (limit <= 0)
        return {};
    QList<Prepared> prepared;
    prepared.reserve(documents.size());
    for (const MemoryRetrievalDocument& document : documents)
        prepared.append(prepare(document));
    return rank(query, prepared, limit);
}

QList<Scored> rank(const QString& query, const QList<Prepared>& documents, int limit)
{
    if (limit <= 0)
        return {};
    const QString phrase = phraseOf(query);
    const bool phraseCounts = phrase.contains(QLatin1Char(' '));
    const QStringMatcher phraseMatcher(phrase);
    struct Term {
        QString token;
        QStringMatcher matcher;
    };
    std::vector<Term> terms;
    for (const QString& token : tokens(query))
        terms.push_back({token, QStringMatcher(token)});

    // One pass over the documents: which terms each one's lower-cased title
    // and text contain (anywhere, for the score), and how many documents hold
    // each as a word (for the weights; no other token is ever weighed).
    const qsizetype count = documents.size();
    const auto termCount = static_cast<qsizetype>(terms.size());
    // One row of termCount flags per document: with 3 terms, term 1 of document 2 is at 2 * 3 + 1
    // = 7.
    std::vector<char> contains(static_cast<size_t>(count * termCount), 0);
    std::vector<char> holdsPhrase(static_cast<size_t>(count), 0);
    MemoryRetrievalCorpusStats stats;
    stats.documentCount = count;
    for (qsizetype i = 0; i < count; ++i) {
        const QString& lowered = documents[i].searched;
        for (qsizetype j = 0; j < termCount; ++j) {
            const qsizetype at = terms[j].matcher.indexIn(lowered);
            if (at < 0)
                continue;
            contains[i * termCount + j] = 1;
            // "lock" inside "blocked" marks the term as contained but is no word of its own, so it
            // earns score without raising the document count. A term that no document holds as a
            // word keeps the weight 1.
            if (MemoryRetrievalText::holdsWord(lowered, terms[j].matcher, at, documents[i].simpleGraphemes))
                ++stats.documentFrequency[terms[j].token];
        }
        holdsPhrase[i] = phraseCounts && phraseMatcher.indexIn(lowered) >= 0;
    }
    std::vector<double> weights;
    for (const Term& term : terms)
        weights.push_back(stats.weight(term.token));

    // The best document of each session, in the order sessions were first met.
    struct Hit {
        qsizetype document;
        double score;
    };
    // Maps a session to the index of its hit. A better document overwrites the hit at that index
    // and nothing is removed, so the indexes stay valid.
    QHash<QString, qsizetype> bestOfSession;
    std::vector<Hit> hits;
    hits.reserve(static_cast<size_t>(count));
    for (qsizetype i = 0; i < count; ++i) {
        double sum = 0;
        for (qsizetype j = 0; j < termCount; ++j) {
            if (contains[i * termCount + j])
                sum += weights[j];
        }
        const double score = std::min(sum * tokenWeightFactor, lexicalCap) + (holdsPhrase[i] ? phraseBonus : 0);
        const QString& sessionId = documents[i].document.sessionId;
        const auto found = bestOfSession.constFind(sessionId);
        if (found == bestOfSession.constEnd()) {
            bestOfSession.insert(sessionId, static_cast<qsizetype>(hits.size()));
            hits.push_back({i, score});
        } else if (score > hits[static_cast<size_t>(*found)].score) {
            hits[static_cast<size_t>(*found)] = {i, score};
        }
    }
    // Hits are of distinct sessions, so the order is total and the first
    // `limit` are the same however the rest are ordered.
    const auto before = [&](const Hit& a, const Hit& b) {
        // Scores are compared exactly: treating close scores as equal would break the consistent
        // order that partial_sort requires.
        if (a.score != b.score)
            return a.score > b.score;
        const MemoryRetrievalDocument& first = documents[a.document].document;
        const MemoryRetrievalDocument& second = documents[b.document].document;
        if (first.createdAt != second.createdAt)
            return first.createdAt > second.createdAt;
        return text::codePointLess(first.sessionId, second.sessionId);
    };
    // The limit may exceed the number of hits, and partial_sort needs a middle within the range.
    const auto kept = std::min(hits.size(), static_cast<size_t>(limit));
    std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(kept), hits.end(), before);
    QList<Scored> ranked;
    ranked.reserve(static_cast<qsizetype>(kept));
    for (size_t i = 0; i < kept; ++i)
        ranked.append({documents[hits[i].document].document, hits[i].score, {}});
    // An excerpt depends only on its document and the query: cut it for the
    // hits returned.
    for (Scored& hit : ranked)
        hit.excerpt = MemoryRetrievalExcerpt::best(hit.document.text, query, excerptBudget);
    return ranked;
}

} // namespace orlo::MemoryRetrievalRanker
