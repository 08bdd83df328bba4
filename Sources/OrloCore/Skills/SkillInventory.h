#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Skills/Skill.h"
#include "OrloCore/Skills/SkillRoots.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace orlo {

// Every skill the user has, wherever it lies: the library, installed
// plug-ins, the projects' committed skills and the agents' home skills
// folders (built-in and unmanaged). Reads the disk afresh at each call.
namespace SkillInventory {

// Folder names never listed and never entered by a scan.
bool isExcludedName(const QString& name);

// All skills sorted by name in text order; skills of one name keep the order
// library, plug-ins, repositories, home folders. Each skill whose name
// another skill of the listing shares gets a nameConflict warning with the
// others' paths.
QList<Skill> read(const SkillRoots& roots, const QStringList& pluginRoots, const QStringList& projectPaths,
                  const QList<AgentDescriptor>& agents);

// The skills of the installed plug-ins under each root's "cache" folder, in
// scan order; one per plug-in, version and name.
QList<Skill> pluginSkills(const QStringList& pluginRoots);
// plugin(name, version) from ".../<name>/<version>/skills/<skill>";
// "unknown" for both when the path does not have that shape.
SkillSource pluginSource(const QString& skillPath);

// A symbolic link stands at path (a dangling one too).
bool isSymlink(const QString& path);

// The folder's sub-folders (links to folders count), excluded names left
// out, in text order.
QStringList childDirectories(const QString& folder);
// The sub-folders of every "skills" folder found depth first below folder,
// up to nine levels; excluded names, hidden folders' "skills" and links to
// folders are not entered.
QStringList skillDirectories(const QString& folder, int depth = 0);

} // namespace SkillInventory

} // namespace orlo
