#pragma once

#include "OrloCore/Indexing/ParsedEvent.h"
#include "OrloCore/State/AgentActivityState.h"
#include "OrloCore/State/AgentStateTransition.h"
#include "OrloCore/State/AgentWorkEvidence.h"
#include "OrloCore/State/SessionWorkSpine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// Per agent session, the work spine folded from its transcript events and the
// last state resolved for it; writes the attention trace's state line whenever
// a session's state changes. Main thread only.
class AgentStateStore {
public:
    struct Advance {
        AgentActivityState state;
        QList<AgentStateTransition::Effect> effects;
    };

    // Folds one event into its session's spine; events without a session are
    // ignored.
    void record(const ParsedEvent& event, const QSet<QString>& completedTypes, const QDateTime& at);
    std::optional<SessionWorkSpine> spine(const QString& sessionId) const;
    // Resolves the session's state from the evidence and the effects of its
    // change since the last call.
    Advance advance(const QString& sessionId, const AgentWorkEvidence& evidence);
    // Forgets every session not in ids (the sessions of running panels).
    void prune(const QSet<QString>& ids);

    // The state the last advance resolved for the session; none before the first.
    std::optional<AgentActivityState> lastState(const QString& sessionId) const;

private:
    QHash<QString, SessionWorkSpine> m_spines;
    QHash<QString, AgentActivityState> m_lastStates;
};

// The trace names of effects: "sound:blocked", ..., "pop"; "-" for none.
QString describeEffects(const QList<AgentStateTransition::Effect>& effects);

} // namespace orlo
