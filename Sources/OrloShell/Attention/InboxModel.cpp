/*
 * Holds the current inbox rows and announces them only when they differ from the last ones. Change
 * signals from the attention flags, next steps and branch cache are gathered into one refresh,
 * which reads the sources anew and passes plain values to AttentionInbox::rows. Matching panels to
 * sessions, branches and workstreams is done here, before the rows are built. Demo rows, while
 * set, take the place of the whole calculation.
 */
#include "InboxModel.h"
#include "OrloCore/Agents/AgentRegistry.h"

#include "OrloCore/Attention/NotchTrace.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Indexing/ThreadKey.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/State/SessionActivityStore.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Workspace/WorkstreamAttribution.h"

#include <QTimer>

namespace orlo {

// The attention, intents and branches pointers may each be null, which leaves out their signal and
// their share of the facts. The activity store and the callbacks in m_sources are not connected
// here; their values are read when a refresh runs. The closing refresh fills the rows before the
// constructor returns.
InboxModel::InboxModel(Sources sources, SessionAttention* attention, IntentModel* intents,
                       RepoBranchesCache* branches, const SessionActivityStore* activityStore, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_attention(attention), m_intents(intents),
      m_branches(branches), m_activityStore(activityStore)
{
    if (attention)
        connect(attention, &SessionAttention::flaggedChanged, this, &InboxModel::sourceChanged);
    if (intents)
        connect(intents, &IntentModel::currentNextsChanged, this, &InboxModel::sourceChanged);
    if (branches)
        connect(branches, &RepoBranchesCache::changed, this, &InboxModel::sourceChanged);
    refresh();
}

// Takes effect at once, without the queue. Passing none goes back to rows built from the sources.
void InboxModel::setDemoRows(std::optional<QList<InboxRow>> rows)
{
    m_demoRows = std::move(rows);
    refresh();
}

// Several signals in one turn of the event loop lead to a single refresh: three changes in a row
// queue one timer, and the other two return early.
void InboxModel::sourceChanged()
{
    if (m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a change signalled while it runs can queue another
        // one.
        m_refreshQueued = false;
        refresh();
    });
}

void InboxModel::refresh()
{
    // Returns before any source is read, so source changes cannot replace the demo rows.
    if (m_demoRows) {
        if (m_rows != *m_demoRows) {
            m_rows = *m_demoRows;
            emit rowsChanged();
        }
        return;
    }

    const Workspace workspace = m_sources.workspace ? m_sources.workspace() : Workspace{};
    AttentionInbox::Facts facts;
    facts.spaces = workspace.spaces;
    facts.activeSpaceId = workspace.activeSpaceId;
    for (const Space& space : workspace.spaces) {
        for (const Project& project : space.projects) {
            // When a project id occurs in more than one space, the first name met is kept.
            if (!facts.projectNames.contains(project.id))
                facts.projectNames.insert(project.id, project.name);
        }
    }
    if (m_branches) {
        facts.branchesByRepo = m_branches->branchesByRepo();
        facts.mergedBranchesByRepo = m_branches->mergedBranchesByRepo();
        facts.currentBranchByRepo = m_branches->currentBranchByRepo();
    }
    // This has to follow the branch cache block, because the checked-out branches filled in there
    // are the last fallback for a panel's branch. Without isBusy the set stays empty, and no
    // review row is held back for a busy agent.
    if (m_sources.isBusy)
        facts.liveAgentBranchesByRepo =
            liveAgentBranches(workspace, m_sources.isBusy, m_sources.liveBranch, facts.currentBranchByRepo);
    if (m_sources.prStatusByRepo)
        facts.prStatusByRepo = m_sources.prStatusByRepo();

    const QList<InboxRow> rows = AttentionInbox::rows(
        flaggedSessions(workspace, facts.currentBranchByRepo), m_intents ? m_intents->currentNexts() : QList<ThreadNextRecord>{},
        m_sources.reviews ? m_sources.reviews() : QList<ReviewRecord>{}, facts);
    if (rows == m_rows)
        return;
    // Written before m_rows is replaced, as the "from" entry describes the old rows.
    NotchTrace::write(NotchTrace::Stage::rows, {{QStringLiteral("from"), NotchTrace::describe(m_rows)},
                                                {QStringLiteral("to"), NotchTrace::describe(rows)},
                                                {QStringLiteral("live"), QString::number(InboxRow::live(rows).size())},
                                                {QStringLiteral("total"), QString::number(rows.size())}});
    // Stored before the signal, so that a slot reading the model sees the new rows.
    m_rows = rows;
    emit rowsChanged();
}

// Walks the panels in workspace order. A panel with a session is looked up by session id among the
// flags, one without by its own id among the waiting panels; a panel found in neither way adds
// nothing.
QList<AttentionInbox::FlaggedSession> InboxModel::flaggedSessions(const Workspace& workspace,
                                                                  const QHash<QString, QString>& currentBranchByRepo) const
{
    QList<AttentionInbox::FlaggedSession> sessions;
    const QHash<QString, SessionAttention::Flag> noFlags;
    const auto& flagged = m_attention ? m_attention->flagged() : noFlags;
    const QHash<QString, WaitingPanel> waiting = m_sources.waitingPanels ? m_sources.waitingPanels()
                                                                         : QHash<QString, WaitingPanel>();
    for (const Space& space : workspace.spaces) {
        for (const Project& project : space.projects) {
            for (const Panel& panel : project.panels) {
                // sessionId stays empty here, which makes AttentionInbox::rows identify the row by
                // panelId. isErrored keeps its default of false, so a waiting menu becomes a
                // blocked row.
                if (!panel.sessionId) {
                    const auto menu = waiting.constFind(panel.id);
                    if (menu == waiting.constEnd())
                        continue;
                    AttentionInbox::FlaggedSession session;
                    session.panelId = panel.id;
                    session.repoPath = ThreadKey::repoPath(panel.cwd);
                    session.branch = workingBranch(panel, session.repoPath, m_sources.liveBranch, currentBranchByRepo);
                    session.projectId = project.id;
                    session.projectName = project.name;
                    session.since = menu->since;
                    session.isQuestion = menu->isQuestion;
                    session.detail = menu->question;
                    session.agentName = AgentRegistry::descriptor(panel.agentId).displayName;
                    sessions.append(session);
                    continue;
                }
                const auto flag = flagged.constFind(*panel.sessionId);
                if (flag == flagged.constEnd())
                    continue;
                AttentionInbox::FlaggedSession session;
                session.sessionId = *panel.sessionId;
                session.repoPath = ThreadKey::repoPath(panel.cwd);
                session.branch = workingBranch(panel, session.repoPath, m_sources.liveBranch, currentBranchByRepo);
                session.projectId = project.id;
                session.projectName = project.name;
                session.since = flag->since;
                session.isErrored = flag->kind == AttentionKind::errored;
                session.isQuestion = flag->kind == AttentionKind::askingQuestion;
                session.agentName = AgentRegistry::descriptor(panel.agentId).displayName;
                // The phrase is used only when the latest activity entry is itself a question;
                // otherwise detail stays unset.
                if (m_activityStore) {
                    if (const auto entry = m_activityStore->latest(*panel.sessionId); entry && entry->isAskingQuestion)
                        session.detail = entry->phrase;
                }
                sessions.append(session);
            }
        }
    }
    return sessions;
}

// Tries the live branch first, then the panel's worktree branch, then the branch checked out in
// the repository. With live "fix-a" and worktree "fix-b" the result is "fix-a"; with none of the
// three there is no branch.
std::optional<QString> InboxModel::workingBranch(const Panel& panel, const QString& repoPath,
                                                 const std::function<std::optional<QString>(const QString&)>& liveBranch,
                                                 const QHash<QString, QString>& currentBranchByRepo)
{
    if (std::optional<QString> live = liveBranch ? liveBranch(panel.id) : std::nullopt)
        return live;
    if (panel.worktreeBranch)
        return panel.worktreeBranch;
    const auto current = currentBranchByRepo.constFind(repoPath);
    if (current == currentBranchByRepo.constEnd())
        return std::nullopt;
    return *current;
}

// Calls isBusy without checking it, so the caller must pass a callable one; liveBranch may be
// empty. Busy agent panels whose branch cannot be found are left out.
QHash<QString, QSet<QString>>
InboxModel::liveAgentBranches(const Workspace& workspace, const std::function<bool(const QString&)>& isBusy,
                              const std::function<std::optional<QString>(const QString&)>& liveBranch,
                              const QHash<QString, QString>& currentBranchByRepo)
{
    QHash<QString, QSet<QString>> byRepo;
    for (const Space& space : workspace.spaces) {
        for (const Project& project : space.projects) {
            for (const Panel& panel : project.panels) {
                if (panel.kind != PanelKind::agent || !isBusy(panel.id))
                    continue;
                const QString repo = ThreadKey::repoPath(panel.cwd);
                const std::optional<QString> branch = workingBranch(panel, repo, liveBranch, currentBranchByRepo);
                if (!branch)
                    continue;
                const QString workstream = WorkstreamAttribution::workstreamId(panel.id, workspace).value_or(QString());
                // The key must have the same form as the one reviewRow builds, with an empty last
                // part when there is no workstream, or the lookup there finds nothing. Panels
                // sharing a repository and workstream add to one set.
                byRepo[repo + keySeparator + workstream].insert(*branch);
            }
        }
    }
    return byRepo;
}

} // namespace orlo
