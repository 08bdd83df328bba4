#pragma once

#include "OrloCore/Models/Space.h"

#include <QHash>
#include <QSet>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// Which project a repository path (and optional workstream id) belongs to.
namespace ProjectRouting {

// Repository path to project id over the top-level projects, the active
// space's first; when a path repeats, the first project keeps it.
QHash<QString, QString> idsByPath(const QList<Space>& spaces, const std::optional<QString>& activeSpaceId);

// The workstream itself when it exists on exactly that path, else the
// top-level project of the path.
std::optional<QString> projectId(const QString& repoPath, const std::optional<QString>& workstreamId,
                                 const QList<Space>& spaces, const std::optional<QString>& activeSpaceId);

// projectId for many paths over one workspace: its tables are made once.
class Router {
public:
    Router(const QList<Space>& spaces, const std::optional<QString>& activeSpaceId);
    std::optional<QString> projectId(const QString& repoPath, const std::optional<QString>& workstreamId) const;

private:
    QHash<QString, QString> m_idsByPath;
    // Workstream id -> the paths of the workstreams with that id.
    QHash<QString, QSet<QString>> m_workstreamPaths;
};

} // namespace ProjectRouting

// Whether a project owns a (repository path, workstream id) pair.
namespace ProjectScope {

// The project's id when it is a workstream, else nothing.
std::optional<QString> workstreamId(const Project& project);

// The path is the project's own and the workstream ids agree (both none or equal).
bool owns(const Project& project, const std::optional<QString>& repoPath, const std::optional<QString>& workstreamId);

} // namespace ProjectScope

} // namespace orlo
