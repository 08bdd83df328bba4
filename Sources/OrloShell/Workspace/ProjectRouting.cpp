/*
 * Finds the project that a repository path and an optional workstream id belong to. Router builds
 * two tables when constructed, path to top-level project and workstream id to paths, and answers
 * each lookup from them. The tables are copies, so a Router does not follow later changes to the
 * spaces. ProjectScope works from the other end and tests a pair against one given project.
 */
#include "ProjectRouting.h"

namespace orlo {

QHash<QString, QString> ProjectRouting::idsByPath(const QList<Space>& spaces, const std::optional<QString>& activeSpaceId)
{
    const Space* first = nullptr;
    if (activeSpaceId) {
        for (const Space& space : spaces) {
            if (space.id == *activeSpaceId) {
                first = &space;
                break;
            }
        }
    }
    QHash<QString, QString> ids;
    qsizetype projects = 0;
    for (const Space& space : spaces)
        projects += space.projects.size();
    ids.reserve(projects);
    const auto add = [&](const Space& space) {
        for (const Project& project : space.projects) {
            // The first project to claim a path keeps it, which is why the active space is added
            // before the others. If /r is p1 in the first space and p2 in the active one, it maps
            // to p2.
            if (!project.isWorkstream() && !ids.contains(project.path))
                ids.insert(project.path, project.id);
        }
    };
    if (first)
        add(*first);
    for (const Space& space : spaces) {
        // Compared by address, as first points into this same list. When no space is active, first
        // is null and all are added in order.
        if (&space != first)
            add(space);
    }
    return ids;
}

std::optional<QString> ProjectRouting::projectId(const QString& repoPath, const std::optional<QString>& workstreamId,
                                                 const QList<Space>& spaces, const std::optional<QString>& activeSpaceId)
{
    return Router(spaces, activeSpaceId).projectId(repoPath, workstreamId);
}

ProjectRouting::Router::Router(const QList<Space>& spaces, const std::optional<QString>& activeSpaceId)
    : m_idsByPath(idsByPath(spaces, activeSpaceId))
{
    for (const Space& space : spaces)
        for (const Project& project : space.projects)
            if (project.isWorkstream())
                m_workstreamPaths[project.id].insert(project.path);
}

std::optional<QString> ProjectRouting::Router::projectId(const QString& repoPath,
                                                         const std::optional<QString>& workstreamId) const
{
    if (workstreamId) {
        // An id known only on another path does not count; the lookup then falls through to the
        // top-level project.
        if (const auto paths = m_workstreamPaths.constFind(*workstreamId);
            paths != m_workstreamPaths.cend() && paths->contains(repoPath))
            return workstreamId;
    }
    if (auto it = m_idsByPath.constFind(repoPath); it != m_idsByPath.constEnd())
        return *it;
    return std::nullopt;
}

std::optional<QString> ProjectScope::workstreamId(const Project& project)
{
    if (project.isWorkstream())
        return project.id;
    return std::nullopt;
}

bool ProjectScope::owns(const Project& project, const std::optional<QString>& repoPath,
                        const std::optional<QString>& workstreamId)
{
    if (!repoPath || *repoPath != project.path)
        return false;
    // Two empty optionals compare equal, so a top-level project owns only pairs without a
    // workstream id.
    return workstreamId == ProjectScope::workstreamId(project);
}

} // namespace orlo
