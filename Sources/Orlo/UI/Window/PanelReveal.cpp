#include "Orlo/UI/Window/PanelReveal.h"

namespace orlo::PanelReveal {

std::optional<QString> spaceSwitch(const QString& projectId, const QList<Space>& spaces,
                                   const std::optional<QString>& activeSpaceId)
{
    for (const Space& space : spaces) {
        for (const Project& project : space.projects) {
            if (project.id == projectId)
                return activeSpaceId == space.id ? std::nullopt : std::optional<QString>(space.id);
        }
    }
    return std::nullopt;
}

} // namespace orlo::PanelReveal
