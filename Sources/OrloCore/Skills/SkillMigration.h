#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Skills/SkillProjectionError.h"
#include "OrloCore/Skills/SkillRoots.h"

#include <QList>
#include <QStringList>

namespace orlo {

// What a migration did; each list sorted by code point.
struct SkillMigrationReport {
    QStringList moved; // folders moved from the agents' home skills folders into the library
    QStringList skippedCollisions; // such folders left in place: the library had the name
    QStringList convertedScopes; // space skills folders turned from one shared link into a folder
    QStringList builtinLinks; // the ".system" links in the spaces' skills folders afterwards
    bool operator==(const SkillMigrationReport&) const = default;
};

// Brings older layouts into the library's: real skill folders in the agents'
// home skills folders move into the library (a link left behind), and a
// space whose skills folder is one link shared by every space gets a folder
// of its own holding one link per library skill.
namespace SkillMigration {

// Stops at the first failure; what was done before it stays.
SkillOutcome<SkillMigrationReport> run(const SkillRoots& roots, const QList<AgentDescriptor>& agents, const QStringList& spaceSlugs);
// Whether the scope's skills folder was converted from a link.
SkillOutcome<bool> convertScope(const SkillScope& scope, const SkillRoots& roots, const AgentDescriptor& agent);
// The folder's sub-folders that are no links, sorted.
QStringList realChildren(const QString& folder);
// The library entries holding SKILL.md whose names can stand as a path
// component, sorted.
QStringList librarySkillNames(const SkillRoots& roots);

} // namespace SkillMigration

} // namespace orlo
