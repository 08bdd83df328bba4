/*
 * Gathers the skills found on disk into one list, each tagged with the source it came from. read()
 * goes through the library, the plug-in caches, the project folders and the agents' home folders
 * in that order, then adds name conflict warnings and sorts by name. Plug-in skills take a longer
 * path: skillDirectories searches the cache, the manifest's install paths filter the finds, and
 * pluginSource takes name and version from the folder path. The duplicate filters let the first
 * find win, so the scan order decides which copy is listed.
 */
#include "OrloCore/Skills/SkillInventory.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Skills/SkillAudience.h"
#include "OrloCore/Skills/SkillFiles.h"
#include "OrloCore/Skills/SkillPluginManifest.h"
#include "OrloCore/Skills/SkillTextOrder.h"

#include <QHash>

namespace orlo::SkillInventory {

bool isExcludedName(const QString& name)
{
    return name == QLatin1String("worktrees") || name == QLatin1String(".git") || name == QLatin1String("node_modules")
        || name == QLatin1String(".build");
}

bool isSymlink(const QString& path)
{
    return SkillFiles::readLink(path).has_value();
}

QStringList childDirectories(const QString& folder)
{
    QStringList names = SkillFiles::entryNames(folder);
    names.removeIf(isExcludedName);
    QStringList result;
    for (const QString& name : SkillTextOrder::sorted(names)) {
        const QString path = folder + QLatin1Char('/') + name;
        if (SkillFiles::isDirectory(path))
            result.append(path);
    }
    return result;
}

QStringList skillDirectories(const QString& folder, int depth)
{
    QStringList result;
    // Depth starts at 0, so 8 is the last level searched. The limit also bounds the recursion on
    // very deep trees.
    if (depth > 8 || !SkillFiles::isDirectory(folder))
        return result;
    const QString ownName = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    for (const QString& name : SkillTextOrder::sorted(SkillFiles::entryNames(folder))) {
        if (isExcludedName(name))
            continue;
        const QString child = folder + QLatin1Char('/') + name;
        // isDirectory follows links, hence the separate link test; entering links could lead the
        // search round in a circle or out of the tree.
        if (!SkillFiles::isDirectory(child) || SkillFiles::isLink(child))
            continue;
        // A "skills" folder is not searched further: its sub-folders are the finds. Below "a/b"
        // they are taken, while below a hidden folder such as "a/.b" they are passed over.
        if (name == QLatin1String("skills")) {
            if (!ownName.startsWith(QLatin1Char('.')))
                result.append(childDirectories(child));
        } else {
            result.append(skillDirectories(child, depth + 1));
        }
    }
    return result;
}

SkillSource pluginSource(const QString& skillPath)
{
    QStringList parts = skillPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Taking the last "skills" keeps a folder of that name higher up from being mistaken for it.
    // For "/r/cache/m/tool/1.2/skills/fmt" the two parts before it give name "tool" and version
    // "1.2".
    const qsizetype skills = parts.lastIndexOf(QStringLiteral("skills"));
    if (skills < 2)
        return SkillSource::plugin(QStringLiteral("unknown"), QStringLiteral("unknown"));
    return SkillSource::plugin(parts.at(skills - 2), parts.at(skills - 1));
}

QList<Skill> pluginSkills(const QStringList& pluginRoots)
{
    QList<Skill> result;
    QSet<QString> seen;
    for (const QString& root : pluginRoots) {
        // No value means no filter, so every cached folder found is considered. An empty set is
        // different: it lets nothing through.
        const std::optional<QSet<QString>> installed = SkillPluginManifest::installPaths(root);
        for (const QString& folder : skillDirectories(root + QStringLiteral("/cache"))) {
            if (installed) {
                bool kept = false;
                for (const QString& install : *installed) {
                    // The added slash makes the match end at a whole component, so an install path
                    // ending in "tool/1.2" does not also accept "tool/1.20".
                    if (folder == install || folder.startsWith(install + QLatin1Char('/'))) {
                        kept = true;
                        break;
                    }
                }
                if (!kept)
                    continue;
            }
            const SkillSource source = pluginSource(folder);
            std::optional<Skill> skill = Skill::read(folder, source);
            if (!skill)
                continue;
            // The set is shared by all roots, so a plug-in skill met again under a later root is
            // dropped. Another version of the same plug-in has its own key and stays.
            const QString key = source.name + QLatin1Char('@') + source.version + QLatin1Char('/') + skill->name;
            if (seen.contains(key))
                continue;
            seen.insert(key);
            result.append(std::move(*skill));
        }
    }
    return result;
}

namespace {

void addConflicts(QList<Skill>& skills)
{
    // Skills are grouped by name first, so each is compared only within its own group. For three
    // skills named "fmt" at paths A, B and C, the one at A is warned about B and C. Entries with
    // the same path do not count as a conflict.
    QHash<QString, QList<qsizetype>> byName;
    for (qsizetype i = 0; i < skills.size(); ++i)
        byName[skills.at(i).name].append(i);
    QList<QStringList> others(skills.size());
    for (qsizetype i = 0; i < skills.size(); ++i) {
        for (const qsizetype j : byName.value(skills.at(i).name)) {
            if (skills.at(j).path != skills.at(i).path)
                others[i].append(skills.at(j).path);
        }
    }
    for (qsizetype i = 0; i < skills.size(); ++i) {
        if (!others.at(i).isEmpty())
            skills[i].warnings.append(SkillWarning::nameConflict(SkillTextOrder::sorted(others.at(i))));
    }
}

} // namespace

QList<Skill> read(const SkillRoots& roots, const QStringList& pluginRoots, const QStringList& projectPaths,
                  const QList<AgentDescriptor>& agents)
{
    QList<Skill> all;
    for (const QString& folder : childDirectories(roots.library)) {
        if (std::optional<Skill> skill = Skill::read(folder, SkillSource::library()))
            all.append(std::move(*skill));
    }

    all.append(pluginSkills(pluginRoots));

    // With no agents given, project folders are searched for all registered agents, but the home
    // folder loop below still uses the given list and so adds nothing.
    const QList<AgentDescriptor>& projectAgents = agents.isEmpty() ? AgentRegistry::all() : agents;
    QSet<QString> repoNames;
    for (const QString& project : projectPaths) {
        for (const AgentDescriptor& agent : projectAgents) {
            const QString skillsFolder = project + QLatin1Char('/') + agent.configDirName + QStringLiteral("/skills");
            for (const QString& folder : childDirectories(skillsFolder)) {
                // Folders that SkillAudience reports as Orlo's own are left out here and in the
                // home folders, so they are not listed as repository or unmanaged skills.
                if (SkillAudience::isOwnedByOrlo(folder, roots))
                    continue;
                std::optional<Skill> skill = Skill::read(folder, SkillSource::repo(project));
                // The name set spans all projects and agents: if two projects hold "fmt", only the
                // one from the earlier project is listed.
                if (!skill || repoNames.contains(skill->name))
                    continue;
                repoNames.insert(skill->name);
                all.append(std::move(*skill));
            }
        }
    }

    for (const AgentDescriptor& agent : agents) {
        const QString home = SkillTargets::homeSkillsDirectory(roots, agent);
        for (const QString& folder : childDirectories(home + QStringLiteral("/.system"))) {
            if (std::optional<Skill> skill = Skill::read(folder, SkillSource::builtin(agent.id)))
                all.append(std::move(*skill));
        }
        for (const QString& folder : childDirectories(home)) {
            if (SkillAudience::isOwnedByOrlo(folder, roots))
                continue;
            if (std::optional<Skill> skill = Skill::read(folder, SkillSource::unmanaged(folder)))
                all.append(std::move(*skill));
        }
    }

    addConflicts(all);
    // The sort must be stable, since skills of one name are to keep the order in which they were
    // appended above.
    SkillTextOrder::stableSortBy(all, [](const Skill& skill) -> const QString& { return skill.name; });
    return all;
}

} // namespace orlo::SkillInventory
