#pragma once

#include "OrloCore/Models/Workspace.h"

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

} // namespace orlo
