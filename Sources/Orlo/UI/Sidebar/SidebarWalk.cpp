/*
 * Flattens the expanded projects into one ordered list of panels and steps through it.
 */
#include "Orlo/UI/Sidebar/SidebarWalk.h"

namespace orlo::SidebarWalk {

QList<SidebarStop> stops(const QList<ProjectRows>& projects, const QSet<QString>& collapsed)
{
    QList<SidebarStop> result;
    for (const ProjectRows& project : projects) {
        if (collapsed.contains(project.id))
            continue;
        for (const QString& panelId : project.panelIds)
            result.append({panelId, project.id});
    }
    return result;
}

std::optional<SidebarStop> target(const QList<SidebarStop>& stops, const std::optional<SidebarStop>& current, int step)
{
    if (stops.isEmpty())
        return std::nullopt;
    const qsizetype at = current ? stops.indexOf(*current) : -1;
    if (at < 0)
        return step < 0 ? stops.last() : stops.first();
    const qsizetype count = stops.size();
    // C++ keeps the sign of the dividend, hence the second modulo: with 3 stops, a step of -1 from
    // index 0 gives -1 % 3 = -1, then (-1 + 3) % 3 = 2, the last stop.
    return stops.at(((at + step) % count + count) % count);
}

} // namespace orlo::SidebarWalk
