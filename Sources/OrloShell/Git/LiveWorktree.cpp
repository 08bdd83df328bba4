/*
 * Settles which checkout an agent panel works in by comparing normalised paths. For each agent
 * panel, resolutions() looks up what is known of it and hands that to locate(), which picks one
 * directory by strength of evidence and normally passes it to classify(). Classification takes the
 * deepest listed worktree holding the directory and falls back to the project folder when none
 * does. The panels() overloads run the same path and keep just the results that are worktrees. The
 * one state kept between calls is the path cache inside a Classifier.
 */
#include "OrloShell/Git/LiveWorktree.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Git/PathNormalization.h"

namespace orlo::LiveWorktree {

namespace {

struct Match {
    WorktreeEntry entry;
    QString normalizedPath;
    // Inferred from the layout of the listed paths in innermost(), not read from git: true when
    // another listed checkout lies inside this one.
    bool isMainCheckout = false;
};

// An empty folder holds nothing (a project without a folder must not claim
// every absolute path).
bool folderContains(const QString& normalizedFolder, const QString& normalizedPath)
{
    return !normalizedFolder.isEmpty() && PathNormalization::contains(normalizedFolder, normalizedPath);
}

QStringList normalizedPaths(const QList<WorktreeEntry>& worktrees)
{
    QStringList normalized;
    normalized.reserve(worktrees.size());
    for (const WorktreeEntry& listed : worktrees)
        normalized.append(PathNormalization::normalize(listed.path));
    return normalized;
}

// Expects `normalized` to hold the normalised path of each worktree at the same index; a shorter
// list would be read past its end.
std::optional<Match> innermost(const QString& normalizedCwd, const QList<WorktreeEntry>& worktrees, const QStringList& normalized)
{
    // The folders that hold the directory all lie on one line of ancestors, so the longest path is
    // the deepest. For /p/wt/a/src with /p and /p/wt/a listed, lengths 2 and 7 make /p/wt/a win.
    // Starting at -1 lets the first match in, and the strict comparison keeps the earlier entry
    // when two have the same length.
    qsizetype best = -1;
    qsizetype bestLength = -1;
    for (qsizetype i = 0; i < worktrees.size(); ++i) {
        if (!folderContains(normalized.at(i), normalizedCwd))
            continue;
        const qsizetype length = text::graphemeCount(normalized.at(i));
        if (length > bestLength) {
            best = i;
            bestLength = length;
        }
    }
    if (best < 0)
        return std::nullopt;

    const QString& matched = normalized.at(best);
    bool holdsAnother = false;
    for (const QString& other : normalized) {
        // The inequality keeps a checkout from counting as its own content, also when the same
        // path is listed twice. With /p and /p/wt/a listed, /p holds another and /p/wt/a does not.
        if (other != matched && folderContains(matched, other)) {
            holdsAnother = true;
            break;
        }
    }
    return Match{worktrees.at(best), matched, holdsAnother};
}

std::optional<Match> innermost(const QString& cwd, const QList<WorktreeEntry>& worktrees)
{
    return innermost(PathNormalization::normalize(cwd), worktrees, normalizedPaths(worktrees));
}

std::optional<std::pair<Observation, PanelLocationEvidence>> freshest(const std::optional<Observation>& session,
                                                                      const std::optional<Observation>& reported)
{
    if (session && reported) {
        // At equal times the agent's own report wins, because the session must be strictly later
        // to be chosen.
        if (session->at > reported->at)
            return std::pair{*session, PanelLocationEvidence::sessionCwd};
        return std::pair{*reported, PanelLocationEvidence::agentReported};
    }
    if (session)
        return std::pair{*session, PanelLocationEvidence::sessionCwd};
    if (reported)
        return std::pair{*reported, PanelLocationEvidence::agentReported};
    return std::nullopt;
}

} // namespace

Classifier::Classifier(const QString& projectPath, const QList<WorktreeEntry>& worktrees)
    : m_projectPath(projectPath), m_worktrees(worktrees)
{
    m_normalizedProject = normalized(projectPath);
    // Filled in the order of m_worktrees, as innermost() pairs the two lists by index.
    m_normalizedWorktrees.reserve(worktrees.size());
    for (const WorktreeEntry& listed : worktrees)
        m_normalizedWorktrees.append(normalized(listed.path));
}

// Fills the cache although it is const, so classify() writes too, and one Classifier must not be
// used from several threads without a lock. Entries are kept as long as the object lives: a
// symbolic link changed meanwhile is not noticed until a new Classifier is made.
QString Classifier::normalized(const QString& path) const
{
    // The project folder is also the first worktree listed, and directories
    // often are the folder or a worktree: each is resolved once.
    const auto known = m_normalized.constFind(path);
    if (known != m_normalized.constEnd())
        return *known;
    return *m_normalized.insert(path, PathNormalization::normalize(path));
}

PanelLocation Classifier::classify(const QString& cwd) const
{
    const QString normalizedCwd = normalized(cwd);
    if (const auto match = innermost(normalizedCwd, m_worktrees, m_normalizedWorktrees)) {
        // The project's own folder is its main checkout, also when no other
        // worktree is listed and whatever it has checked out.
        const bool isProjectFolder = !m_normalizedProject.isEmpty() && match->normalizedPath == m_normalizedProject;
        if (match->isMainCheckout || isProjectFolder)
            return PanelLocation::main(m_projectPath);
        // The result carries the path as listed, not its normalised form; an absent and an empty
        // branch are both treated as a detached head.
        if (match->entry.branch && !match->entry.branch->isEmpty())
            return PanelLocation::worktree(m_projectPath, match->entry.path, *match->entry.branch);
        return PanelLocation::unknown(PanelLocationGap::detachedHead);
    }
    // Reached when no listed checkout holds the directory. Inside the project folder, an empty
    // listing leaves open whether the directory belongs to a worktree, so the answer is a gap;
    // with a listing that names other checkouts, it counts as the main one.
    if (folderContains(m_normalizedProject, normalizedCwd)) {
        if (m_worktrees.isEmpty())
            return PanelLocation::unknown(PanelLocationGap::noListing);
        return PanelLocation::main(m_projectPath);
    }
    return PanelLocation::outside(cwd);
}

PanelLocation classify(const QString& cwd, const QString& projectPath, const QList<WorktreeEntry>& worktrees)
{
    return Classifier(projectPath, worktrees).classify(cwd);
}

std::optional<WorktreeEntry> entry(const std::optional<QString>& cwd, const QList<WorktreeEntry>& worktrees)
{
    if (!cwd)
        return std::nullopt;
    const auto match = innermost(*cwd, worktrees);
    if (!match || match->isMainCheckout || !match->entry.branch || match->entry.branch->isEmpty())
        return std::nullopt;
    return match->entry;
}

std::optional<QString> branch(const std::optional<QString>& cwd, const QList<WorktreeEntry>& worktrees)
{
    if (const auto found = entry(cwd, worktrees))
        return found->branch;
    return std::nullopt;
}

Resolution locate(const Panel& panel, const QString& projectPath, const std::optional<Observation>& session,
                  const std::optional<Observation>& reported, const QList<WorktreeEntry>& worktrees)
{
    // An observed directory outranks whatever was stored at launch, even when it turns out to lie
    // outside the project.
    if (const auto chosen = freshest(session, reported)) {
        const QString& cwd = chosen->first.cwd;
        return Resolution{classify(cwd, projectPath, worktrees), chosen->second, cwd};
    }
    // The stored branch is taken at its word: the launch directory becomes the worktree's path
    // without being classified, so this answer does not depend on the listing.
    if (panel.worktreeBranch) {
        return Resolution{PanelLocation::worktree(projectPath, panel.cwd, *panel.worktreeBranch),
                          PanelLocationEvidence::storedWorktreeBranch, panel.cwd};
    }
    if (!panel.cwd.isEmpty())
        return Resolution{classify(panel.cwd, projectPath, worktrees), PanelLocationEvidence::launchCwd, panel.cwd};
    // The evidence here is just the last step tried; the missing directory and the noCwd gap tell
    // that nothing was found.
    return Resolution{PanelLocation::unknown(PanelLocationGap::noCwd), PanelLocationEvidence::launchCwd, std::nullopt};
}

QList<PanelResolution> resolutions(const QList<Project>& projects, const Observations& sessions,
                                   const Observations& reports, const WorktreesByRepo& worktreesByRepo)
{
    QList<PanelResolution> result;
    for (const Project& project : projects) {
        // A project without an entry gets an empty list, which classify() later turns into
        // noListing for directories in its folder.
        const QList<WorktreeEntry> listing = worktreesByRepo.value(project.path);
        for (const Panel& panel : project.panels) {
            if (panel.kind != PanelKind::agent)
                continue;
            // Stays empty both when the panel has no session id and when the id has no
            // observation; locate() treats the two alike.
            std::optional<Observation> session;
            if (panel.sessionId) {
                const auto found = sessions.constFind(*panel.sessionId);
                if (found != sessions.constEnd())
                    session = *found;
            }
            std::optional<Observation> reported;
            const auto report = reports.constFind(panel.id);
            if (report != reports.constEnd())
                reported = *report;
            result.append(PanelResolution{panel.id, panel.sessionId, project.path,
                                          locate(panel, project.path, session, reported, listing)});
        }
    }
    return result;
}

QList<WorktreePanel> worktreePanels(const QList<PanelResolution>& resolutions)
{
    QList<WorktreePanel> result;
    for (const PanelResolution& resolution : resolutions) {
        if (const auto* worktree = std::get_if<PanelLocation::Worktree>(&resolution.resolution.location.value))
            result.append(WorktreePanel{resolution.panelId, worktree->repoPath, worktree->path, worktree->branch});
    }
    return result;
}

QList<WorktreePanel> panels(const QList<Project>& projects, const Observations& sessions, const Observations& reports,
                            const WorktreesByRepo& worktreesByRepo)
{
    return worktreePanels(resolutions(projects, sessions, reports, worktreesByRepo));
}

QList<WorktreePanel> panels(const QList<Project>& projects, const QHash<QString, QString>& cwdBySession,
                            const WorktreesByRepo& worktreesByRepo)
{
    // The time only fills the field: no reports are passed on, so freshest() has nothing to
    // compare it with.
    static const QDateTime distantPast(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    Observations sessions;
    for (auto it = cwdBySession.constBegin(); it != cwdBySession.constEnd(); ++it)
        sessions.insert(it.key(), Observation{it.value(), distantPast});
    return panels(projects, sessions, {}, worktreesByRepo);
}

} // namespace orlo::LiveWorktree
