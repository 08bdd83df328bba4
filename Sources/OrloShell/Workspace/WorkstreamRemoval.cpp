/*
 * Works out what removing a project or workstream takes with it, words the confirmation and
 * deletes briefs. The outcome rests on two questions: whether a workstream still has its parent,
 * and which workstreams a top-level project has. Panels, message and brief choices are derived
 * from these, so they agree when given the same projects.
 */
#include "WorkstreamRemoval.h"

#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/PathComponents.h"

#include <QDir>
#include <QFileInfo>

namespace orlo::WorkstreamRemoval {

bool returnsToParent(const Project& project, const QList<Project>& projects)
{
    // A parent id that matches none of the projects also ends in false: that workstream is then
    // treated as having nowhere to return to.
    if (!project.parentProjectId)
        return false;
    for (const Project& other : projects) {
        if (other.id == *project.parentProjectId)
            return true;
    }
    return false;
}

QList<Project> workstreamsRemoved(const Project& project, const QList<Project>& projects)
{
    QList<Project> removed;
    if (project.isWorkstream())
        return removed;
    for (const Project& other : projects) {
        // An unset parentProjectId never equals an id, so other top-level projects are passed
        // over.
        if (other.parentProjectId == project.id)
            removed.append(other);
    }
    return removed;
}

QList<Panel> panelsClosed(const Project& project, const QList<Project>& projects)
{
    if (returnsToParent(project, projects))
        return {};
    QList<Panel> panels = project.panels;
    for (const Project& workstream : workstreamsRemoved(project, projects))
        panels.append(workstream.panels);
    return panels;
}

std::optional<QString> extraMessage(const Project& project, const QList<Project>& projects)
{
    if (returnsToParent(project, projects))
        return QStringLiteral("Its sessions, Next items, memory and open panels go back to the parent.");
    // Empty for a workstream whose parent is gone too, so it gets no extra sentence although its
    // panels are closed.
    const QList<Project> removed = workstreamsRemoved(project, projects);
    if (removed.isEmpty())
        return std::nullopt;
    QStringList names;
    for (const Project& workstream : removed)
        names.append(workstream.name);
    return QStringLiteral("Its workstreams %1 will be removed too. Their history stays.").arg(names.join(QStringLiteral(", ")));
}

std::optional<QString> briefOption(const Project& project, const QList<Project>& projects)
{
    // Offered even when the work returns to the parent, since the brief is not among what goes
    // back.
    if (project.isWorkstream())
        return QStringLiteral("Also delete its brief");
    if (!workstreamsRemoved(project, projects).isEmpty())
        return QStringLiteral("Also delete their briefs");
    return std::nullopt;
}

QStringList briefIds(const Project& project, const QList<Project>& projects)
{
    // The cases match those of briefOption(): the list is empty exactly when no option is offered.
    if (project.isWorkstream())
        return {project.id};
    QStringList ids;
    for (const Project& workstream : workstreamsRemoved(project, projects))
        ids.append(workstream.id);
    return ids;
}

std::optional<QString> briefDirectory(const QString& workstreamId, const QString& root)
{
    if (workstreamId.isEmpty() || workstreamId == QLatin1String(".") || workstreamId == QLatin1String("..") ||
        workstreamId.contains(QLatin1Char('/')) || workstreamId.contains(QChar(u'\0')))
        return std::nullopt;
    // Cleaning drops a trailing slash, so root "/r/" with id "a" gives "/r" and "/r/a". The split
    // below then confirms that the folder lies directly under the root and that cleaning left the
    // id unchanged.
    const QString standardRoot = QDir::cleanPath(root);
    const QString folder = QDir::cleanPath(standardRoot + QLatin1Char('/') + workstreamId);
    if (PathComponents::deletingLast(folder) != standardRoot || PathComponents::last(folder) != workstreamId)
        return std::nullopt;
    return folder;
}

bool deleteBrief(const QString& workstreamId, const QString& root)
{
    const std::optional<QString> folder = briefDirectory(workstreamId, root);
    // A link would take the removal outside the root.
    if (!folder || files::isSymbolicLink(*folder) || !QFileInfo(*folder).isDir())
        return false;
    // Takes everything in the folder, not just CLAUDE.md. On false, part of it may already be
    // gone.
    return QDir(*folder).removeRecursively();
}

} // namespace orlo::WorkstreamRemoval
