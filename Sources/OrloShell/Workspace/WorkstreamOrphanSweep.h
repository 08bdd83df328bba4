#pragma once

#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Models/Workspace.h"
#include "OrloShell/Workspace/WorkspaceLoad.h"

#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace orlo {

// At start-up, releases the intent-store rows of workstream ids that no project
// carries any more.
namespace WorkstreamOrphanSweep {

// What the sweep needs of the workspace controller and the intent store.
struct Services {
    // The controller's published load notice, read-only flag and workspace.
    std::function<std::optional<WorkspaceLoadNotice>()> loadNotice;
    std::function<bool()> isReadOnly;
    std::function<Workspace()> workspace;
    // The store's workstream ids in session assignments, queue items and next steps.
    std::function<Result<QSet<QString>>()> workstreamIdsInUse;
    // Releases one workstream's rows in one transaction.
    std::function<Status(const QString& workstreamId)> releaseWorkstream;
};

// Runs once on the main thread after the intent store has opened. Releases
// nothing when the workspace file was unreadable or newer, is read-only, or
// holds no project at all. Answers the ids released; an id whose release fails
// is skipped, and a failed listing ends the sweep.
QSet<QString> run(const Services& services);

// The ids in use minus the ids of every project of every space.
QSet<QString> orphans(const QSet<QString>& inUse, const Workspace& workspace);

} // namespace WorkstreamOrphanSweep

} // namespace orlo
