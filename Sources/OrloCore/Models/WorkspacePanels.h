#pragma once

#include "OrloCore/Models/Workspace.h"

#include <algorithm>
#include <type_traits>

namespace orlo {

// Calls visit(project, panel) for every panel of every project of every
// space, in workspace order; visit may answer false to stop early.
template <class Visit>
void forEachPanel(const Workspace& workspace, Visit visit)
{
    for (const Space& space : workspace.spaces)
        for (const Project& project : space.projects)
            for (const Panel& panel : project.panels) {
                if constexpr (std::is_same_v<decltype(visit(project, panel)), bool>) {
                    if (!visit(project, panel))
                        return;
                } else {
                    visit(project, panel);
                }
            }
}

// True when one of the project's panels has the id.
inline bool holdsPanel(const Project& project, const QString& panelId)
{
    return std::any_of(project.panels.cbegin(), project.panels.cend(), [&](const Panel& panel) { return panel.id == panelId; });
}

} // namespace orlo
