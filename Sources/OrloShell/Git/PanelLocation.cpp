/*
 * Converts the two location enums to text and back, and reads the paths out of a PanelLocation.
 * Each reverse lookup compares its input with what rawValue() returns for the listed enumerators,
 * so the spellings exist once.
 */
#include "OrloShell/Git/PanelLocation.h"

namespace orlo {

QString rawValue(PanelLocationGap gap)
{
    switch (gap) {
    case PanelLocationGap::noCwd:
        return QStringLiteral("noCwd");
    case PanelLocationGap::noListing:
        return QStringLiteral("noListing");
    case PanelLocationGap::detachedHead:
        return QStringLiteral("detachedHead");
    }
    // Reached only with a number cast to the enum that matches no enumerator.
    return {};
}

std::optional<PanelLocationGap> panelLocationGapFromRawValue(const QString& raw)
{
    // A new gap must be added to this list as well as to the switch above, or its text will not be
    // read back. The comparison is exact, including case.
    for (PanelLocationGap gap : {PanelLocationGap::noCwd, PanelLocationGap::noListing, PanelLocationGap::detachedHead}) {
        if (rawValue(gap) == raw)
            return gap;
    }
    return std::nullopt;
}

QString rawValue(PanelLocationEvidence evidence)
{
    switch (evidence) {
    case PanelLocationEvidence::agentReported:
        return QStringLiteral("agentReported");
    case PanelLocationEvidence::sessionCwd:
        return QStringLiteral("sessionCwd");
    case PanelLocationEvidence::storedWorktreeBranch:
        return QStringLiteral("storedWorktreeBranch");
    case PanelLocationEvidence::launchCwd:
        return QStringLiteral("launchCwd");
    }
    return {};
}

std::optional<PanelLocationEvidence> panelLocationEvidenceFromRawValue(const QString& raw)
{
    // Kept in step with the enum by hand, like the list of gaps.
    for (PanelLocationEvidence evidence :
         {PanelLocationEvidence::agentReported, PanelLocationEvidence::sessionCwd,
          PanelLocationEvidence::storedWorktreeBranch, PanelLocationEvidence::launchCwd}) {
        if (rawValue(evidence) == raw)
            return evidence;
    }
    return std::nullopt;
}

std::optional<QString> PanelLocation::path() const
{
    if (const auto* main = std::get_if<Main>(&value))
        return main->repoPath;
    if (const auto* worktree = std::get_if<Worktree>(&value))
        return worktree->path;
    if (const auto* outside = std::get_if<Outside>(&value))
        return outside->cwd;
    // Unknown holds a gap and no directory, so callers must be ready for no value.
    return std::nullopt;
}

std::optional<QString> PanelLocation::worktreePath() const
{
    if (const auto* worktree = std::get_if<Worktree>(&value))
        return worktree->path;
    return std::nullopt;
}

} // namespace orlo
