/*
 * Changes the set in place with bitwise operations on its raw value, members of several bits
 * included.
 */
#include "AgentCapabilities.h"

namespace orlo {

AgentCapabilities::AgentCapabilities(std::initializer_list<AgentCapabilities> members)
{
    for (AgentCapabilities member : members)
        rawValue |= member.rawValue;
}

std::pair<bool, AgentCapabilities> AgentCapabilities::insert(AgentCapabilities member)
{
    // A member only partly there counts as new: inserting 3 into 1 gives true and leaves 3.
    if (contains(member))
        return {false, member};
    rawValue |= member.rawValue;
    return {true, member};
}

std::optional<AgentCapabilities> AgentCapabilities::remove(AgentCapabilities member)
{
    // Taken before the bits are cleared: removing 6 from 5 returns 4 and leaves 1.
    const AgentCapabilities present = intersected(member);
    rawValue &= ~member.rawValue;
    if (present.isEmpty())
        return std::nullopt;
    return present;
}

std::optional<AgentCapabilities> AgentCapabilities::update(AgentCapabilities member)
{
    // Read before the OR, after which every bit of the member would seem present already.
    const AgentCapabilities present = intersected(member);
    rawValue |= member.rawValue;
    if (present.isEmpty())
        return std::nullopt;
    return present;
}

} // namespace orlo
