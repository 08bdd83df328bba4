/*
 * Keeps each repository's list of pull requests and decides when to ask for it again. A refresh
 * filters the paths by flight, age and sign-in, queues the rest, and a pump starts them up to the
 * limit; every landed fetch is recorded and then pumps again, until the queue is empty. Queued and
 * running paths both count as in flight, while a separate counter covers the running ones alone. A
 * failure updates the entry's time and reason but leaves its list alone.
 */
#include "Orlo/Caches/ReviewablePRsCache.h"

#include "Orlo/Caches/CacheWork.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloShell/Git/GitHub.h"
#include "OrloShell/Git/GitStateStamp.h"

namespace orlo {

namespace {

// A folder outside any repository has no pull requests: gh is not asked.
template <typename List>
auto inRepositories(List list)
{
    return [list](const QString& repoPath) -> Result<QList<PRStatus>> {
        // The empty list is a successful answer, so it is stored like any other and no failure is
        // logged.
        if (GitStateStamp::isOutsideAnyRepository(repoPath))
            return QList<PRStatus>{};
        return list(repoPath);
    };
}

} // namespace

ReviewablePRsCache::Facts ReviewablePRsCache::Facts::live()
{
    return {inRepositories([](const QString& repoPath) { return GitHub::authoredPRs(repoPath); }),
            inRepositories([](const QString& repoPath) { return GitHub::reviewRequestedPRs(repoPath); }),
            [](const QString& reason) { return GitHub::isSignedOut(reason); }, [] { return GitHub::signInStamp(); }};
}

ReviewablePRsCache::ReviewablePRsCache(Facts facts, double ttlSeconds, Clock clock, QObject* parent)
    : QObject(parent)
    , m_ttl(ttlSeconds)
    , m_facts(std::move(facts))
    , m_clock(std::move(clock))
{
}

QHash<QString, QList<PRStatus>> ReviewablePRsCache::prsByRepo() const
{
    QHash<QString, QList<PRStatus>> lists;
    // A repository whose fetches have all failed has an entry without a list; it is left out, not
    // shown as empty.
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it->prs)
            lists.insert(it.key(), *it->prs);
    return lists;
}

void ReviewablePRsCache::refresh(const QStringList& repoPaths, bool force)
{
    const QDateTime now = m_clock.now();
    std::optional<QString> stamp;
    for (const QString& path : repoPaths) {
        if (m_inFlight.contains(path))
            continue;
        // Forcing skips both the age and the sign-in test, but not the in-flight one above. With
        // 180 seconds to live, an entry 100 seconds old is skipped; one 200 seconds old is asked,
        // unless it was signed out under the stamp that still holds.
        if (const auto entry = m_entries.constFind(path); !force && entry != m_entries.cend()) {
            if (CacheWork::isFresh(entry->fetchedAt, now, m_ttl))
                continue;
            if (entry->signedOutAt) {
                // Read at most once a refresh, and not at all unless some expired entry was signed
                // out.
                if (!stamp)
                    stamp = signInStamp();
                if (*stamp == *entry->signedOutAt)
                    continue;
            }
        }
        // Marked while still queued, so a path listed twice or refreshed again before its turn is
        // queued once.
        m_inFlight.insert(path);
        m_waiting.append(path);
    }
    fetchWaiting();
}

void ReviewablePRsCache::fetchWaiting()
{
    while (m_fetching < maxFetchesAtOnce && !m_waiting.isEmpty()) {
        const QString path = m_waiting.takeFirst();
        ++m_fetching;
        CacheWork::fetch(
            this,
            [facts = m_facts, path]() -> Result<QList<PRStatus>> {
                // Both lists must succeed: the first failure is returned as the whole result, so
                // half an answer never replaces a stored list.
                Result<QList<PRStatus>> authored = facts.authoredPRs(path);
                if (!authored)
                    return authored;
                Result<QList<PRStatus>> requested = facts.reviewRequestedPRs(path);
                if (!requested)
                    return requested;
                return merge(*authored, *requested);
            },
            [this, path](Result<QList<PRStatus>> fetched) {
                // The slot is freed first, so a refresh made by a listener of the signal can use
                // it. Recording comes before the next start because a signed-out answer empties
                // the queue.
                --m_fetching;
                record(path, std::move(fetched));
                fetchWaiting();
            });
    }
}

void ReviewablePRsCache::record(const QString& repoPath, Result<QList<PRStatus>> fetched)
{
    m_inFlight.remove(repoPath);
    Entry& entry = m_entries[repoPath];
    // Failures are stamped too, which makes a failing repository wait out the time-to-live before
    // an unforced refresh asks again.
    entry.fetchedAt = m_clock.now();
    if (!fetched) {
        // A blip is not "nothing owed": the last answer stays until the next one.
        const bool signedOut = m_facts.isSignedOut && m_facts.isSignedOut(fetched.reason());
        if (!signedOut) {
            // Told once a repository until it answers or fails otherwise.
            if (entry.lastFailure != fetched.reason())
                log::failure(log::category("git"), QStringLiteral("Listing the pull requests to review"), fetched.reason());
            entry.lastFailure = fetched.reason();
            entry.signedOutAt.reset();
            return;
        }
        // gh has no sign-in at all, whatever the repository: the ones waiting
        // their turn are not asked either, and it is told once a sign-in.
        // (Each insertion may move the entries: none is held across them.)
        const QString stamp = signInStamp();
        const QDateTime at = entry.fetchedAt;
        entry.signedOutAt = stamp;
        entry.lastFailure.reset();
        // The queued paths leave the in-flight set along with the queue; left in it, they would be
        // skipped by every later refresh. Fetches already running are not stopped and report here
        // themselves.
        for (const QString& waiting : std::as_const(m_waiting)) {
            m_inFlight.remove(waiting);
            Entry& other = m_entries[waiting];
            other.fetchedAt = at;
            other.signedOutAt = stamp;
        }
        m_waiting.clear();
        if (m_signedOutTold != stamp)
            log::failure(log::category("git"), QStringLiteral("Listing the pull requests to review"), fetched.reason());
        m_signedOutTold = stamp;
        return;
    }
    entry.signedOutAt.reset();
    entry.lastFailure.reset();
    // No list yet differs from an empty list, so a first answer without pull requests is still
    // stored and signalled.
    if (entry.prs == *fetched)
        return;
    entry.prs = std::move(*fetched);
    emit changed();
}

QString ReviewablePRsCache::signInStamp() const
{
    return m_facts.signInStamp ? m_facts.signInStamp() : QString();
}

QList<PRStatus> ReviewablePRsCache::merge(const QList<PRStatus>& authored, const QList<PRStatus>& requested)
{
    // Authored 12 and 15 with requested 15 and 20 give 12, 15, 20; for 15 the authored copy is the
    // one kept.
    QList<PRStatus> merged = authored;
    QSet<qint64> numbers;
    for (const PRStatus& pr : authored)
        numbers.insert(pr.number);
    for (const PRStatus& pr : requested) {
        if (numbers.contains(pr.number))
            continue;
        numbers.insert(pr.number);
        merged.append(pr);
    }
    return merged;
}

} // namespace orlo
