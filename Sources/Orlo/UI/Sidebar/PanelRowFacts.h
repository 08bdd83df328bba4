#pragma once

#include "Orlo/UI/Sidebar/PanelCheckout.h"
#include "OrloCore/Models/Project.h"
#include "OrloShell/Git/WorktreeManager.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

class PanelViewState;

// The live facts a panel row is drawn from, worked out from the workspace
// and the caches when the sidebar refreshes (never while drawing).
namespace PanelRowFacts {

// The row is selected when its panel is its project's active panel, the
// project is the selected one, and none of the project's configuration,
// transcript, review or changes pages has the focus.
bool isSelected(const Project& project, const QString& panelId, const std::optional<QString>& selectedProjectId,
                const PanelViewState& viewState);

// Shells: running. Agents held by a terminal: their process runs (busy);
// agents without one: their session is live. Browsers: never.
bool isLiveSession(const Panel& panel, bool isRunning, bool hasController, bool isBusy,
                   const QSet<QString>& liveSessionIds);

// The repository a folder belongs to among the known ones: the longest
// known repository path that is the folder or holds it.
std::optional<QString> repoPath(const QString& cwd, const QHash<QString, QString>& currentBranchByRepo);

// Where a shell or agent panel works: its worktree (dirty and diff stat as
// the caches last saw it at the panel's folder), else the main checkout of
// its folder's repository on the branch checked out there; none for a
// browser or an unknown repository.
std::optional<Checkout> checkout(const Panel& panel, const QHash<QString, QString>& currentBranchByRepo,
                                 const std::optional<WorktreeStatus>& worktreeStatus,
                                 const std::optional<BranchDiffStat>& diffStat);

} // namespace PanelRowFacts

} // namespace orlo
