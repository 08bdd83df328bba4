#pragma once

#include "OrloCore/Models/Space.h"
#include "OrloCore/Skills/SkillAvailability.h"
#include "OrloCore/Skills/SkillRoots.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace orlo {

// One box of the skill routing graph.
struct SkillGraphNode {
    enum class Column { sources, toolboxes, projects };
    struct Badge {
        enum class Kind { shared, committed, readOnly };
        Kind kind = Kind::readOnly;
        QString path{}; // shared
        int count = 0; // committed
        bool operator==(const Badge&) const = default;
    };

    QString id;
    QString title;
    std::optional<QString> subtitle{};
    SkillPlace place{};
    Column column = Column::sources;
    bool indented = false;
    std::optional<Badge> badge{};
    std::optional<int> count{};
    bool operator==(const SkillGraphNode&) const = default;
};

// One curve of the graph.
struct SkillGraphEdge {
    enum class Kind {
        routed, // library -> toolbox: Orlo links library skills there
        pluginLoaded, // plug-ins -> toolbox: an installed plug-in loads there
        inherited, // toolbox -> project: the project sees the toolbox's skills
        committed, // repository -> project: skills committed in the project
    };
    QString from;
    QString to;
    Kind kind = Kind::routed;
    bool operator==(const SkillGraphEdge&) const = default;
};

// The routing of skills as a graph for one agent: where skills come from,
// the skills folders of the places agents run in, and the projects of one
// space. Pure: reads no files.
namespace SkillGraphModel {

inline const QString librarySourceId = QStringLiteral("source/library");
inline const QString pluginSourceId = QStringLiteral("source/plugins");
inline const QString repoSourceId = QStringLiteral("source/repo");
QString toolboxId(const QString& spaceId);
QString projectId(const QString& spaceId, const QString& projectPath);

// A space's own identity folder (by the slug map), else the system.
SkillScopeKind toolboxKind(const Space& space, const QMap<QString, QString>& slugsById);
// A toolbox per space, then a node per project of the selected space (the
// first space when none is selected or the id names none).
QList<SkillGraphNode> nodes(const QList<Space>& spaces, const std::optional<QString>& selectedSpaceId,
                            const QMap<QString, QString>& slugsById);
// Library always; plug-ins when the agent loads them and some reach; the
// repository when project skills reach.
QList<SkillGraphNode> sourceNodes(int libraryCount, const QList<SkillReaching>& reaching, bool loadsPlugins);
QList<SkillGraphEdge> edges(const QList<SkillGraphNode>& sources, const QList<SkillGraphNode>& nodes);
// The entries defined in more than one layer.
QList<SkillReaching> shadowed(const QList<SkillReaching>& reaching);

} // namespace SkillGraphModel

} // namespace orlo
