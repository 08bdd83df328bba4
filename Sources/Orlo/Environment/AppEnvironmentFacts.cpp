// The snapshots the views draw from, rebuilt on every read from the
// workspace, the published state and the caches.

#include "Orlo/Environment/AppEnvironment.h"

#include "Orlo/Caches/BranchDiffStatCache.h"
#include "Orlo/Caches/LiveWorktreeCache.h"
#include "Orlo/Caches/ReviewablePRsCache.h"
#include "Orlo/Environment/SessionListRefresh.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Attention/SessionTurnState.h"
#include "OrloCore/Indexing/ThreadKey.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/State/SessionActivityStore.h"
#include "OrloCore/State/SessionContextStore.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Git/WorktreeStatusCache.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Handoff/PanelContextLedger.h"
#include "OrloShell/Review/ReviewModel.h"
#include "OrloShell/Workspace/WorkstreamAttribution.h"

namespace orlo {

// Builds a new set by walking the sessions on each call. A caller that goes through many panels
// should build it once and pass it to the second liveFacts, as homeFacts does.
QSet<QString> AppEnvironment::liveSessionIds() const
{
    QSet<QString> live;
    for (const SessionRecord& session : m_sessionList->sessions()) {
        if (session.isLive)
            live.insert(session.id);
    }
    return live;
}

// One entry per running agent panel, in panel order. Two panels in the same folder give that
// folder twice.
QStringList AppEnvironment::liveAgentCwds() const
{
    QStringList cwds;
    for (const Panel& panel : m_workspace->runningAgentPanels())
        cwds.append(panel.cwd);
    return cwds;
}

// Gives both the branch a panel was seen on and the one it was launched with, without choosing
// between them. The first comes from m_liveWorktrees, which resolvePanelContextsNow fills, so it
// is only as fresh as the last such pass.
QList<LivePanelIndex::Entry> AppEnvironment::livePanelEntries() const
{
    const Workspace& workspace = m_workspace->workspace();
    const QHash<QString, LiveWorktree::WorktreePanel>& worktrees = m_liveWorktrees->byPanel();
    QList<LivePanelIndex::Entry> entries;
    for (const Panel& panel : m_workspace->runningAgentPanels()) {
        LivePanelIndex::Entry entry;
        entry.panelId = panel.id;
        entry.repoPath = ThreadKey::repoPath(panel.cwd);
        // A panel the last pass did not place in a worktree keeps an unset live branch.
        if (const auto live = worktrees.constFind(panel.id); live != worktrees.cend())
            entry.liveBranch = live->branch;
        entry.launchBranch = panel.worktreeBranch;
        entry.workstreamId = WorkstreamAttribution::workstreamId(panel.id, workspace);
        entries.append(entry);
    }
    return entries;
}

// Counts panels of every kind in every space, running or stopped.
int AppEnvironment::totalPanelCount() const
{
    int count = 0;
    for (const Space& space : m_workspace->workspace().spaces)
        for (const Project& project : space.projects)
            count += int(project.panels.size());
    return count;
}

// For a single panel. It builds the whole set of live sessions for that one answer, so loops
// should use the overload below.
LiveFacts AppEnvironment::liveFacts(const Panel& panel) const
{
    return liveFacts(panel, liveSessionIds());
}

// Everything here is looked up by session id except the panel state and the running check, which
// go by panel id. A panel without a session therefore gets default facts, with no tint worked out
// even if its process runs.
LiveFacts AppEnvironment::liveFacts(const Panel& panel, const QSet<QString>& liveSessions) const
{
    LiveFacts facts;
    if (!panel.sessionId)
        return facts;
    const QString& sessionId = *panel.sessionId;
    const auto state = m_panelStates.constFind(panel.id);
    const std::optional<SessionActivityStore::Entry> activity = m_activityStore->latest(sessionId);
    if (const std::optional<SessionContextStore::Entry> context = m_contextStore->latest(sessionId)) {
        facts.model = context->displayModel();
        facts.context = context->contextRemaining();
    }
    // A panel with no published state passes nullopt, so tintFor can tell "unknown" from a real
    // state and decide from the running, live and flagged signals.
    facts.tint = LiveFacts::tintFor(panel.kind, state == m_panelStates.cend() ? std::nullopt : std::optional(*state),
                                    m_workspace->isRunning(panel.id), liveSessions.contains(sessionId),
                                    m_attention->flagged().contains(sessionId));
    // Set first so that a pending approval, checked next, can replace it.
    if (activity)
        facts.activity = activity->phrase;
    // The command an approval holds back has not run: the row says what the
    // session waits for, not "Running touch".
    if (m_attention->flagKind(sessionId) == AttentionKind::awaitingApproval)
        facts.activity = QStringLiteral("Waiting on your approval");
    // The measured turn duration wins. Without one, the age of the latest activity stands in, in
    // seconds: an activity 2500 ms old gives 2.5. With neither, elapsed stays unset.
    if (const std::optional<double> duration = m_turnState->turnDuration(sessionId))
        facts.elapsed = duration;
    else if (activity)
        facts.elapsed = activity->at.msecsTo(m_services.clock.now()) / 1000.0;
    return facts;
}

// Maps each session id to its folder and last activity. The first record with a folder wins for an
// id: if the first of two records has no cwd, it is skipped and the second one is used.
LiveWorktree::Observations AppEnvironment::liveCwdBySession() const
{
    LiveWorktree::Observations observations;
    for (const SessionRecord& record : m_sessionList->sessions())
        if (record.cwd && !observations.contains(record.id))
            observations.insert(record.id, LiveWorktree::Observation{*record.cwd, record.lastActivityAt});
    return observations;
}

// Runs one full pass and updates the caches from a single resolution, so contexts, worktrees,
// statuses and diff stats agree with each other. Unlike the snapshot methods it changes state, and
// livePanelEntries reads what it stores in m_liveWorktrees.
QList<LiveWorktree::WorktreePanel> AppEnvironment::resolvePanelContextsNow()
{
    QList<Project> projects;
    for (const Space& space : m_workspace->workspace().spaces)
        projects.append(space.projects);
    // Reads the reports as they stand before this pass hands its own resolutions to
    // m_panelContexts, so the update has to come after it.
    const QList<LiveWorktree::PanelResolution> resolutions = LiveWorktree::resolutions(
        projects, liveCwdBySession(), m_panelContexts->reports, m_repoBranches->worktreesByRepo());
    m_panelContexts->update(resolutions);
    const QList<LiveWorktree::WorktreePanel> worktrees = LiveWorktree::worktreePanels(resolutions);
    m_liveWorktrees->update(worktrees);
    // The status cache wants just the panel id and path, while the diff stats take the worktree
    // entries whole.
    QList<WorktreeStatusCache::PanelWorktree> statuses;
    for (const LiveWorktree::WorktreePanel& panel : worktrees)
        statuses.append({panel.panelId, panel.worktreePath});
    m_worktreeStatuses->refresh(statuses);
    m_worktreeDiffStats->refresh(worktrees);
    return worktrees;
}

// Answers from an index of session id to agent panels that is rebuilt only when marked stale. Code
// that changes which panels exist or which session they hold must set the flag, or this keeps
// answering from the old binding.
bool AppEnvironment::isBoundToRunningPanel(const QString& sessionId) const
{
    if (m_agentPanelsBySessionStale) {
        // Cleared before refilling because the loop appends; otherwise ids from the last build
        // would stay and repeat.
        m_agentPanelsBySession.clear();
        for (const Space& space : m_workspace->workspace().spaces)
            for (const Project& project : space.projects)
                for (const Panel& panel : project.panels)
                    if (panel.kind == PanelKind::agent && panel.sessionId)
                        m_agentPanelsBySession[*panel.sessionId].append(panel.id);
        m_agentPanelsBySessionStale = false;
    }
    const auto panels = m_agentPanelsBySession.constFind(sessionId);
    if (panels == m_agentPanelsBySession.cend())
        return false;
    // Running is asked of the workspace each time and not kept in the index, so a process starting
    // or stopping does not make the index stale. Several panels may hold one session, and one of
    // them running is enough.
    return std::any_of(panels->cbegin(), panels->cend(),
                       [this](const QString& panelId) { return m_workspace->isRunning(panelId); });
}

// Stricter than "running": the panel must be an agent, not hidden by a closing hand-off, have a
// controller and be busy. skyFacts and homeFacts both use it, so the two views show the same
// panels as live.
bool AppEnvironment::isLiveAgentPanel(const Panel& panel) const
{
    if (panel.kind != PanelKind::agent || m_handoffClose->hiding().contains(panel.id))
        return false;
    // A panel with no process in this run is stopped, however fresh its
    // session's transcript: after a quit the agent wrote its last lines
    // moments ago, and it is not running.
    return m_workspace->controller(panel.id) && m_workspace->isBusy(panel.id);
}

// The first name found wins: the custom title, the agent's title, the worktree branch, the
// session's title, then a name made from the agent. The two titles are skipped when empty, so a
// custom title of "" lets the agent's title through.
QString AppEnvironment::liveLabel(const Panel& panel) const
{
    if (panel.customTitle && !panel.customTitle->isEmpty())
        return *panel.customTitle;
    if (panel.agentTitle && !panel.agentTitle->isEmpty())
        return *panel.agentTitle;
    if (panel.worktreeBranch)
        return *panel.worktreeBranch;
    // Despite the name, sessionTitles is looked up by panel id, not by session id.
    const auto title = m_sessionList->sessionTitles().constFind(panel.id);
    if (title != m_sessionList->sessionTitles().constEnd())
        return *title;
    // Named after the panel's own agent.
    return panel.agentId == AgentID::claudeCode
        ? QStringLiteral("Claude session")
        : AgentRegistry::descriptor(panel.agentId).displayName + QStringLiteral(" session");
}

// Covers every space, where homeFacts covers the active one. Its rows carry just the id, label and
// fork count, so it never needs the session set that liveFacts takes.
SkyField::Facts AppEnvironment::skyFacts() const
{
    SkyField::Facts facts;
    const QHash<QString, SessionAttention::Flag>& flagged = m_attention->flagged();
    const Workspace& workspace = m_workspace->workspace();
    for (const Space& space : workspace.spaces) {
        for (const Project& project : space.projects) {
            for (const Panel& panel : project.panels) {
                if (!isLiveAgentPanel(panel))
                    continue;
                LiveRow row;
                row.panelId = panel.id;
                row.label = liveLabel(panel);
                // value gives 0 for a panel without forks on record and, unlike operator[], adds
                // no entry.
                row.forkCount = m_sessionList->forkCounts().value(panel.id);
                // The list is created with the first live panel, so a project without one has no
                // key in the map at all.
                facts.live[project.id].append(row);
                facts.agentSymbols.insert(panel.id, AgentRegistry::descriptor(panel.agentId).symbolName);
                if (panel.sessionId && flagged.contains(*panel.sessionId))
                    facts.attentionPanelIds.insert(panel.id);
            }
        }
        const auto identity = m_workspace->identityForSpace(space.id);
        // A label is added only for an identity that was found and is not the home one. A failed
        // lookup and the home identity look the same to the view: no entry for that space.
        if (const auto* found = std::get_if<Identity>(&identity); found && found->id != Identity::homeId())
            facts.identityLabels.insert(space.id, found->name);
    }
    facts.activeSpaceId = m_workspace->activeSpaceId();
    return facts;
}

// The live rows and dormant counts come from the active space and stay empty when there is none.
// The rest is filled either way, and the threads are built from all spaces.
HomeField::Facts AppEnvironment::homeFacts() const
{
    HomeField::Facts facts;
    if (const std::optional<Space> space = m_workspace->activeSpace()) {
        // Built once before the loops so that liveFacts does not walk all sessions again for each
        // panel.
        const QSet<QString> liveSessions = liveSessionIds();
        const QHash<QString, int>& forkCounts = m_sessionList->forkCounts();
        for (const Project& project : space->projects) {
            for (const Panel& panel : project.panels) {
                if (isLiveAgentPanel(panel)) {
                    const LiveFacts live = liveFacts(panel, liveSessions);
                    // The values are matched to LiveRow's fields by position, so reordering those
                    // fields means changing this line too.
                    facts.live[project.id].append(LiveRow{panel.id, liveLabel(panel), forkCounts.value(panel.id),
                                                          live.activity, live.model, live.context, live.elapsed,
                                                          live.tint});
                } else if (!m_workspace->isRunning(panel.id)) {
                    // Counts stopped panels of any kind. A panel that runs but is not live, such
                    // as a running non-agent panel or an idle agent, falls in neither group: two
                    // live agents, one running non-agent panel and three stopped ones give two
                    // rows and a count of 3.
                    ++facts.dormantCounts[project.id];
                }
            }
        }
    }
    facts.threads = boardRows();
    facts.queue = m_intentModel->queueItems();
    facts.earlierRuns = m_intentModel->earlierRuns();
    facts.tangents = m_intentModel->tangentItems();
    const QMap<QString, ProjectSessionTotals>& totals = m_sessionList->sessionTotals();
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        facts.lastTouchedByPath.insert(it.key(), it->lastActivityAt);
    facts.cards = homeMemoryCards();
    facts.reviews = m_reviewModel->reviews();
    facts.reads = m_reviewModel->reads();
    // Only what the page reads: the branches of the repositories its memory
    // cards are on, the repositories with pull requests waiting. A scan of a
    // repository the page shows nothing of then leaves the facts as they were.
    const QHash<QString, QSet<QString>> branches = m_repoBranches->branchesByRepo();
    // as_const keeps the loop from detaching the implicitly shared list. Several cards on one
    // repository insert the same entry again, which changes nothing.
    for (const MemoryCardRecord& card : std::as_const(facts.cards))
        if (const auto known = branches.constFind(card.repoPath); known != branches.cend())
            facts.branchesByRepo.insert(known.key(), *known);
    const QHash<QString, QList<PRStatus>> pullRequests = m_reviewablePRs->prsByRepo();
    // A repository whose list is empty is left out, so a key here means there is at least one pull
    // request.
    for (auto it = pullRequests.cbegin(); it != pullRequests.cend(); ++it)
        if (!it->isEmpty())
            facts.pullRequestsByRepo.insert(it.key(), *it);
    facts.gitFacts = m_threadGitFacts->entriesByThread();
    facts.sessionWorkstreams = m_intentModel->sessionWorkstreams();
    facts.sessionLastActivity = m_sessionList->workstreamSessionActivity();
    return facts;
}

// Gathers what ThreadBoard needs to place its rows. It takes all spaces and names the active one
// beside them, leaving any choice between them to the board.
ThreadBoard::Facts AppEnvironment::boardFacts() const
{
    const Workspace& workspace = m_workspace->workspace();
    ThreadBoard::Facts facts;
    facts.spaces = workspace.spaces;
    facts.activeSpaceId = m_workspace->activeSpaceId();
    facts.livePanels = LivePanelIndex::byRepo(livePanelEntries(), m_repoBranches->currentBranchByRepo());
    facts.branchesByRepo = m_repoBranches->branchesByRepo();
    const QHash<QString, QList<WorktreeEntry>> worktrees = m_repoBranches->worktreesByRepo();
    for (auto it = worktrees.cbegin(); it != worktrees.cend(); ++it) {
        // operator[] makes the entry before any branch is seen, so a known repository whose
        // worktrees have no branch gets an empty set, while an unknown one has no key.
        QSet<QString>& branches = facts.worktreeBranchesByRepo[it.key()];
        for (const WorktreeEntry& worktree : *it)
            if (worktree.branch)
                branches.insert(*worktree.branch);
    }
    return facts;
}

// Works the board out anew on each call, including the live panel entries. homeFacts and
// homeThreadsToSize each call it, so they agree as long as nothing changes in between.
QList<ThreadBoardRow> AppEnvironment::boardRows() const
{
    return ThreadBoard::rows(m_intentModel->currentNexts(), m_reviewModel->reviews(), homeMemoryCards(),
                             boardFacts());
}

// Lists each repository and branch pair once, in board order, with the worktree holding it. Two
// rows on the same branch of one repository give a single thread, so its git facts are not asked
// for twice.
QList<ThreadGitFactsCache::Thread> AppEnvironment::homeThreadsToSize() const
{
    const QHash<QString, QList<WorktreeEntry>> worktrees = m_repoBranches->worktreesByRepo();
    QSet<QString> seen;
    QList<ThreadGitFactsCache::Thread> threads;
    for (const ThreadBoardRow& row : boardRows()) {
        const QString key = ThreadGitFacts::branchKey(row.repoPath, row.branch);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        ThreadGitFactsCache::Thread thread{row.repoPath, row.branch, std::nullopt};
        // Takes the first worktree on the branch. If none is on it the path stays nullopt, and the
        // thread is still listed.
        for (const WorktreeEntry& worktree : worktrees.value(row.repoPath))
            if (worktree.branch == row.branch) {
                thread.worktreePath = worktree.path;
                break;
            }
        threads.append(thread);
    }
    return threads;
}

// Gives a reference, not a copy. homeFacts copies the cards into its snapshot, which then does not
// change when they are refreshed.
const QList<MemoryCardRecord>& AppEnvironment::homeMemoryCards() const
{
    return m_sessionList->memoryCards();
}

void AppEnvironment::refreshHomeMemoryCards()
{
    m_sessionList->refreshMemoryCards();
}

} // namespace orlo
