/*
 * Keeps pull request status per repository and branch under one joined key. refresh() starts a
 * background fetch for each pair neither fresh nor in flight, and record() stores the answer,
 * carrying the start of a failing run from the old entry to the new. statusByRepo() splits the
 * keys again to build nested maps.
 */
#include "Orlo/Caches/PRStatusCache.h"

#include "Orlo/Caches/CacheWork.h"
#include "OrloCore/Foundation/Log.h"
#include "OrloShell/Git/GitHub.h"

namespace orlo {

namespace {

// Git forbids control characters in branch names, so the separator cannot occur in a valid branch.
constexpr QChar separator(0x0001);

bool failing(const std::optional<PRStatus>& status)
{
    return status && status->checksState == ChecksState::failing;
}

} // namespace

PRStatusCache::Facts PRStatusCache::Facts::live()
{
    return {[](const QString& repoPath, const QString& branch) { return GitHub::prStatus(repoPath, branch); }};
}

QString PRStatusCache::key(const QString& repoPath, const QString& branch)
{
    return repoPath + separator + branch;
}

PRStatusCache::PRStatusCache(double ttlSeconds, Facts facts, Clock clock, QObject* parent)
    : QObject(parent)
    , m_ttl(ttlSeconds)
    , m_facts(std::move(facts))
    , m_clock(std::move(clock))
{
}

void PRStatusCache::refresh(const QList<QPair<QString, QString>>& branches)
{
    if (branches.isEmpty())
        return;
    const QDateTime now = m_clock.now();
    for (const auto& [repoPath, branch] : branches) {
        const QString k = key(repoPath, branch);
        const auto entry = m_entries.constFind(k);
        if (entry != m_entries.cend() && CacheWork::isFresh(entry->fetchedAt, now, m_ttl))
            continue;
        // Also catches a pair repeated in the list, since its first occurrence has just been
        // inserted.
        if (m_inFlight.contains(k))
            continue;
        m_inFlight.insert(k);
        CacheWork::fetch(
            this, [facts = m_facts, repoPath, branch] { return facts.prStatus(repoPath, branch); },
            [this, k](Result<std::optional<PRStatus>> status) { record(k, std::move(status)); });
    }
}

void PRStatusCache::record(const QString& key, Result<std::optional<PRStatus>> fetched)
{
    if (!fetched) {
        // Known before stays; the next fetch waits for the time-to-live.
        log::failure(log::category("git"), QStringLiteral("Reading the pull request"), fetched.reason());
        m_inFlight.remove(key);
        // Renewing the time stops a failing tool from being run on every refresh. A first fetch
        // that fails leaves an entry without a status, and changed() stays silent.
        if (auto entry = m_entries.find(key); entry != m_entries.end())
            entry->fetchedAt = m_clock.now();
        else
            m_entries.insert(key, Entry{std::nullopt, std::nullopt, m_clock.now()});
        return;
    }
    std::optional<PRStatus> status = std::move(*fetched);
    std::optional<QDateTime> since;
    // Failing at 10:00 and 10:05 keeps 10:00; a passing fetch at 10:10 clears it, and failing
    // again at 10:15 starts from there. A fetch that itself fails leaves the run unbroken. The
    // previous entry must be read before the insert below replaces it.
    if (failing(status)) {
        const auto previous = m_entries.constFind(key);
        if (previous != m_entries.cend() && failing(previous->status))
            since = previous->checksFailingSince;
        else
            since = m_clock.now();
    }
    m_entries.insert(key, Entry{std::move(status), since, m_clock.now()});
    m_inFlight.remove(key);
    emit changed();
}

std::optional<PRStatus> PRStatusCache::status(const QString& repoPath, const QString& branch) const
{
    const auto entry = m_entries.constFind(key(repoPath, branch));
    // Empty both for a branch never fetched and for one whose entry holds no status.
    return entry == m_entries.cend() ? std::nullopt : entry->status;
}

QHash<QString, QHash<QString, PRStatus>> PRStatusCache::statusByRepo() const
{
    QHash<QString, QHash<QString, PRStatus>> result;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (!it->status)
            continue;
        // With empty parts skipped, a key with an empty path or branch yields fewer than two parts
        // and is left out.
        const QStringList parts = it.key().split(separator, Qt::SkipEmptyParts);
        if (parts.size() != 2)
            continue;
        // The failing time is set on a copy, because the entry keeps it beside the status.
        PRStatus status = *it->status;
        status.checksFailingSince = it->checksFailingSince;
        result[parts[0]].insert(parts[1], status);
    }
    return result;
}

} // namespace orlo
