#include "SessionStateMonitor.h"

namespace orlo {

SessionStateMonitor::SessionStateMonitor(AgentSignalMap signalMap) : m_signals(std::move(signalMap)) {}

std::optional<SessionStateChange> SessionStateMonitor::process(const ParsedEvent& event) const
{
    if (!event.sessionId)
        return std::nullopt;
    const QString& sessionId = *event.sessionId;
    if (!event.isSidechain && event.toolUse) {
        if (event.toolUse->name == u"AskUserQuestion")
            return SessionStateChange::needsInput(sessionId);
        return SessionStateChange::resumed(sessionId);
    }
    if (!event.type)
        return std::nullopt;
    const QString& type = *event.type;
    if (m_signals.needsInputPrefix && type.startsWith(*m_signals.needsInputPrefix)) {
        const QString mode = type.mid(m_signals.needsInputPrefix->size());
        if (!m_signals.noInputNeededModes.contains(mode))
            return SessionStateChange::needsInput(sessionId);
    }
    if (m_signals.erroredTypes.contains(type))
        return SessionStateChange::errored(sessionId);
    if (m_signals.completedTypes.contains(type))
        return SessionStateChange::completed(sessionId);
    return std::nullopt;
}

} // namespace orlo
