/*
 * Clears stored rows of workstreams that no longer have a project. run() first makes sure the
 * workspace can be relied on, then asks the store for the ids in use, narrows them through
 * orphans() and releases the rest one by one.
 */
#include "WorkstreamOrphanSweep.h"

#include "OrloCore/Foundation/Log.h"

namespace orlo::WorkstreamOrphanSweep {

QSet<QString> orphans(const QSet<QString>& inUse, const Workspace& workspace)
{
    // With a, b and c in use and projects a and c present, b is left.
    QSet<QString> result = inUse;
    for (const Space& space : workspace.spaces) {
        for (const Project& project : space.projects)
            result.remove(project.id);
    }
    return result;
}

QSet<QString> run(const Services& services)
{
    if (services.loadNotice() || services.isReadOnly())
        return {};
    const Workspace workspace = services.workspace();
    bool anyProject = false;
    for (const Space& space : workspace.spaces)
        anyProject = anyProject || !space.projects.isEmpty();
    // An empty or broken workspace never releases anything.
    if (!anyProject)
        return {};

    const Result<QSet<QString>> inUse = services.workstreamIdsInUse();
    if (!inUse) {
        log::failure(log::category("workspace"), QStringLiteral("list workstreams in use"), inUse.reason());
        return {};
    }
    QSet<QString> released;
    for (const QString& id : orphans(*inUse, workspace)) {
        if (services.releaseWorkstream(id))
            released.insert(id);
    }
    return released;
}

} // namespace orlo::WorkstreamOrphanSweep
