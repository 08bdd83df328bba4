/*
 * Turns spaces, projects and the skills that reach an agent into the nodes and edges of the skill
 * graph. The functions keep no state: nodes() and sourceNodes() build the boxes, and edges() joins
 * them afterwards. Sources are recognised by their fixed ids, while a project finds its toolbox by
 * comparing places, so both must have been given the same scope kind by toolboxKind().
 */
#include "Orlo/UI/Skills/SkillGraphModel.h"

#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Models/Identity.h"

#include <QSet>

namespace orlo::SkillGraphModel {

QString toolboxId(const QString& spaceId)
{
    return QStringLiteral("toolbox/") + spaceId;
}

// The space id is part of the id, so the same path in two spaces gives two different nodes.
QString projectId(const QString& spaceId, const QString& projectPath)
{
    return QStringLiteral("project/") + spaceId + QLatin1Char('/') + projectPath;
}

SkillScopeKind toolboxKind(const Space& space, const QMap<QString, QString>& slugsById)
{
    // No identity, the home identity and an identity without a known slug all end at the system
    // scope.
    if (space.identityId && *space.identityId != Identity::homeId()) {
        const auto slug = slugsById.constFind(*space.identityId);
        if (slug != slugsById.cend())
            return SkillScopeKind::space(*slug);
    }
    return SkillScopeKind::system();
}

// Gives a toolbox for each space, but projects only for the selected one.
QList<SkillGraphNode> nodes(const QList<Space>& spaces, const std::optional<QString>& selectedSpaceId,
                            const QMap<QString, QString>& slugsById)
{
    QList<SkillGraphNode> result;
    if (spaces.isEmpty())
        return result;
    for (const Space& space : spaces) {
        const SkillScopeKind kind = toolboxKind(space, slugsById);
        result.append({toolboxId(space.id), space.name, std::nullopt, SkillPlace{kind, std::nullopt}, SkillGraphNode::Column::toolboxes,
                       kind.isSpace(), std::nullopt, std::nullopt});
    }
    // The first space stands in when no id is given or none matches; the early return above
    // guarantees that there is one.
    const Space* selected = &spaces.first();
    for (const Space& space : spaces) {
        if (selectedSpaceId && space.id == *selectedSpaceId) {
            selected = &space;
            break;
        }
    }
    // The same call made for the toolbox, so the places compare equal in edges().
    const SkillScopeKind kind = toolboxKind(*selected, slugsById);
    for (const Project& project : selected->projects) {
        result.append({projectId(selected->id, project.path), PathComponents::last(project.path), std::nullopt,
                       SkillPlace{kind, project.path}, SkillGraphNode::Column::projects, false, std::nullopt, std::nullopt});
    }
    return result;
}

QList<SkillGraphNode> sourceNodes(int libraryCount, const QList<SkillReaching>& reaching, bool loadsPlugins)
{
    int plugins = 0, repo = 0;
    for (const SkillReaching& entry : reaching) {
        // Each comparison adds 0 or 1.
        plugins += entry.layer.kind == SkillLayer::Kind::plugin;
        repo += entry.layer.kind == SkillLayer::Kind::project;
    }
    using Column = SkillGraphNode::Column;
    using Badge = SkillGraphNode::Badge;
    // The library is there even with a count of 0, while the other two sources appear only when
    // they have something to show.
    QList<SkillGraphNode> result{{librarySourceId, QStringLiteral("Library"), QStringLiteral("~/.orlo/skills"), SkillPlace{}, Column::sources,
                                  false, std::nullopt, libraryCount}};
    if (loadsPlugins && plugins > 0)
        result.append({pluginSourceId, QStringLiteral("Plugins"), QStringLiteral("installed, not routed"), SkillPlace{}, Column::sources,
                       false, Badge{Badge::Kind::readOnly}, plugins});
    if (repo > 0)
        result.append({repoSourceId, QStringLiteral("Repo-owned"), QStringLiteral("committed in this project"), SkillPlace{},
                       Column::sources, false, Badge{Badge::Kind::committed, {}, repo}, repo});
    return result;
}

QList<SkillGraphEdge> edges(const QList<SkillGraphNode>& sources, const QList<SkillGraphNode>& nodes)
{
    QSet<QString> sourceIds;
    for (const SkillGraphNode& source : sources)
        sourceIds.insert(source.id);
    // Pointers into the caller's list, which must stay unchanged during the call.
    QList<const SkillGraphNode*> toolboxes, projects;
    for (const SkillGraphNode& node : nodes) {
        if (node.column == SkillGraphNode::Column::toolboxes)
            toolboxes.append(&node);
        else if (node.column == SkillGraphNode::Column::projects)
            projects.append(&node);
    }
    QList<SkillGraphEdge> result;
    for (const SkillGraphNode* toolbox : toolboxes) {
        if (sourceIds.contains(librarySourceId))
            result.append({librarySourceId, toolbox->id, SkillGraphEdge::Kind::routed});
        if (sourceIds.contains(pluginSourceId))
            result.append({pluginSourceId, toolbox->id, SkillGraphEdge::Kind::pluginLoaded});
    }
    for (const SkillGraphNode* project : projects) {
        for (const SkillGraphNode* toolbox : toolboxes) {
            if (toolbox->place.toolbox == project->place.toolbox) {
                result.append({toolbox->id, project->id, SkillGraphEdge::Kind::inherited});
                // Several spaces can share a scope, for instance two without an identity. Only the
                // first of their toolboxes is joined, so a project gets at most one inherited
                // edge.
                break;
            }
        }
        // A project with no matching toolbox still gets this edge.
        if (sourceIds.contains(repoSourceId))
            result.append({repoSourceId, project->id, SkillGraphEdge::Kind::committed});
    }
    return result;
}

// Keeps the entries that have competitors, in their given order.
QList<SkillReaching> shadowed(const QList<SkillReaching>& reaching)
{
    QList<SkillReaching> result;
    for (const SkillReaching& entry : reaching) {
        if (!entry.competing.isEmpty())
            result.append(entry);
    }
    return result;
}

} // namespace orlo::SkillGraphModel
