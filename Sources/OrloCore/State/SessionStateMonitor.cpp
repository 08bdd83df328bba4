/*
 * Maps one parsed event to at most one state change, testing in a fixed order: tool use first,
 * then the mode prefix, then the error and completion types. Only a session's last mode outlives a
 * call, and it is read and replaced under the lock.
 */
#include "SessionStateMonitor.h"

namespace orlo {

SessionStateMonitor::SessionStateMonitor(AgentSignalMap signalMap) : m_signals(std::move(signalMap)) {}

bool SessionStateMonitor::modeChanged(const QString& sessionId, const QString& mode)
{
    std::lock_guard guard(m_lock);
    const auto known = m_modes.constFind(sessionId);
    // Compared before the insert overwrites the stored mode: modes a, a, b answer false, false,
    // true.
    const bool changed = known != m_modes.cend() && *known != mode;
    m_modes.insert(sessionId, mode);
    return changed;
}

std::optional<SessionStateChange> SessionStateMonitor::process(const ParsedEvent& event)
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
        const bool changed = modeChanged(sessionId, mode);
        if ((changed || !m_signals.modeRepeatsAtEveryPrompt) && !m_signals.noInputNeededModes.contains(mode))
            return SessionStateChange::needsInput(sessionId);
        // A repeated mode line ends here. For other agents, a mode that needs no input still goes
        // through the error and completion lists.
        if (m_signals.modeRepeatsAtEveryPrompt)
            return std::nullopt;
    }
    if (m_signals.erroredTypes.contains(type))
        return SessionStateChange::errored(sessionId);
    if (m_signals.completedTypes.contains(type))
        return SessionStateChange::completed(sessionId);
    return std::nullopt;
}

} // namespace orlo
