/*
 * Keeps two separate maps keyed by session id: the work spine that record builds up event by
 * event, and the last state that advance resolved. The two never read each other: advance works
 * only from the evidence its caller passes in, and spine hands out the folded events. Each advance
 * compares the new state with the stored one, replaces it and writes a trace line only on a
 * change. prune trims both maps with the same id set.
 */
#include "AgentStateStore.h"

#include "OrloCore/Attention/NotchTrace.h"
#include "OrloCore/State/AgentStateResolver.h"

#include <QStringList>

#include <cmath>

namespace orlo {

void AgentStateStore::record(const ParsedEvent& event, const QSet<QString>& completedTypes, const QDateTime& at)
{
    if (!event.sessionId)
        return;
    // operator[] creates an empty spine for a session seen for the first time, so no registration
    // is needed; an event that arrives after prune starts a fresh one.
    m_spines[*event.sessionId].record(event, completedTypes, at);
}

std::optional<SessionWorkSpine> AgentStateStore::spine(const QString& sessionId) const
{
    const auto it = m_spines.constFind(sessionId);
    if (it == m_spines.constEnd())
        return std::nullopt;
    // Hands out a copy, so changes the caller makes don't reach the stored spine.
    return *it;
}

AgentStateStore::Advance AgentStateStore::advance(const QString& sessionId, const AgentWorkEvidence& evidence)
{
    // Stays empty on a session's first advance, and effects receives it that way. It must be read
    // before the insert below overwrites the stored state.
    std::optional<AgentActivityState> previous;
    if (const auto it = m_lastStates.constFind(sessionId); it != m_lastStates.constEnd())
        previous = *it;
    const AgentActivityState state = AgentStateResolver::resolve(evidence);
    Advance result{state, AgentStateTransition::effects(previous, state)};
    m_lastStates.insert(sessionId, state);
    // An empty optional never equals a state, so the first advance always goes on to write a trace
    // line, with "-" as its from value.
    if (previous == state)
        return result;

    QString screen = QStringLiteral("-");
    if (evidence.approvalOnScreen)
        screen = QStringLiteral("approval");
    else if (evidence.questionOnScreen)
        screen = QStringLiteral("question");
    // An infinite or NaN quiet time can't be printed as seconds and becomes "never"; 12.4 becomes
    // "12s".
    const QString quiet = std::isfinite(evidence.quietFor) ? QString::asprintf("%.0fs", evidence.quietFor)
                                                           : QStringLiteral("never");
    NotchTrace::write(NotchTrace::Stage::state,
                      {{QStringLiteral("session"), NotchTrace::shortId(sessionId)},
                       {QStringLiteral("from"), previous ? NotchTrace::describe(*previous) : QStringLiteral("-")},
                       {QStringLiteral("to"), NotchTrace::describe(state)},
                       {QStringLiteral("open"), QString::number(evidence.outstandingCalls)},
                       {QStringLiteral("inTurn"), evidence.inTurn ? QStringLiteral("yes") : QStringLiteral("no")},
                       {QStringLiteral("quiet"), quiet},
                       {QStringLiteral("subagents"), QString::number(evidence.subagentCount)},
                       {QStringLiteral("screen"), screen},
                       {QStringLiteral("effects"), describeEffects(result.effects)}});
    return result;
}

std::optional<AgentActivityState> AgentStateStore::lastState(const QString& sessionId) const
{
    const auto it = m_lastStates.constFind(sessionId);
    if (it == m_lastStates.constEnd())
        return std::nullopt;
    return *it;
}

void AgentStateStore::prune(const QSet<QString>& ids)
{
    m_spines.removeIf([&](const auto& entry) { return !ids.contains(entry.key()); });
    // A session dropped here counts as new again: its next advance has no previous state.
    m_lastStates.removeIf([&](const auto& entry) { return !ids.contains(entry.key()); });
}

QString describeEffects(const QList<AgentStateTransition::Effect>& effects)
{
    using AgentStateTransition::Cue;
    using AgentStateTransition::Effect;
    if (effects.isEmpty())
        return QStringLiteral("-");
    QStringList names;
    for (const Effect& effect : effects) {
        // The cue is read only for effects that are not popNotch. A pop followed by a blocked
        // sound gives "pop+sound:blocked".
        if (effect.kind == Effect::Kind::popNotch) {
            names.append(QStringLiteral("pop"));
            continue;
        }
        switch (effect.cue) {
        case Cue::blocked:
            names.append(QStringLiteral("sound:blocked"));
            break;
        case Cue::errored:
            names.append(QStringLiteral("sound:errored"));
            break;
        case Cue::turnFinished:
            names.append(QStringLiteral("sound:turnFinished"));
            break;
        case Cue::agentExited:
            names.append(QStringLiteral("sound:agentExited"));
            break;
        }
    }
    return names.join(QLatin1Char('+'));
}

} // namespace orlo
