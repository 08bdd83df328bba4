/*
 * Boils a workspace down to four counts plus optional agent versions and renders them as text
 * facts for the diagnostic report. Only numbers are taken from the workspace: session ids, branch
 * names and identity ids are tested or counted, not copied into the facts.
 */
#include "OrloShell/Feedback/ShellDiagnostics.h"

#include "OrloCore/Models/Workspace.h"

#include <QSet>

namespace orlo {

ShellDiagnostics::ShellDiagnostics(int panelCount, int resumableCount, int worktreeCount, int identityCount,
                                   QMap<QString, QString> agentVersions)
    : m_panelCount(panelCount)
    , m_resumableCount(resumableCount)
    , m_worktreeCount(worktreeCount)
    , m_identityCount(identityCount)
    , m_agentVersions(std::move(agentVersions))
{
}

ShellDiagnostics ShellDiagnostics::of(const Workspace& workspace)
{
    int panels = 0, resumable = 0, worktrees = 0;
    // A set, so that spaces sharing an identity count once: two spaces with the same id and one
    // without any give 1.
    QSet<QString> identities;
    for (const Space& space : workspace.spaces) {
        if (space.identityId)
            identities.insert(*space.identityId);
        for (const Project& project : space.projects) {
            for (const Panel& panel : project.panels) {
                ++panels;
                // has_value() adds 0 or 1, so a panel with both a session and a worktree branch
                // counts in both totals.
                resumable += panel.sessionId.has_value();
                worktrees += panel.worktreeBranch.has_value();
            }
        }
    }
    return ShellDiagnostics(panels, resumable, worktrees, int(identities.size()));
}

Result<QMap<QString, QString>> ShellDiagnostics::redactedFacts() const
{
    QMap<QString, QString> facts{{QStringLiteral("panels"), QString::number(m_panelCount)},
                                 {QStringLiteral("panels.resumable"), QString::number(m_resumableCount)},
                                 {QStringLiteral("worktrees"), QString::number(m_worktreeCount)},
                                 {QStringLiteral("identities"), QString::number(m_identityCount)}};
    // The "agent." prefix keeps these keys apart from the four fixed ones, which an insert of the
    // same name would overwrite.
    for (auto it = m_agentVersions.cbegin(); it != m_agentVersions.cend(); ++it)
        facts.insert(QStringLiteral("agent.") + it.key(), it.value());
    return facts;
}

} // namespace orlo
