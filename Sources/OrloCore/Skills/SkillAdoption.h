#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Skills/Skill.h"
#include "OrloCore/Skills/SkillProjectionError.h"
#include "OrloCore/Skills/SkillRoots.h"

#include <QList>
#include <QStringList>

namespace orlo {

// Brings skills found outside the library under it: a real folder moves into
// the library and leaves a link behind; a link to some other place gets a
// library entry pointing there, and the old link then points at that entry.
// Then every space still sharing one skills folder gets its own.
namespace SkillAdoption {

enum class Action {
    move, // a real folder: moved in, a link left behind
    reference, // a link elsewhere: referenced by a library entry
    skipNameTaken, // the library already has the name
    skipInvalidName, // the name cannot stand as a folder name
};

struct PlannedAdoption {
    Skill skill;
    Action action = Action::move;
    bool operator==(const PlannedAdoption&) const = default;
};

struct Report {
    QStringList moved;
    QStringList referenced;
    QStringList skipped; // the name was taken or invalid, or a step failed
    QStringList convertedScopes; // from the migration
    bool operator==(const Report&) const = default;
};

// The unmanaged skills, in order.
QList<Skill> candidates(const QList<Skill>& skills);
QList<PlannedAdoption> plan(const QList<Skill>& candidates, const SkillRoots& roots);
// Adopts each candidate (a failure of one skips it), then runs the
// migration, whose failure is the only one returned.
SkillOutcome<Report> adopt(const QList<Skill>& candidates, const SkillRoots& roots, const QList<AgentDescriptor>& agents,
                           const QStringList& spaceSlugs);
// Copies a plug-in's skill into the library under its name (links copied as
// links); the new library folder's path.
SkillOutcome<QString> fork(const Skill& pluginSkill, const SkillRoots& roots);
// Where the link at path leads, as an absolute, standardised path.
SkillOutcome<QString> resolvedTarget(const QString& linkPath);

} // namespace SkillAdoption

} // namespace orlo
