#pragma once

#include "OrloCore/State/SessionStateChange.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

namespace orlo {

// Per agent session, the bookkeeping of its current and last turn: whether the
// last turn finished, when the current one started, how long the last one took
// and when it ended. A turn runs from its first change to its completion, waits
// for the user included. Main thread only.
class SessionTurnState : public QObject {
    Q_OBJECT

public:
    explicit SessionTurnState(QObject* parent = nullptr);

    void record(const SessionStateChange& change, const QDateTime& at);
    // The last turn finished and nothing happened after its end.
    bool isDone(const QString& sessionId, const std::optional<QDateTime>& lastActivity) const;
    // Seconds of the last finished turn; none when unknown.
    std::optional<double> turnDuration(const QString& sessionId) const;
    // Forgets every session not in ids; announces only what changed.
    void prune(const QSet<QString>& ids);

    const QSet<QString>& done() const { return m_done; }
    const QHash<QString, double>& durations() const { return m_durations; }
    const QHash<QString, QDateTime>& finishedAt() const { return m_finishedAt; }

signals:
    void doneChanged();
    void durationsChanged();

private:
    QSet<QString> m_done;
    QHash<QString, QDateTime> m_turnStarts;
    QHash<QString, double> m_durations;
    QHash<QString, QDateTime> m_finishedAt;
};

} // namespace orlo
