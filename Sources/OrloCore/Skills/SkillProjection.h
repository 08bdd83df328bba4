#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Skills/SkillProjectionError.h"
#include "OrloCore/Skills/SkillRoots.h"

#include <QString>

namespace orlo {

// Switches library skills on and off in a scope by a symbolic link named like
// the skill in the scope's skills folder, holding the library folder's
// absolute path. Links are never rewritten in place: a temporary link beside
// it is renamed over it. Nothing is written for a name that cannot stand as
// one path component.
namespace SkillProjection {

SkillWriteFailure enable(const QString& skillName, const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent);
// Removes the skill's library link; an empty place is already off.
SkillWriteFailure disable(const QString& skillName, const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent);
// Links the agent's own built-in skills folder into the scope as ".system".
SkillWriteFailure linkBuiltins(const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent);
// The link at path holds target afterwards, replaced in one rename.
SkillWriteFailure repoint(const QString& linkPath, const QString& target);
// The folder holding path exists afterwards.
SkillWriteFailure makeParent(const QString& path);

} // namespace SkillProjection

// Keeps the links of a project scope out of the project's repository: one
// line per link in the repository's local exclude file, under a header line.
namespace SkillRepoExclusion {

inline const QString header = QStringLiteral("# Orlo: machine-local skill links");

// "/<configDirName>/skills/<name>", with the name's pattern characters
// ("*", "?", "[", "\") and trailing spaces escaped, so it matches that one
// path and nothing else.
QString excludeLine(const QString& skillName, const AgentDescriptor& agent);
// Adds the line to the exclude file git shares between the repository's
// worktrees ("<project>/.git/info/exclude", or for a linked worktree the one of
// the folder its ".git" file leads to) unless it is there; nothing
// when the project is no repository. An exclude file that is not UTF-8 is
// left alone (a failure).
SkillWriteFailure exclude(const QString& skillName, const QString& projectPath, const AgentDescriptor& agent);

} // namespace SkillRepoExclusion

} // namespace orlo
