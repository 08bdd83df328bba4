/*
 * Walks spaces, projects and panels in order and stops at the first panel with the id, so a match
 * in a top-level project answers nothing at once.
 */
#include "WorkstreamAttribution.h"

namespace orlo {

std::optional<QString> WorkstreamAttribution::workstreamId(const QString& panelId, const Workspace& workspace)
{
    for (const Space& space : workspace.spaces) {
        for (const Project& project : space.projects) {
            for (const Panel& panel : project.panels) {
                if (panel.id == panelId)
                    return project.isWorkstream() ? std::optional<QString>(project.id) : std::nullopt;
            }
        }
    }
    return std::nullopt;
}

} // namespace orlo
