/*
 * Looks up Claude Code, then Codex, storing one entry each, empty when not found; without a lookup
 * function, AgentAvailability::locate does the search.
 */
#include "AgentPathProbe.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloShell/Launch/AgentAvailability.h"

namespace orlo {

AgentPathProbe::Paths AgentPathProbe::locateAll(const Lookup& lookup)
{
    Paths paths;
    for (AgentID id : {AgentID::claudeCode, AgentID::codex}) {
        const AgentDescriptor& descriptor = AgentRegistry::descriptor(id);
        paths.insert(id, lookup ? lookup(descriptor) : AgentAvailability::locate(descriptor));
    }
    return paths;
}

} // namespace orlo
