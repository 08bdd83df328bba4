/*
 * Finds the account label of a session by matching its transcript folder against the known roots,
 * stepping from the matched root up to its configuration directory, and comparing that with each
 * identity's directories. The shorter overload fills in the default identity root.
 */
#include "OrloShell/History/SessionIdentityLabel.h"

#include "OrloCore/Agents/AgentID.h"
#include "OrloCore/Indexing/ConfigRootMatcher.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "OrloShell/Workspace/WorkspaceRoots.h"

namespace orlo::SessionIdentityLabel {

std::optional<QString> name(const QString& projectPath, const Workspace& workspace, const QString& homeConfigDir,
                            const QString& codexHomeConfigDir, const QString& identityRoot)
{
    QStringList roots = WorkspaceRoots::projectRoots(workspace, homeConfigDir);
    for (const QString& dir : WorkspaceRoots::codexConfigDirs(workspace, codexHomeConfigDir, identityRoot))
        roots.append(dir + QStringLiteral("/sessions"));
    const auto root = ConfigRootMatcher::root(projectPath, roots);
    if (!root)
        return std::nullopt;
    // The root's last component is cut to get the configuration directory: "/cfg/sessions/"
    // becomes "/cfg/sessions", then "/cfg". Without dropping the trailing slash first, the cut
    // would remove only the slash.
    QString trimmed = *root;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const QString configDir = trimmed.left(trimmed.lastIndexOf(QLatin1Char('/')));
    // Checked before the identities, so a home directory gives no label even if an identity used
    // the same one.
    if (configDir == homeConfigDir || configDir == codexHomeConfigDir)
        return std::nullopt;
    // Directories are compared as plain strings, so both sides must spell the path alike.
    for (const Identity& identity : workspace.identities)
        for (AgentID agent : allAgentIDs())
            if (IdentityAgentDirs::configDir(identity, agent, identityRoot) == configDir)
                return identity.name;
    return std::nullopt;
}

std::optional<QString> name(const QString& projectPath, const Workspace& workspace, const QString& homeConfigDir,
                            const QString& codexHomeConfigDir)
{
    return name(projectPath, workspace, homeConfigDir, codexHomeConfigDir, IdentityStore::defaultRoot());
}

} // namespace orlo::SessionIdentityLabel
