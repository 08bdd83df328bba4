#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// One stop of the keyboard's walk through the sidebar: a panel in its project.
struct SidebarStop {
    QString panelId;
    QString projectId;
    bool operator==(const SidebarStop&) const = default;
};

namespace SidebarWalk {

struct ProjectRows {
    QString id;
    QStringList panelIds; // in the project's panel order
    bool operator==(const ProjectRows&) const = default;
};

// Every panel of every project that is not collapsed, project after project.
QList<SidebarStop> stops(const QList<ProjectRows>& projects, const QSet<QString>& collapsed);

// The stop a step lands on: from the current stop, wrapping at both ends;
// without a current stop in the walk, the last for a backward step and the
// first otherwise. None when the walk is empty.
std::optional<SidebarStop> target(const QList<SidebarStop>& stops, const std::optional<SidebarStop>& current, int step);

} // namespace SidebarWalk

} // namespace orlo
