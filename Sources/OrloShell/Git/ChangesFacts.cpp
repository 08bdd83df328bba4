/*
 * Gathers what a view of a repository's checkouts needs: status, recent commits, commits ahead of
 * the main branch, merged branches, running merges, and which session last edited each changed
 * file. load does this for every checkout and history for a single one, without status and
 * attribution. attribute joins two sources, the last commit time of each path from git and the
 * recorded edits from the session index. The git commands run here are reads, and a failed one
 * leaves its facts out instead of stopping the rest.
 */
#include "OrloShell/Git/ChangesFacts.h"

#include "OrloCore/Indexing/SessionDisplayTitle.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/SubagentMeta.h"
#include "OrloShell/Git/GitRunner.h"
#include "OrloShell/Git/WorkingTreeStatusReader.h"
#include "OrloShell/Git/WorktreeManager.h"

#include <QDir>
#include <QFileInfo>

namespace orlo::ChangesFacts {

namespace {

// Paths per git run when asking their last commits: well under the kernel's
// limit on a command line whatever the names' lengths.
constexpr qsizetype pathsPerRun = 1000;
constexpr qsizetype bytesPerRun = 256 * 1024;

// Older than every recorded edit: a file never committed is attributed to
// the last session that edited it at any time.
QDateTime distantPast() { return QDateTime::fromSecsSinceEpoch(0, Qt::UTC); }

// Reads "log --format=%x01%ct --name-only -z": a header "\x01<time>" field,
// then the commit's paths, the first after a line feed, each NUL-terminated.
// Newest commits come first, so a path's first time is its last commit.
void readLastTimes(const QString& output, QHash<QString, QDateTime>& times)
{
    QDateTime current;
    bool firstAfterHeader = false;
    for (const QStringView field : QStringView(output).split(QChar(u'\0'))) {
        if (field.startsWith(QChar(u'\x01'))) {
            // A header whose time does not parse makes current invalid, and the paths under it are
            // then skipped rather than credited to the commit before.
            bool ok = false;
            const qint64 seconds = field.mid(1).toLongLong(&ok);
            current = ok ? QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC) : QDateTime();
            firstAfterHeader = true;
            continue;
        }
        QStringView path = field;
        if (firstAfterHeader && path.startsWith(QLatin1Char('\n')))
            path = path.mid(1);
        firstAfterHeader = false;
        if (path.isEmpty() || !current.isValid())
            continue;
        const QString key = path.toString();
        // The first time seen must stay. If a path appears under 300 and then under 200, it keeps
        // 300, its newest commit.
        if (!times.contains(key))
            times.insert(key, current);
    }
}

} // namespace

// Asks git in chunks, so 2500 short paths take three runs of 1000, 1000 and 500. A path that has
// no commit, or whose run failed, is simply missing from the result.
QHash<QString, QDateTime> lastCommitTimes(const QString& checkout, const QStringList& paths)
{
    QHash<QString, QDateTime> times;
    qsizetype start = 0;
    while (start < paths.size()) {
        QStringList chunk;
        qsizetype bytes = 0;
        while (start < paths.size() && chunk.size() < pathsPerRun && bytes < bytesPerRun) {
            // One UTF-16 unit takes at most three bytes in UTF-8, plus one for the terminator.
            // Paths of 100 units count 301 bytes each, so a chunk closes after 871 of them, before
            // the limit of 1000 paths. The limit is tested before adding, so even one very long
            // path gets into a chunk and the loop moves on.
            bytes += paths.at(start).size() * 3 + 1;
            chunk.append(paths.at(start++));
        }
        // The paths are file names, not patterns: --literal-pathspecs keeps "*" or "[" in a name
        // from matching other files, and "--" keeps a name that starts with a dash from being read
        // as an option. -z gives names unquoted, which lets them match the paths asked for.
        const Git::RunResult result = Git::read(
            checkout, QStringList{QStringLiteral("--literal-pathspecs"), QStringLiteral("log"),
                                  QStringLiteral("--format=%x01%ct"), QStringLiteral("--name-only"), QStringLiteral("-z"),
                                  QStringLiteral("--no-renames"), QStringLiteral("--")}
                          + chunk);
        if (result.status == 0)
            readLastTimes(result.output, times);
    }
    return times;
}

// Each lookup that fails, or a null index, leaves its part empty; the title is then made from what
// remains, in the end from the session id alone.
QString sessionTitle(const QString& sessionId, const std::shared_ptr<SessionIndex>& index)
{
    std::optional<SessionRecord> record;
    QStringList candidates;
    if (index) {
        if (auto found = index->session(sessionId, QDateTime::currentDateTimeUtc()))
            record = *found;
        if (auto messages = index->earliestUserMessages({sessionId}, 5))
            candidates = messages->value(sessionId);
    }
    const std::optional<QString> description =
        record ? SubagentMeta::description(record->projectPath, sessionId) : std::nullopt;
    return SessionDisplayTitle::make(sessionId, candidates, description);
}

