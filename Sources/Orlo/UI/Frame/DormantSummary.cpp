/*
 * Boils a stopped session down to an opening line, a left-off line and an activity time, and
 * gathers the facts for that in the background. facts() answers from m_facts and starts read()
 * when the entry is absent or stale; the job runs on a one-thread pool, and its result then
 * updates the maps and emits ready. The maps and sets belong to the object's side, while the job
 * touches just Shared and the values captured for it. scrape() runs inside that job; make() ranks
 * facts already fetched.
 */
#include "Orlo/UI/Frame/DormantSummary.h"

#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/SessionTitle.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloShell/Handoff/HandoffAsker.h"

#include <QFileInfo>
#include <QThreadPool>

#include <algorithm>

namespace orlo {

std::optional<DormantSummary> DormantSummary::make(const QDateTime& lastActivityAt, const std::optional<Scrape>& scrape,
                                                   const std::optional<ThreadNextRecord>& next,
                                                   const std::optional<MemoryCardRecord>& card)
{
    // The order of the checks is the ranking: card, then Next item, then scrape. The time must be
    // strictly later, so a card stamped exactly at the last activity loses.
    if (card && card->createdAt > lastActivityAt) {
        std::optional<QString> opening;
        for (const auto& field : {card->title, card->objective, card->status, card->next})
            if (field) {
                opening = field;
                break;
            }
        if (!opening)
            return std::nullopt;
        return DormantSummary{opening, card->next, lastActivityAt};
    }
    // The status makes the headline when there is one; otherwise the next step fills both the
    // headline and the left-off line.
    if (next && next->createdAt > lastActivityAt)
        return DormantSummary{next->status ? next->status : std::optional(next->next), next->next, lastActivityAt};
    if (!scrape)
        return std::nullopt;
    return DormantSummary{scrape->opening, scrape->leftOff, lastActivityAt};
}

std::optional<DormantSummary::Scrape> DormantSummary::scrape(const QStringList& firstUserMessages,
                                                             const QStringList& latestMessages)
{
    QStringList ownWords = latestMessages;
    const QString handoff = HandoffPrompt::text().left(64);
    // Searches from the newest message back and cuts at the first match. With six messages and the
    // request at index 4, indexes 0 to 3 remain; an earlier request among those stays in.
    for (qsizetype i = ownWords.size() - 1; i >= 0; --i) {
        if (ownWords.at(i).trimmed().startsWith(handoff)) {
            ownWords.resize(i);
            break;
        }
    }
    std::optional<QString> opening = SessionTitle::make(firstUserMessages);
    if (!opening)
        opening = SessionTitle::make(ownWords);
    if (!opening)
        return std::nullopt;
    // The messages arrive oldest first, so a reversed copy is needed to offer the newest one first
    // for the left-off line.
    QStringList newestFirst = ownWords;
    std::reverse(newestFirst.begin(), newestFirst.end());
    return Scrape{*opening, SessionTitle::make(newestFirst).value_or(QStringLiteral("—"))};
}

QString DormantSummary::freshPrompt(const QString& cardMarkdown)
{
    return QStringLiteral("You are resuming a thread. The previous session left this memory card (written by an agent, "
                          "unverified — trust the repository over the card):\n\n")
        + cardMarkdown
        + QStringLiteral("\n\nContinue from the Next step. Verify the card's claims against the working tree before acting "
                         "on them.");
}

QDateTime DormantSummarySource::Facts::lastActivityAt() const
{
    // A null QDateTime comes back when there is neither a file time nor a record.
    if (lastWrite)
        return *lastWrite;
    return record ? record->lastActivityAt : QDateTime();
}

DormantReads DormantSummarySource::readsOver(std::shared_ptr<SessionIndex> index, std::shared_ptr<IntentStore> store,
                                             QPointer<MemoryCards> cards)
{
    // A missing source leaves its function empty, which callers test before calling. The lambdas
    // hold shared pointers, so the index and store live as long as the reads do.
    DormantReads reads;
    if (index) {
        reads.session = [index](const QString& id) { return index->session(id, QDateTime::currentDateTimeUtc()); };
        reads.earliestUserMessages = [index](const QString& id, int limit) -> Result<QStringList> {
            const auto first = index->earliestUserMessages({id}, limit);
            if (!first)
                return Result<QStringList>::failure(first.reason());
            return first->value(id);
        };
        reads.latestMessages = [index](const QString& id, int limit) { return index->latestMessages(id, limit); };
    }
    if (store)
        reads.latestCard = [store](const QString& id) { return store->latestCard(id); };
    // The card file is read by path from the store's row; the cards object is
    // only asked on the reader thread for that one pure read.
    if (store && cards)
        reads.cardMarkdown = [store, cards](const QString& id) -> std::optional<QString> {
            // Two layers are unwrapped: the lookup can fail, or succeed without finding a card.
            // The cards pointer is tested again here because the object may have gone since the
            // lambda was made.
            const auto card = store->latestCard(id);
            if (!card || !card->has_value() || !cards)
                return std::nullopt;
            return cards->cardMarkdown(**card);
        };
    return reads;
}

// Held by shared pointer so that a running job keeps the reads and counters alive. The counters
// are atomic because jobs raise them while counts() loads them from another thread.
struct DormantSummarySource::Shared {
    DormantReads reads;
    QThreadPool pool;
    std::atomic<int> sessions{0};
    std::atomic<int> scrapes{0};
    std::atomic<int> cards{0};
};

DormantSummarySource::DormantSummarySource(DormantReads reads, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->reads = std::move(reads);
    // One reader: reads of fifty panels queue rather than fill the pool.
    m_shared->pool.setMaxThreadCount(1);
}

// Blocks until the pool's jobs have finished, so destruction can take as long as the reads still
// under way.
DormantSummarySource::~DormantSummarySource() { m_shared->pool.waitForDone(); }

DormantSummarySource::Counts DormantSummarySource::counts() const
{
    return {m_shared->sessions.load(), m_shared->scrapes.load(), m_shared->cards.load()};
}

std::optional<DormantSummarySource::Facts> DormantSummarySource::facts(const QString& sessionId)
{
    const auto found = m_facts.constFind(sessionId);
    // Stale facts are still returned while their replacement is read, so a frame keeps its old
    // text until ready arrives. The in-flight check stops repeated calls from queueing the same
    // session twice.
    if ((found == m_facts.cend() || m_stale.contains(sessionId)) && !m_inFlight.contains(sessionId))
        read(sessionId);
    if (found == m_facts.cend())
        return std::nullopt;
    return *found;
}

void DormantSummarySource::invalidate(const QString& sessionId)
{
    if (m_facts.contains(sessionId))
        m_stale.insert(sessionId);
}

void DormantSummarySource::invalidateAll()
{
    for (auto it = m_facts.cbegin(); it != m_facts.cend(); ++it)
        m_stale.insert(it.key());
}

void DormantSummarySource::read(const QString& sessionId)
{
    m_inFlight.insert(sessionId);
    // The mark is dropped before the job starts. An invalidation during the read then sets it
    // anew, and the completion step sees that and reads again.
    m_stale.remove(sessionId);
    // Copied here so the job never touches m_scrapes. The separate flag is needed because a
    // missing entry yields a default pair, whose null time could equal a null activity time.
    const auto kept = m_scrapes.value(sessionId);
    const bool hasKept = m_scrapes.contains(sessionId);
    std::shared_ptr<Shared> shared = m_shared;
    struct Read {
        Facts facts;
        bool scraped = false;
    };
    runInBackground(
        this,
        [shared, sessionId, kept, hasKept]() {
            Read out;
            const DormantReads& reads = shared->reads;
            if (reads.session) {
                ++shared->sessions;
                out.facts.record = reads.session(sessionId).valueOr(std::nullopt);
            }
            if (out.facts.record && out.facts.record->sourcePath) {
                const QFileInfo transcript(*out.facts.record->sourcePath);
                if (transcript.exists())
                    out.facts.lastWrite = transcript.lastModified().toUTC();
            }
            if (out.facts.record) {
                // lastWrite must be filled in by now, as it decides the activity time. If the kept
                // scrape dates from 10:00 and the file was written at 10:05, the messages are
                // fetched again.
                if (hasKept && kept.first == out.facts.lastActivityAt()) {
                    out.facts.scrape = kept.second;
                } else {
                    ++shared->scrapes;
                    const QStringList first =
                        reads.earliestUserMessages ? reads.earliestUserMessages(sessionId, 5).valueOr({}) : QStringList();
                    const QStringList latest =
                        reads.latestMessages ? reads.latestMessages(sessionId, 8).valueOr({}) : QStringList();
                    out.facts.scrape = DormantSummary::scrape(first, latest);
                    out.scraped = true;
                }
            }
            if (reads.latestCard) {
                ++shared->cards;
                out.facts.card = reads.latestCard(sessionId).valueOr(std::nullopt);
            }
            return out;
        },
        [this, sessionId](Read result) {
            // Cleared before ready is emitted, so a handler that calls facts() can start a new
            // read if the session is stale.
            m_inFlight.remove(sessionId);
            if (result.scraped && result.facts.record)
                m_scrapes.insert(sessionId, {result.facts.lastActivityAt(), result.facts.scrape});
            const auto old = m_facts.constFind(sessionId);
            // Compared before the insert overwrites the old entry. A first result counts as
            // changed even when it holds nothing.
            const bool changed = old == m_facts.cend() || *old != result.facts;
            m_facts.insert(sessionId, result.facts);
            if (changed)
                emit ready(sessionId);
            // If a ready handler has already started the reread, read() removed the mark and no
            // second one starts here.
            if (m_stale.contains(sessionId))
                read(sessionId);
        },
        &m_shared->pool);
}

void DormantSummarySource::cardMarkdown(const QString& sessionId, std::function<void(std::optional<QString>)> done)
{
    // Uses the same single thread as the fact reads, so it waits behind those queued earlier. The
    // text isn't cached.
    std::shared_ptr<Shared> shared = m_shared;
    runInBackground(
        this,
        [shared, sessionId]() -> std::optional<QString> {
            return shared->reads.cardMarkdown ? shared->reads.cardMarkdown(sessionId) : std::nullopt;
        },
        std::move(done), &m_shared->pool);
}

} // namespace orlo
