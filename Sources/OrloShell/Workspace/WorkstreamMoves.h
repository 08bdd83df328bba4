#pragma once

#include "OrloCore/Models/Workspace.h"
#include "OrloShell/Workspace/WorkstreamBrief.h"

#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// Where a session may be moved, and the text typed into a moved session.
namespace WorkstreamMoves {

// The other projects of the space on exactly the same folder, in space order:
// from a workstream its parent and siblings, from a project its workstreams.
QList<Project> targets(const Project& from, const Space& space);

// Typed into a session moved into a workstream: names the workstream and its
// project and points to the brief when it is present. Nothing unless the
// target is a workstream and its parent is given.
std::optional<QString> catchUpText(const Project& target, const std::optional<Project>& parent,
                                   const BriefReader& brief = WorkstreamBrief::readFile);

} // namespace WorkstreamMoves

} // namespace orlo
