#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Skills/SkillRoots.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

namespace orlo {

// One layer an agent takes skills from at a place.
struct SkillLayer {
    enum class Kind {
        project, // the project's skills folder for the agent: path
        toolbox, // the toolbox scope's skills folder: path
        plugin, // one installed plug-in version: name, version
    };
    Kind kind = Kind::toolbox;
    QString path{};
    QString name{};
    QString version{};

    static SkillLayer project(QString path) { return {Kind::project, std::move(path)}; }
    static SkillLayer toolbox(QString path) { return {Kind::toolbox, std::move(path)}; }
    static SkillLayer plugin(QString name, QString version) { return {Kind::plugin, {}, std::move(name), std::move(version)}; }
    bool operator==(const SkillLayer&) const = default;
};

inline size_t qHash(const SkillLayer& layer, size_t seed = 0) noexcept
{
    return qHashMulti(seed, int(layer.kind), layer.path, layer.name, layer.version);
}

// A skill that reaches an agent: the layer whose copy wins, that copy's path,
// and the other layers that hold a skill of the name, in the order met.
struct SkillReaching {
    QString name;
    SkillLayer layer{};
    QString path{};
    QList<SkillLayer> competing{};
    bool operator==(const SkillReaching&) const = default;
};

// Which skills reach an agent at a place: the project's own folder beats the
// toolbox's, and both beat the plug-ins.
namespace SkillAvailability {

QList<SkillReaching> effective(const SkillPlace& place, const AgentDescriptor& agent, const SkillRoots& roots);
// The links in the place's skills folders whose target does not exist, sorted.
QStringList brokenLinks(const SkillPlace& place, const AgentDescriptor& agent, const SkillRoots& roots);

} // namespace SkillAvailability

} // namespace orlo
