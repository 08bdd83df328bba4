/*
 * Gathers git facts for thread branches on workers and stores them under a key made of repository
 * and branch. A refresh starts one gathering for each key that is neither in flight nor fresh; the
 * worker runs the git calls in sequence on its own copies, and the landing stores the facts, frees
 * the key and signals. Readers get a copy of what is stored and never wait for git.
 */
#include "Orlo/Caches/ThreadGitFactsCache.h"

#include "Orlo/Caches/CacheWork.h"
#include "OrloShell/Git/DiffReader.h"
#include "OrloShell/Git/WorktreeManager.h"

namespace orlo {

ThreadGitFactsCache::GitFacts ThreadGitFactsCache::GitFacts::live()
{
    GitFacts git;
    git.mergeBase = [](const QString& repo, const QString& branch, const QString& base) {
        return DiffReader::mergeBase(repo, branch, base);
    };
    git.numstat = [](const QString& checkout, const QString& base, const std::optional<QString>& tip) {
        return DiffReader::numstat(checkout, base, tip);
    };
    git.head = [](const QString& checkout) { return DiffReader::head(checkout); };
    git.revParse = [](const QString& repo, const QString& rev) { return DiffReader::revParse(repo, rev); };
    git.isDirty = [](const QString& worktree) {
        const std::optional<WorktreeStatus> status = WorktreeManager::status(worktree);
        // A status that could not be read counts as not dirty.
        return status && status->isDirty;
    };
    git.currentBranch = [](const QString& repo) { return WorktreeManager::currentBranch(repo); };
    git.defaultBranch = [](const QString& repo) { return WorktreeManager::defaultBranch(repo); };
    return git;
}

ThreadGitFactsCache::ThreadGitFactsCache(double ttlSeconds, GitFacts gitFacts, Clock clock, QObject* parent)
    : QObject(parent)
    , m_ttl(ttlSeconds)
    , m_git(std::move(gitFacts))
    , m_clock(std::move(clock))
{
}

QHash<QString, ThreadGitFacts> ThreadGitFactsCache::entriesByThread() const
{
    QHash<QString, ThreadGitFacts> facts;
    facts.reserve(m_entries.size());
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        facts.insert(it.key(), it->facts);
    return facts;
}

void ThreadGitFactsCache::refresh(const QList<Thread>& threads, const QDateTime& now)
{
    for (const Thread& thread : threads) {
        // The worktree path is not part of the key, so two threads on one branch of a repository
        // share an entry, and the first one listed is gathered.
        const QString key = ThreadGitFacts::branchKey(thread.repoPath, thread.branch);
        if (m_inFlight.contains(key))
            continue;
        if (const auto entry = m_entries.constFind(key);
            entry != m_entries.cend() && CacheWork::isFresh(entry->fetchedAt, now, m_ttl))
            continue;
        m_inFlight.insert(key);
        CacheWork::fetch(
            this, [git = m_git, thread] { return gather(git, thread); },
            [this, key](ThreadGitFacts facts) {
                // Stamped with the time of landing, not the caller's time, so a slow gathering
                // does not shorten the entry's life. Both the store and the flight mark are
                // settled before the signal, so listeners see the finished state.
                m_entries.insert(key, Entry{std::move(facts), m_clock.now()});
                m_inFlight.remove(key);
                emit changed();
            });
    }
}

ThreadGitFacts ThreadGitFactsCache::gather(const GitFacts& git, const Thread& thread)
{
    // With the repository's folder on "dev", thread "fix" is measured against "dev"; with the
    // folder on "fix" itself, against the default branch.
    std::optional<QString> base = git.currentBranch(thread.repoPath);
    if (!base || *base == thread.branch)
        base = git.defaultBranch(thread.repoPath);
    ThreadGitFacts facts;
    facts.tipSha = thread.worktreePath ? git.head(*thread.worktreePath) : git.revParse(thread.repoPath, thread.branch);
    // "main" is the last resort when neither lookup names a branch. Without a merge base the size
    // is left as constructed.
    const std::optional<QString> mergeBase =
        git.mergeBase(thread.repoPath, thread.branch, base.value_or(QStringLiteral("main")));
    if (mergeBase)
        facts.size = thread.worktreePath ? git.numstat(*thread.worktreePath, *mergeBase, std::nullopt)
                                         : git.numstat(thread.repoPath, *mergeBase, thread.branch);
    facts.isDirty = thread.worktreePath && git.isDirty(*thread.worktreePath);
    return facts;
}

} // namespace orlo
