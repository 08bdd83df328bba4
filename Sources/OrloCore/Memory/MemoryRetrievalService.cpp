/*
 * Answers an agent's memory search or read from the card store, and turns refusals and store
 * failures into text the agent can act on. A search settles which repository and workstream it may
 * look in, brings that scope's documents up to date and passes them to the ranker and renderer; a
 * read looks up one card, checks it against the caller's scope and returns its file. Two caches
 * share the work: narratives by file path, and whole scopes by repository and workstream. A change
 * counter on the first tells the second when its shortcut no longer holds.
 */
#include "MemoryRetrievalService.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Memory/MemoryCardFiles.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Memory/MemoryRetrievalNarrative.h"
#include "OrloCore/Memory/MemoryRetrievalRanker.h"
#include "OrloCore/Memory/MemoryRetrievalRender.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <sys/stat.h>

namespace orlo {

namespace {

// Twice the second number must not exceed the first, or the two kept ends would overlap in a text
// just over the cap.
constexpr qsizetype maxDocumentCharacters = 4000;
constexpr qsizetype keptCharactersEachSide = 2000;
// Repositories and workstreams whose rows and documents are kept.
constexpr qsizetype maxCachedScopes = 16;

const QLoggingCategory& category() { return log::category("memory"); }

// The modification time in nanoseconds; absent when it cannot be had.
std::optional<qint64> modificationTime(const QString& path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // Widened before the multiplication, so the product is formed in 64 bits whatever the width of
    // tv_sec: 2 s and 5 ns give 2000000005.
    return static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// At most 4,000 characters: a longer text keeps its first and last 2,000
// with an ellipsis line between them.
QString cappedText(const QString& text)
{
    // Cheap bound first: a text of at most 4,000 code units has at most as many characters.
    if (text.size() <= maxDocumentCharacters)
        return text;
    // Where each grapheme cluster begins. Cutting at these offsets never splits a surrogate pair
    // or a letter from its combining marks. With 5,000 clusters, the head ends before cluster
    // 2,000 and the tail begins at cluster 3,000.
    QList<qsizetype> starts;
    text::forEachGrapheme(text, [&](qsizetype start, qsizetype) { starts.append(start); });
    if (starts.size() <= maxDocumentCharacters)
        return text;
    return text.first(starts[keptCharactersEachSide]) + QStringLiteral("\n\u2026\n")
        + text.sliced(starts[starts.size() - keptCharactersEachSide]);
}

// Shared by the repository listing and the card query, so a search that hits a failing store reads
// the same to the agent at either step.
QString storeFailure(const QString& reason)
{
    return QStringLiteral("Orlo could not read its memory cards (") + reason
        + QStringLiteral("). Nothing was searched; try again in a moment.");
}

// Given both for a session without a card and for a card outside the caller's scope, so the agent
// cannot tell from the answer that such a card exists.
QString noCardFor(const QString& sessionId)
{
    return QStringLiteral("There is no card for session ") + sessionId + QStringLiteral(". Handles come from ")
        + QStringLiteral("memory_search; a session that never filed one has nothing to read.");
}

} // namespace

MemoryRetrievalService::MemoryRetrievalService(std::shared_ptr<IntentStore> store, MemoryCards* cards, QObject* parent)
    : QObject(parent)
    , m_store(std::move(store))
    , m_cards(cards)
{
}

MemoryRetrievalOutcome MemoryRetrievalService::perform(const MemoryRetrievalRequest& request)
{
    // The local variable hides the method of the same name, hence this->. A third kind of request
    // would need its own branch here, as std::get throws when the variant holds something else.
    if (const auto* search = std::get_if<MemoryRetrievalRequest::Search>(&request.value))
        return this->search(*search);
    return read(std::get<MemoryRetrievalRequest::Read>(request.value));
}

QString MemoryRetrievalService::narrative(const QString& path)
{
    bool cached = false;
    return narrative(path, modificationTime(path), cached);
}

QString MemoryRetrievalService::narrative(const QString& path, std::optional<qint64> modified, bool& cached)
{
    // Cleared first, so the paths that store nothing (no modification time, or a failed read)
    // report an unconfirmed narrative.
    cached = false;
    if (modified) {
        const auto found = m_fileCache.constFind(path);
        if (found != m_fileCache.constEnd() && found->modified == *modified) {
            cached = true;
            return found->text;
        }
    }
    // The time was taken before this read. If the file is rewritten in between, the newer text is
    // stored under the older time, and the next lookup misses and reads again. A failed read
    // stores nothing, so it is tried again next time.
    const Result<QString> text = MemoryCardFiles::readText(path);
    if (!text)
        return {};
    QString signal = MemoryRetrievalNarrative::signal(*text);
    if (modified) {
        m_fileCache.insert(path, {*modified, signal});
        // documentsOf compares this counter with the value it saved; without the increment it
        // would go on trusting confirmations that predate the new entry.
        ++m_narrativeChanges;
        cached = true;
    }
    return signal;
}

MemoryRetrievalDocument MemoryRetrievalService::document(const MemoryCardRecord& card)
{
    return document(card, narrative(card.filePath));
}

MemoryRetrievalDocument MemoryRetrievalService::document(const MemoryCardRecord& card, const QString& narrative) const
{
    // The order matters once the text is capped: the card's own fields come first and the
    // narrative last, so the middle of the joined text is what a long card loses.
    QStringList parts;
    for (const std::optional<QString>& field : {card.title, card.objective, card.status, card.next}) {
        if (field && !field->isEmpty())
            parts.append(*field);
    }
    if (!narrative.isEmpty())
        parts.append(narrative);

    QString title = QStringLiteral("(untitled card)");
    if (card.title)
        title = *card.title;
    else if (card.objective)
        title = *card.objective;
    else if (card.next)
        title = *card.next;
    return {card.sessionId, card.repoPath, card.branch, card.agent, title, card.createdAt, cappedText(parts.join(QLatin1Char('\n')))};
}

// Gives the scope to search, or the refusal to send back. A missing or blank name keeps the
// caller's scope with its workstream; a named repository is searched without one.
std::variant<MemoryRetrievalService::Scope, MemoryRetrievalOutcome>
MemoryRetrievalService::resolve(const std::optional<QString>& repo, const Scope& caller)
{
    const QString asked = repo ? text::trimmedWhitespaceAndNewlines(*repo) : QString();
    if (asked.isEmpty())
        return caller;
    const auto known = m_store->repoPathsWithCardCounts();
    if (!known) {
        log::failure(category(), QStringLiteral("Listing the repositories with memory cards"), known.reason());
        return MemoryRetrievalOutcome::failed(storeFailure(known.reason()));
    }
    QList<RepoCardCount> shown;
    QList<RepoCardCount> matches;
    for (const RepoCardCount& entry : *known) {
        // A caller inside a workstream is not offered its own repository by name, as naming it
        // would drop the workstream from the scope.
        if (!caller.workstreamId || entry.repoPath != caller.repoPath)
            shown.append(entry);
        // The slash in the suffix test makes it match whole path components: team/lib fits
        // /src/team/lib, but am/lib does not. An entry that passes several of the tests is still
        // added once.
        if (MemoryRetrievalRender::repoName(entry.repoPath) == asked || entry.repoPath == asked
            || entry.repoPath.endsWith(QLatin1Char('/') + asked))
            matches.append(entry);
    }
    // The name must be unambiguous: with /a/app and /b/app, asking for app gives two matches and
    // is refused, while /a/app gives one. The caller's own repository counts as a match even where
    // it may not be chosen.
    if (matches.size() == 1 && (!caller.workstreamId || matches.first().repoPath != caller.repoPath))
        return Scope{matches.first().repoPath, std::nullopt};
    return MemoryRetrievalOutcome::failed(MemoryRetrievalRender::unknownRepo(asked, shown));
}

MemoryRetrievalOutcome MemoryRetrievalService::search(const MemoryRetrievalRequest::Search& request)
{
    const QString query = text::trimmedWhitespaceAndNewlines(request.query);
    if (query.isEmpty())
        return MemoryRetrievalOutcome::failed(
            QStringLiteral("`query` is empty \u2014 ask the question in your own words, as a concept rather than a quotation."));
    const auto resolution = resolve(request.repo, {request.callerRepoPath, request.callerWorkstreamId});
    if (const auto* refusal = std::get_if<MemoryRetrievalOutcome>(&resolution))
        return *refusal;
    // Refers into resolution, which must therefore outlive its use below.
    const Scope& scope = std::get<Scope>(resolution);
    const QString repoName = MemoryRetrievalRender::repoName(scope.repoPath);

    const auto documents = documentsOf(scope);
    if (!documents) {
        log::failure(category(), QStringLiteral("Reading memory cards for a search"), documents.reason());
        return MemoryRetrievalOutcome::failed(storeFailure(documents.reason()));
    }
    if ((*documents)->isEmpty())
        return MemoryRetrievalOutcome::ok(MemoryRetrievalRender::noCards(repoName));
    // A limit outside the range is moved to its nearest end instead of being refused: 0 becomes 1
    // and 50 becomes 20.
    const int limit = request.limit ? std::clamp(*request.limit, 1, maxLimit) : defaultLimit;
    return MemoryRetrievalOutcome::ok(
        MemoryRetrievalRender::results(MemoryRetrievalRanker::rank(query, **documents, limit), query, repoName));
}

Result<const QList<MemoryRetrievalRanker::Prepared>*> MemoryRetrievalService::documentsOf(const Scope& scope)
{
    // The null character keeps the two parts apart: without it, path /a with workstream bc and
    // path /ab with workstream c would share one key.
    const QString key = scope.workstreamId ? scope.repoPath + QChar(0) + *scope.workstreamId : scope.repoPath;
    // Read before the rows: a change that lands in between makes the next
    // search read them again.
    const auto stamp = m_store->dataStamp();
    if (!stamp)
        return Failure{stamp.reason()};
    auto cached = m_corpora.find(key);
    if (cached == m_corpora.end() || cached->stamp != *stamp) {
        auto rows = m_store->latestCardsPerSession(scope.repoPath, scope.workstreamId, rowsPerSearch);
        if (!rows) {
            // The old corpus belongs to an outdated stamp, so it is dropped and the failure is
            // reported instead of stale results.
            m_corpora.remove(key);
            return Failure{rows.reason()};
        }
        // Documents of unchanged rows are kept; the others are made below.
        QHash<QString, qsizetype> before;
        if (cached != m_corpora.end()) {
            for (qsizetype i = 0; i < cached->entries.size(); ++i)
                before.insert(cached->entries[i].row.id, i);
        }
        Corpus corpus{*stamp, {}, {}, cached != m_corpora.end() ? cached->confirmedAtChange : 0};
        corpus.entries.reserve(rows->size());
        // Sized up front so that a kept document can be placed by index. The documents of new or
        // changed rows stay blank until the loop at the end fills them.
        corpus.documents.resize(rows->size());
        for (MemoryCardRecord& row : *rows) {
            const auto kept = before.constFind(row.id);
            // The id finds the earlier row and the full comparison decides whether its document
            // still holds. The old corpus may be moved from, as the insert below replaces it under
            // the same key.
            if (kept != before.constEnd() && cached->entries[*kept].row == row) {
                // Must come before the append: the current number of entries is the index this row
                // is about to take.
                corpus.documents[corpus.entries.size()] = std::move(cached->documents[*kept]);
                corpus.entries.append(std::move(cached->entries[*kept]));
                continue;
            }
            // Located before the row is moved into its entry, since its path is needed here.
            const FileTimes::Location file = m_fileTimes.locate(row.filePath);
            corpus.entries.append({std::move(row), file, std::nullopt, std::nullopt});
        }
        // Scopes read under an older stamp would be read again anyway.
        if (cached == m_corpora.end() && m_corpora.size() >= maxCachedScopes)
            m_corpora.clear();
        cached = m_corpora.insert(key, std::move(corpus));
    }
    Corpus& corpus = *cached;
    // A narrative the cache gave under the same modification time, with the
    // cache unchanged since, is what the cache would give again: only the
    // time is read then.
    m_fileTimes.newRound();
    // Taken before the loop, since narratives read inside it raise the counter. If another scope's
    // search raised it, entries here go through narrative() again, which is a hash lookup while
    // their times still match.
    const bool cacheUnchanged = corpus.confirmedAtChange == m_narrativeChanges;
    for (qsizetype i = 0; i < corpus.entries.size(); ++i) {
        Entry& entry = corpus.entries[i];
        const std::optional<qint64> modified = m_fileTimes.modified(entry.file);
        // The test of modified itself is needed: two absent times compare equal, so a file whose
        // time cannot be had would otherwise pass as confirmed.
        if (cacheUnchanged && modified && entry.confirmedAt == modified && entry.narrative)
            continue;
        bool confirmed = false;
        QString story = narrative(entry.row.filePath, modified, confirmed);
        entry.confirmedAt = confirmed ? modified : std::nullopt;
        // An entry without a narrative differs even from an empty one, so a new row gets its
        // document here. A file whose time changed but whose narrative did not keeps its document.
        if (entry.narrative == story)
            continue;
        corpus.documents[i] = MemoryRetrievalRanker::prepare(document(entry.row, story));
        entry.narrative = std::move(story);
    }
    // Saved after the loop to include the changes it made itself; otherwise the next search could
    // not take the shortcut.
    corpus.confirmedAtChange = m_narrativeChanges;
    // Points into m_corpora, so the caller must be done with it before another search replaces or
    // clears that corpus.
    return &corpus.documents;
}

MemoryRetrievalOutcome MemoryRetrievalService::read(const MemoryRetrievalRequest::Read& request)
{
    const auto found = m_cards->latestCard(request.sessionId);
    if (!found) {
        log::failure(category(), QStringLiteral("Looking up a memory card"), found.reason());
        return MemoryRetrievalOutcome::failed(QStringLiteral("Orlo could not read its memory cards (") + found.reason()
                                              + QStringLiteral("), so session ") + request.sessionId
                                              + QStringLiteral(" was not looked up. Try again in a moment."));
    }
    if (!found->has_value())
        return MemoryRetrievalOutcome::failed(noCardFor(request.sessionId));
    const MemoryCardRecord& card = **found;
    // A card is readable where a search could have shown it: the caller's own
    // repository and workstream, or (outside workstreams) any repository by name.
    if (card.workstreamId != request.callerWorkstreamId)
        return MemoryRetrievalOutcome::failed(noCardFor(request.sessionId));
    // Both workstreams are equal by now, so the card's stands for the caller's too. A shared
    // workstream does not open another repository's card, while a card without one passes from any
    // repository.
    if (card.repoPath != request.callerRepoPath && card.workstreamId)
        return MemoryRetrievalOutcome::failed(noCardFor(request.sessionId));
    const auto markdown = m_cards->cardMarkdown(card);
    if (!markdown)
        return MemoryRetrievalOutcome::failed(QStringLiteral("The card file for session ") + request.sessionId
                                              + QStringLiteral(" could not be read."));
    return MemoryRetrievalOutcome::ok(*markdown);
}

} // namespace orlo
