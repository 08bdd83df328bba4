// The snapshots the views draw from, rebuilt on every read from the
// workspace, the published state and the caches.

#include "Orlo/Environment/AppEnvironment.h"

#include "Orlo/Environment/SessionListRefresh.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"

namespace orlo {

QSet<QString> AppEnvironment::liveSessionIds() const
{
    QSet<QString> live;
    for (const SessionRecord& session : m_sessionList->sessions()) {
        if (session.isLive)
            live.insert(session.id);
    }
    return live;
}

bool AppEnvironment::isLiveAgentPanel(const Panel& panel, const QSet<QString>& liveSessions) const
{
    if (panel.kind != PanelKind::agent || m_handoffClose->hiding().contains(panel.id))
        return false;
    if (m_workspace->controller(panel.id))
        return m_workspace->isBusy(panel.id);
    return panel.sessionId && liveSessions.contains(*panel.sessionId);
}

QString AppEnvironment::liveLabel(const Panel& panel) const
{
    if (panel.customTitle && !panel.customTitle->isEmpty())
        return *panel.customTitle;
    if (panel.agentTitle && !panel.agentTitle->isEmpty())
        return *panel.agentTitle;
    if (panel.worktreeBranch)
        return *panel.worktreeBranch;
    const auto title = m_sessionList->sessionTitles().constFind(panel.id);
    if (title != m_sessionList->sessionTitles().constEnd())
        return *title;
    return QStringLiteral("Claude session");
}

SkyField::Facts AppEnvironment::skyFacts() const
{
    SkyField::Facts facts;
    const QSet<QString> live = liveSessionIds();
    const QHash<QString, SessionAttention::Flag>& flagged = m_attention->flagged();
    const Workspace& workspace = m_workspace->workspace();
    for (const Space& space : workspace.spaces) {
        for (const Project& project : space.projects) {
            for (const Panel& panel : project.panels) {
                if (!isLiveAgentPanel(panel, live))
                    continue;
                LiveRow row;
                row.panelId = panel.id;
                row.label = liveLabel(panel);
                row.forkCount = m_sessionList->forkCounts().value(panel.id);
                facts.live[project.id].append(row);
                facts.agentSymbols.insert(panel.id, AgentRegistry::descriptor(panel.agentId).symbolName);
                if (panel.sessionId && flagged.contains(*panel.sessionId))
                    facts.attentionPanelIds.insert(panel.id);
            }
        }
        const auto identity = m_workspace->identityForSpace(space.id);
        if (const auto* found = std::get_if<Identity>(&identity); found && found->id != Identity::homeId())
            facts.identityLabels.insert(space.id, found->name);
    }
    facts.activeSpaceId = m_workspace->activeSpaceId();
    return facts;
}

} // namespace orlo
