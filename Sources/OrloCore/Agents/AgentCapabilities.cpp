#include "AgentCapabilities.h"

namespace orlo {

const AgentCapabilities AgentCapabilities::searchableHistory{1};
const AgentCapabilities AgentCapabilities::transcriptViewer{2};
const AgentCapabilities AgentCapabilities::typedActivityBadges{4};
const AgentCapabilities AgentCapabilities::attentionStates{8};
const AgentCapabilities AgentCapabilities::perIdentityAccounts{16};
const AgentCapabilities AgentCapabilities::usageMeters{32};
const AgentCapabilities AgentCapabilities::subagentProvenance{64};
const AgentCapabilities AgentCapabilities::reviewSurface{128};
const AgentCapabilities AgentCapabilities::transcriptMigration{256};
const AgentCapabilities AgentCapabilities::skillLibrary{512};
const AgentCapabilities AgentCapabilities::headlessRun{1024};
const AgentCapabilities AgentCapabilities::pluginSkills{2048};
const AgentCapabilities AgentCapabilities::claudeCodeToday{4095};
const AgentCapabilities AgentCapabilities::codexToday{3775};

AgentCapabilities::AgentCapabilities(std::initializer_list<AgentCapabilities> members)
{
    for (AgentCapabilities member : members)
        rawValue |= member.rawValue;
}

std::pair<bool, AgentCapabilities> AgentCapabilities::insert(AgentCapabilities member)
{
    if (contains(member))
        return {false, member};
    rawValue |= member.rawValue;
    return {true, member};
}

std::optional<AgentCapabilities> AgentCapabilities::remove(AgentCapabilities member)
{
    const AgentCapabilities present = intersected(member);
    rawValue &= ~member.rawValue;
    if (present.isEmpty())
        return std::nullopt;
    return present;
}

std::optional<AgentCapabilities> AgentCapabilities::update(AgentCapabilities member)
{
    const AgentCapabilities present = intersected(member);
    rawValue |= member.rawValue;
    if (present.isEmpty())
        return std::nullopt;
    return present;
}

} // namespace orlo
