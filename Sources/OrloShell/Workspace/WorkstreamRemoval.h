#pragma once

#include "OrloCore/Models/Project.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// What removing a project or workstream closes, what its confirmation says, and
// the deletion of briefs. `projects` are the projects among which the parent
// and the workstreams are looked up (the controller passes every project of
// every space).
namespace WorkstreamRemoval {

// A workstream whose parent is still there: its work goes back to the parent.
bool returnsToParent(const Project& project, const QList<Project>& projects);

// For a top-level project, its workstreams in order; none for a workstream.
QList<Project> workstreamsRemoved(const Project& project, const QList<Project>& projects);

// None when the workstream returns to its parent; otherwise the project's
// panels followed by those of each removed workstream.
QList<Panel> panelsClosed(const Project& project, const QList<Project>& projects);

// The confirmation's extra sentence, when there is one.
std::optional<QString> extraMessage(const Project& project, const QList<Project>& projects);

// The label of the option that also deletes briefs, when it applies.
std::optional<QString> briefOption(const Project& project, const QList<Project>& projects);

// The workstream ids whose briefs the option deletes.
QStringList briefIds(const Project& project, const QList<Project>& projects);

// The folder of a workstream's brief, only when the id is one plain folder
// name directly under the root: never for "", ".", "..", or an id holding "/"
// or NUL.
std::optional<QString> briefDirectory(const QString& workstreamId, const QString& root);

// Removes the brief's whole folder. False when the id is refused, the folder
// does not exist or is a symbolic link, or removing fails.
bool deleteBrief(const QString& workstreamId, const QString& root);

} // namespace WorkstreamRemoval

} // namespace orlo
