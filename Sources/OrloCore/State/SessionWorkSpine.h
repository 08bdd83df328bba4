#pragma once

#include "OrloCore/Indexing/ParsedEvent.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// One session's work in flight, folded from its transcript events: the tool
// calls not yet answered, whether a turn is open, and when the transcript last
// grew.
class SessionWorkSpine {
public:
    // Open calls older than this (seconds) no longer count as outstanding.
    static constexpr qint64 callCap = 900;

    SessionWorkSpine() = default;

    // Folds one event in. completedTypes are the agent's turn-ending event types.
    void record(const ParsedEvent& event, const QSet<QString>& completedTypes, const QDateTime& time);
    // The open calls whose opening lies at most callCap seconds before now
    // (calls dated after now count too).
    int outstandingCount(const QDateTime& now) const;

    bool inTurn() const { return m_inTurn; }
    std::optional<QDateTime> lastAppendAt() const { return m_lastAppendAt; }

    bool operator==(const SessionWorkSpine&) const = default;

private:
    QHash<QString, QDateTime> m_openCalls;
    bool m_inTurn = false;
    std::optional<QDateTime> m_lastAppendAt;
};

} // namespace orlo
