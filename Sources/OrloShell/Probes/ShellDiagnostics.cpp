/*
 * Turns four counts and a map of agent versions, fixed at construction, into the text facts of one
 * diagnostic section.
 */
#include "OrloShell/Probes/ShellDiagnostics.h"

namespace orlo {

ShellDiagnostics::ShellDiagnostics(int panelCount, int resumableCount, int worktreeCount, int identityCount,
                                   QMap<QString, QString> agentVersions)
    : panelCount(panelCount)
    , resumableCount(resumableCount)
    , worktreeCount(worktreeCount)
    , identityCount(identityCount)
    , agentVersions(std::move(agentVersions))
{
}

Result<QMap<QString, QString>> ShellDiagnostics::redactedFacts() const
{
    QMap<QString, QString> facts;
    facts.insert(QStringLiteral("panels"), QString::number(panelCount));
    facts.insert(QStringLiteral("panels.resumable"), QString::number(resumableCount));
    facts.insert(QStringLiteral("worktrees"), QString::number(worktreeCount));
    facts.insert(QStringLiteral("identities"), QString::number(identityCount));
    // The prefix keeps agent names apart from the fixed keys: an agent named "worktrees" becomes
    // "agent.worktrees" and leaves the count under "worktrees" alone.
    for (auto it = agentVersions.cbegin(); it != agentVersions.cend(); ++it)
        facts.insert(QStringLiteral("agent.") + it.key(), it.value());
    return facts;
}

} // namespace orlo
