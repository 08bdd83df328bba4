#pragma once

#include "OrloCore/Agents/AgentSignalMap.h"
#include "OrloCore/Indexing/ParsedEvent.h"
#include "OrloCore/State/SessionStateChange.h"

#include <optional>

namespace orlo {

// Turns single transcript events of one agent into changes of their session's
// conversational state, by the agent's signal map. Keeps no state between events.
class SessionStateMonitor {
public:
    explicit SessionStateMonitor(AgentSignalMap signalMap);

    std::optional<SessionStateChange> process(const ParsedEvent& event) const;

    const AgentSignalMap& signalMap() const { return m_signals; }

private:
    AgentSignalMap m_signals;
};

} // namespace orlo
