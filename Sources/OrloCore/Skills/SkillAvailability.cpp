/*
 * Works out which skills reach an agent at a place, and which links in its skills folders lead
 * nowhere. Both queries walk the folders from layers() and the entries from entries(). effective()
 * feeds project, toolbox and then plug-in skills into one Merger, where the first copy of a name
 * wins, so the order of feeding is the order of precedence. Nothing is kept between calls.
 */
#include "OrloCore/Skills/SkillAvailability.h"

#include "OrloCore/Skills/Skill.h"
#include "OrloCore/Skills/SkillFiles.h"
#include "OrloCore/Skills/SkillInventory.h"
#include "OrloCore/Skills/SkillTextOrder.h"

#include <QHash>

namespace orlo::SkillAvailability {

namespace {

struct LayerFolder {
    SkillLayer layer;
    QString folder;
};

QList<LayerFolder> layers(const SkillPlace& place, const AgentDescriptor& agent, const SkillRoots& roots)
{
    QList<LayerFolder> result;
    // The project folder must come before the toolbox, as the merge favours the earlier layer.
    // Without a project path only the toolbox is searched.
    if (place.projectPath) {
        const QString folder = *place.projectPath + QLatin1Char('/') + agent.configDirName + QStringLiteral("/skills");
        result.append({SkillLayer::project(folder), folder});
    }
    const QString toolbox = SkillTargets::skillsDirectory(SkillScope{place.toolbox, agent.id}, roots, agent);
    result.append({SkillLayer::toolbox(toolbox), toolbox});
    return result;
}

QStringList entries(const QString& folder)
{
    QStringList names = SkillFiles::entryNames(folder);
    names.removeAll(QStringLiteral(".system"));
    QStringList paths;
    for (const QString& name : SkillTextOrder::sorted(names))
        paths.append(folder + QLatin1Char('/') + name);
    return paths;
}

struct Merger {
    QHash<QString, SkillReaching> byName;

    void merge(const QString& name, const SkillLayer& layer, const QString& path)
    {
        // With "fmt" in the project, the toolbox and a plug-in, the project copy stays and
        // competing becomes toolbox, plug-in. A second "fmt" from the winning layer itself adds
        // nothing.
        auto found = byName.find(name);
        if (found == byName.end())
            byName.insert(name, SkillReaching{name, layer, path, {}});
        else if (!(found->layer == layer))
            found->competing.append(layer);
    }
};

} // namespace

QList<SkillReaching> effective(const SkillPlace& place, const AgentDescriptor& agent, const SkillRoots& roots)
{
    if (!agent.capabilities.contains(AgentCapabilities::skillLibrary))
        return {};
    Merger merger;
    for (const LayerFolder& layer : layers(place, agent, roots)) {
        for (const QString& entry : entries(layer.folder)) {
            // A dangling link stops here, so it cannot hide a working copy in a later layer;
            // brokenLinks lists it instead.
            if (!SkillFiles::exists(entry))
                continue;
            if (const std::optional<Skill> skill = Skill::read(entry, SkillSource::library()))
                merger.merge(skill->name, layer.layer, entry);
        }
    }
    if (agent.capabilities.contains(AgentCapabilities::pluginSkills)) {
        const QString root = SkillTargets::pluginsDirectory(SkillScope{place.toolbox, agent.id}, roots, agent);
        for (const Skill& skill : SkillInventory::pluginSkills({root}))
            merger.merge(skill.name, SkillLayer::plugin(skill.source.name, skill.source.version), skill.path);
    }
    QList<SkillReaching> result = merger.byName.values();
    // QHash gives its values in no fixed order, so only this sort makes the result repeatable.
    SkillTextOrder::stableSortBy(result, [](const SkillReaching& reaching) -> const QString& { return reaching.name; });
    return result;
}

QStringList brokenLinks(const SkillPlace& place, const AgentDescriptor& agent, const SkillRoots& roots)
{
    QStringList result;
    for (const LayerFolder& layer : layers(place, agent, roots)) {
        for (const QString& entry : entries(layer.folder)) {
            if (SkillFiles::isLink(entry) && !SkillFiles::exists(entry))
                result.append(entry);
        }
    }
    return SkillTextOrder::sorted(result);
}

} // namespace orlo::SkillAvailability
