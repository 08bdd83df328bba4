/*
 * Turns a project's session records into the rows of its history list. projectPaths gives the
 * transcript folders to look in, and rows() drops the open sessions, sorts the rest and fills in
 * title, account, worktree and status from the lookups in Inputs. Neither keeps state between
 * calls.
 */
#include "OrloShell/History/ProjectHistory.h"

#include "OrloCore/Indexing/ProjectPathResolver.h"
#include "OrloCore/Indexing/SessionTitle.h"
#include "OrloShell/History/SessionIdentityLabel.h"
#include "OrloShell/Workspace/WorkspaceRoots.h"

#include <algorithm>

namespace orlo::ProjectHistory {

QStringList projectPaths(const Project& project, const Workspace& workspace, const QString& homeConfigDir)
{
    const QString encoded = ProjectPathResolver::encode(project.path);
    QStringList paths;
    for (const QString& root : WorkspaceRoots::projectRoots(workspace, homeConfigDir))
        paths.append(root + QLatin1Char('/') + encoded);
    return paths;
}

QList<HistoryRow> rows(const Inputs& inputs, const Workspace& workspace, const QString& homeConfigDir,
                       const QString& codexHomeConfigDir, const QString& identityRoot)
{
    // The slug is all that follows the first marker: a folder ending in
    // "--claude-worktrees-fix-login" gives "fix-login". A folder without the marker leaves the
    // slug unset.
    static const QString worktreeMarker = QStringLiteral("--claude-worktrees-");
    QList<SessionRecord> kept;
    for (const SessionRecord& s : inputs.sessions)
        if (!inputs.openSessionIds.contains(s.id))
            kept.append(s);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const SessionRecord& a, const SessionRecord& b) { return a.lastActivityAt > b.lastActivityAt; });
    // Account labels look at the disk; one lookup per folder.
    QHash<QString, std::optional<QString>> accounts;
    QList<HistoryRow> result;
    result.reserve(kept.size());
    for (const SessionRecord& s : kept) {
        HistoryRow row;
        row.sessionId = s.id;
        row.title = SessionTitle::make(inputs.candidates.value(s.id)).value_or(QStringLiteral("Untitled session"));
        row.lastActivityAt = s.lastActivityAt;
        auto account = accounts.find(s.projectPath);
        // The stored value is itself optional, so a folder found to have no account is remembered
        // too and not looked up again for its next session.
        if (account == accounts.end())
            account = accounts.insert(s.projectPath, SessionIdentityLabel::name(s.projectPath, workspace, homeConfigDir,
                                                                                codexHomeConfigDir, identityRoot));
        row.accountName = *account;
        if (const auto at = s.projectPath.indexOf(worktreeMarker); at >= 0)
            row.worktreeSlug = s.projectPath.mid(at + worktreeMarker.size());
        // Attention outranks being live: a session that is both live and errored shows as errored.
        // One that is neither keeps the row's default status.
        if (const auto kind = inputs.attentionKinds.find(s.id); kind != inputs.attentionKinds.end())
            row.status = *kind == AttentionKind::errored ? HistoryRowStatus::errored : HistoryRowStatus::needsAttention;
        else if (inputs.liveSessionIds.contains(s.id))
            row.status = HistoryRowStatus::live;
        result.append(row);
    }
    return result;
}

} // namespace orlo::ProjectHistory
