#pragma once

#include "OrloCore/Agents/AgentSignalMap.h"
#include "OrloCore/Indexing/ParsedEvent.h"
#include "OrloCore/State/SessionStateChange.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace orlo {

// Turns single transcript events of one agent into changes of their session's
// conversational state, by the agent's signal map. The one thing it remembers
// is each session's permission mode: an agent that writes its mode again at
// every prompt asks for input only by a change to a mode that needs the user.
// Any thread.
class SessionStateMonitor {
public:
    explicit SessionStateMonitor(AgentSignalMap signalMap);

    std::optional<SessionStateChange> process(const ParsedEvent& event);

    const AgentSignalMap& signalMap() const { return m_signals; }

private:
    // Whether the session's mode changed to mode (the first mode a session
    // names is where it starts, no change).
    bool modeChanged(const QString& sessionId, const QString& mode);

    AgentSignalMap m_signals;
    std::mutex m_lock;
    QHash<QString, QString> m_modes;
};

} // namespace orlo
