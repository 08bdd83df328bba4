#pragma once

#include "OrloCore/Foundation/Clock.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Indexing/SessionRecord.h"
#include "OrloCore/Intent/MemoryCardRecord.h"
#include "OrloCore/Models/Workspace.h"

#include <QHash>
#include <QMap>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class SessionIndex;

// The picture of the agents' recent sessions that the sidebar, the home
// screen, the inbox and the notch read: the sessions live or active in the
// last seven days, each bound session's children, totals per project, the
// activity of sessions assigned to workstreams, the newest memory cards, and
// for every agent panel a title and a count of forks. Each published value is
// assigned, and its signal emitted, only when it changed. Main thread only.
class SessionListRefresh : public QObject {
    Q_OBJECT

public:
    static constexpr double activeWindowSeconds = 7 * 24 * 3600;
    static constexpr qint64 livenessSeconds = 120;
    // The title of a session nothing names yet.
    static inline const QString untitled = QStringLiteral("Untitled session");

    struct Services {
        std::function<const Workspace&()> workspace;
        // Session id -> workstream id, as the intent model holds it.
        std::function<QHash<QString, QString>()> sessionWorkstreams;
        // The newest memory card of each thread.
        std::function<Result<QList<MemoryCardRecord>>()> latestCards;
        // Steps of the environment run in between, each optional: binding the
        // sessions the controller discovers (before the read), following
        // rotated sessions and presenting activity (after it), recomputing
        // suggestions (when the list changed or history was asked for).
        std::function<void()> bindDiscoveredSessions;
        std::function<void()> rebindRotatedSessions;
        std::function<void()> refreshActivityPresentation;
        std::function<void()> refreshSuggestions;
        Clock clock;
    };

    SessionListRefresh(std::shared_ptr<SessionIndex> index, Services services, QObject* parent = nullptr);

    // One refresh; with history also children, totals, workstream activity
    // and memory cards (the heavy part). A failed read leaves its part empty.
    void refresh(bool includeHistory);
    // Reads the newest memory cards alone (after a card was filed or deleted).
    void refreshMemoryCards();

    const QList<SessionRecord>& sessions() const { return m_sessions; }
    const QHash<QString, QList<SessionRecord>>& subagents() const { return m_subagents; }
    const QMap<QString, ProjectSessionTotals>& sessionTotals() const { return m_sessionTotals; }
    const QHash<QString, QDateTime>& workstreamSessionActivity() const { return m_workstreamActivity; }
    const QList<MemoryCardRecord>& memoryCards() const { return m_memoryCards; }
    // Panel id -> title of its session; panels that left the workspace keep
    // theirs, an agent panel without a session has none.
    const QHash<QString, QString>& sessionTitles() const { return m_titles; }
    // Agent panel with a session -> number of its session's children.
    const QHash<QString, int>& forkCounts() const { return m_forkCounts; }
    // When the list must be read again: 120 s after the last activity of the
    // live session active least recently; none while no session is live.
    const std::optional<QDateTime>& nextLivenessRefreshAt() const { return m_nextLivenessRefreshAt; }

signals:
    void sessionsChanged();
    void subagentsChanged();
    void sessionTotalsChanged();
    void workstreamSessionActivityChanged();
    void memoryCardsChanged();
    void sessionTitlesChanged();
    void forkCountsChanged();

private:
    void readHistoryFacts(const QDateTime& now);
    void makeTitles();

    std::shared_ptr<SessionIndex> m_index;
    Services m_services;
    QList<SessionRecord> m_sessions;
    QHash<QString, QList<SessionRecord>> m_subagents;
    QMap<QString, ProjectSessionTotals> m_sessionTotals;
    QHash<QString, QDateTime> m_workstreamActivity;
    QList<MemoryCardRecord> m_memoryCards;
    QHash<QString, QString> m_titles;
    QHash<QString, int> m_forkCounts;
    std::optional<QDateTime> m_nextLivenessRefreshAt;
    // For which session, and at which of its last activities, each title was
    // made (no activity: the session was not in the list then).
    QHash<QString, QString> m_titleSessionId;
    QHash<QString, std::optional<QDateTime>> m_titleTriedAt;
};

} // namespace orlo
