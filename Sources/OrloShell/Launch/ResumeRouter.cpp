/*
 * Picks the space in which a past session can be resumed by comparing agent configuration
 * directories, and infers a session's agent from its path. A space is turned into its directory
 * first, then compared with the session's; the active space gets the first try.
 */
#include "ResumeRouter.h"

#include "OrloShell/Launch/IdentityStore.h"

namespace orlo {

namespace {

// The space's directory for the agent: the outer optional is empty when the
// space names an identity that does not exist (it can never be chosen).
std::optional<std::optional<QString>> directoryOf(const Space& space, const Workspace& workspace, AgentID agent)
{
    // No identity and the home identity mean the same: a present result holding no directory.
    if (!space.identityId || *space.identityId == Identity::homeId())
        return std::optional<QString>();
    for (const Identity& identity : workspace.identities) {
        if (identity.id == *space.identityId)
            return IdentityAgentDirs::configDir(identity, agent, IdentityStore::defaultRoot());
    }
    return std::nullopt;
}

bool matches(const Space& space, const Workspace& workspace, AgentID agent, const std::optional<QString>& sessionConfigDir)
{
    const auto dir = directoryOf(space, workspace, agent);
    // Two absent directories are equal, so a home session fits a home space; an unknown identity
    // fails before the comparison.
    return dir && *dir == sessionConfigDir;
}

} // namespace

ResumeRoute ResumeRouter::route(const std::optional<QString>& sessionConfigDir, const std::optional<QString>& activeSpaceId,
                                const Workspace& workspace, AgentID agent)
{
    if (activeSpaceId) {
        for (const Space& space : workspace.spaces) {
            if (space.id == *activeSpaceId) {
                if (matches(space, workspace, agent, sessionConfigDir))
                    return ResumeRoute::resumeInSpace(space.id);
                // The active space does not fit, so the search below takes over.
                break;
            }
        }
    }
    for (const Space& space : workspace.spaces) {
        if (matches(space, workspace, agent, sessionConfigDir))
            return ResumeRoute::resumeInSpace(space.id);
    }
    return ResumeRoute::transcriptOnly();
}

AgentID AgentForSession::infer(const QString& projectPath)
{
    QString path = projectPath;
    const qsizetype last = path.lastIndexOf(QLatin1Char('/'));
    // For "/a/sessions/x" this leaves "/a/sessions", whose last part is "sessions", giving codex.
    // A path without a slash becomes empty and gives claudeCode.
    path = last < 0 ? QString() : path.left(last);
    const QString parentName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return parentName == QStringLiteral("sessions") ? AgentID::codex : AgentID::claudeCode;
}

} // namespace orlo
