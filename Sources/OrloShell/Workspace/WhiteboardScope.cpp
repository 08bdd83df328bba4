/*
 * Finds the project that holds a panel by walking the workspace in memory; the returned pointer
 * refers into that workspace and must not outlive it.
 */
#include "WhiteboardScope.h"

namespace orlo::WhiteboardScope {

const Project* projectHolding(const QString& panelId, const Workspace& workspace)
{
    for (const Space& space : workspace.spaces) {
        for (const Project& project : space.projects) {
            for (const Panel& panel : project.panels) {
                if (panel.id == panelId)
                    return &project;
            }
        }
    }
    return nullptr;
}

} // namespace orlo::WhiteboardScope
