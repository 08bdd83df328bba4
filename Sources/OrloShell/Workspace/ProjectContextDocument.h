#pragma once

#include "OrloCore/Models/Project.h"
#include "OrloShell/Workspace/WorkstreamBrief.h"

#include <QString>

#include <optional>

namespace orlo {

// The answer of the project_read_context tool: the project or workstream the
// calling panel belongs to and, for a workstream, its private brief.
namespace ProjectContextDocument {

// Briefs larger than this (bytes of the file) are named by path instead of returned.
constexpr qsizetype maxInlineBytes = 262144;

// `parent` is the project's parent (none for a top-level project); `briefPath`
// is given for a workstream. Never fails: a missing or unreadable brief reads
// as no brief.
QString render(const Project& project, const std::optional<Project>& parent, const std::optional<QString>& briefPath,
               const BriefReader& read = WorkstreamBrief::readFile);

} // namespace ProjectContextDocument

} // namespace orlo
