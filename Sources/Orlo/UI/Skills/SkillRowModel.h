#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Skills/Skill.h"
#include "OrloCore/Skills/SkillAudience.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace orlo {

// The source chips of the skill list, in the order offered.
enum class SkillSourceFilter { all, library, plugins, repo, builtin };

// One agent's mark on a skill row: lit when the skill is on for the agent in
// at least one scope shown.
struct SkillAgentIndicator {
    AgentDescriptor agent;
    bool isLit = false;
    QString id() const { return rawValue(agent.id); }
    bool operator==(const SkillAgentIndicator&) const = default;
};

// The rules behind the rows of the skills pane: filtering, agent marks and
// the sentences for warnings and blocked cells. No state, no disk.
namespace SkillRowModel {

const QList<SkillSourceFilter>& allFilters();
QString rawValue(SkillSourceFilter filter);
std::optional<SkillSourceFilter> filterFromRawValue(const QString& raw);
QString title(SkillSourceFilter filter);
bool admits(SkillSourceFilter filter, const SkillSource& source);

// One mark per agent that takes library skills and has no unavailable cell.
QList<SkillAgentIndicator> agentIndicators(const QList<AgentDescriptor>& agents,
                                           const QHash<AgentID, QList<SkillCellState>>& states);
QString warningText(const SkillWarning& warning);
QString blockedText(const SkillCellState::BlockedReason& reason);
// The skills the filter admits whose name or description holds the query
// (trimmed, case ignored), in their order.
QList<Skill> filter(const QList<Skill>& skills, SkillSourceFilter source, const QString& query);
// The label at a row's end: "library", the plug-in's name, "repo · <folder>" ...
QString sourceLabel(const SkillSource& source);

} // namespace SkillRowModel

} // namespace orlo