QHash<QString, CheckoutAttribution> attribute(const QString& checkout, const WorkingTreeStatus& status,
                                              const std::shared_ptr<SessionIndex>& index)
{
    QHash<QString, CheckoutAttribution> result;
    if (!index || status.isEmpty())
        return result;
    // An untracked file has no last commit; every other changed path is
    // asked of git in one run.
    QStringList committed;
    for (const QList<ChangeEntry>* side : {&status.staged, &status.unstaged})
        for (const ChangeEntry& change : *side)
            if (change.kind != ChangeKind::untracked)
                committed.append(change.path);
    // A file with both staged and unstaged changes is listed on each side but needs asking only
    // once.
    committed.removeDuplicates();
    const QHash<QString, QDateTime> times = lastCommitTimes(checkout, committed);

    QHash<QString, QString> titles;
    const QString root = checkout.endsWith(QLatin1Char('/')) ? checkout : checkout + QLatin1Char('/');
    for (const QList<ChangeEntry>* side : {&status.staged, &status.unstaged}) {
        for (const ChangeEntry& change : *side) {
            // Edits before the last commit belong to work already committed, so only later ones
            // count. Paths without a known commit time use the epoch, which lets any recorded edit
            // qualify.
            const QDateTime since = times.value(change.path, distantPast());
            const auto session = index->lastEditingSession(root + change.path, since);
            if (!session || !*session || (*session)->isEmpty())
                continue;
            const QString& id = **session;
            // One session often edits many files, so its title is looked up once and reused.
            auto title = titles.constFind(id);
            if (title == titles.constEnd())
                title = titles.insert(id, sessionTitle(id, index));
            result.insert(change.id(), CheckoutAttribution{id, *title});
        }
    }
    return result;
}

LoadedFacts load(const QString& repo, const QList<WorktreeEntry>& checkouts, const std::shared_ptr<SessionIndex>& index)
{
    LoadedFacts facts;
    facts.checkouts = checkouts;
    facts.mergedBranches = WorktreeManager::mergedBranches(repo);
    if (checkouts.isEmpty())
        return facts;
    // The first checkout is taken as the main one, the base for the commits-ahead counts, so the
    // order of the list matters.
    const WorktreeEntry& main = checkouts.first();
    for (const WorktreeEntry& entry : checkouts) {
        const WorkingTreeStatus status = WorkingTreeStatusReader::read(entry.path);
        facts.statuses.insert(entry.path, status);
        facts.commits.insert(entry.path, RecentCommitsReader::read(entry.path, recentCommitLimit));
        // The main checkout is not compared with itself, and without a main branch there is
        // nothing to compare with. A missing entry in aheadCounts therefore means not known, not
        // zero.
        if (entry.path != main.path && main.branch) {
            if (const auto ahead = RecentCommitsReader::commitsAhead(entry.path, *main.branch))
                facts.aheadCounts.insert(entry.path, *ahead);
        }
        // Uses the status already read above, so the attributions match the entries stored for
        // this checkout.
        facts.attributions.insert(entry.path, attribute(entry.path, status, index));
        if (mergeInProgress(entry.path))
            facts.merging.insert(entry.path);
    }
    return facts;
}

LoadedFacts load(const QString& repo, const std::shared_ptr<SessionIndex>& index)
{
    return load(repo, WorktreeManager::list(repo), index);
}

CheckoutHistory history(const QString& repo, const QString& checkout, const std::optional<QString>& mainPath,
                        const std::optional<QString>& mainBranch)
{
    CheckoutHistory result;
    result.commits = RecentCommitsReader::read(checkout, recentCommitLimit);
    // Without a mainPath the checkout cannot be recognised as the main one, so the count is still
    // made as long as a main branch is given.
    if (!(mainPath && *mainPath == checkout) && mainBranch)
        result.ahead = RecentCommitsReader::commitsAhead(checkout, *mainBranch);
    result.mergedBranches = WorktreeManager::mergedBranches(repo);
    result.merging = mergeInProgress(checkout);
    return result;
}

bool mergeInProgress(const QString& checkout)
{
    // Git keeps MERGE_HEAD while a merge is unfinished. Its place is asked of git because a linked
    // worktree has its own git directory, so a fixed ".git/MERGE_HEAD" would miss it there.
    const Git::RunResult result =
        Git::read(checkout, {QStringLiteral("rev-parse"), QStringLiteral("--git-path"), QStringLiteral("MERGE_HEAD")});
    // The path is git's one line: relative to the checkout in the main one,
    // absolute in a linked worktree.
    QString path = result.output;
    if (result.status != 0 || !path.endsWith(u'\n'))
        return false;
    path.chop(1);
    // absoluteFilePath joins a relative answer to the checkout and leaves an absolute one as it
    // is. An answer with a second line is not a single path and counts as no merge.
    return !path.isEmpty() && !path.contains(u'\n') && QFileInfo::exists(QDir(checkout).absoluteFilePath(path));
}

} // namespace orlo::ChangesFacts
