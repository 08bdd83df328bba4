#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Indexing/ParsedEvent.h"
#include "OrloCore/State/AgentActivityState.h"
#include "OrloCore/State/AgentWorkEvidence.h"
#include "OrloCore/State/SessionStateChange.h"
#include "OrloCore/State/SessionStateMonitor.h"
#include "OrloCore/State/SessionWorkSpine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {
class CodexIngestionHub;
class ProjectsWatcher;
class SessionIndex;
class SessionIngestor;
} // namespace orlo

namespace orlo::test {

// Follows one agent's transcripts live, as the application does: a
// ProjectsWatcher over the agent's transcript root hands every changed file to
// the agent's ingestor (Claude Code's SessionIngestor or Codex's
// CodexIngestionHub), which writes the session index and hands each event to
// the agent's SessionStateMonitor and to a SessionWorkSpine per session.
//
// evidence() builds an AgentWorkEvidence from what was followed and the
// panel's screen, as the application environment does on its tick, so a test
// can resolve the session's state at any moment.
class SessionFollower {
public:
    // configDir is the agent's configuration folder ("~/.claude" or
    // "~/.codex"); the index is written to indexPath.
    SessionFollower(AgentID agent, const QString& configDir, const QString& indexPath);
    ~SessionFollower();
    SessionFollower(const SessionFollower&) = delete;
    SessionFollower& operator=(const SessionFollower&) = delete;

    // Starts the watcher with a short coalescing window and waits until its
    // watches are in place. An empty reason means it runs.
    QString start(int timeoutMilliseconds = 10000);

    const AgentDescriptor& agent() const { return m_agent; }
    std::shared_ptr<SessionIndex> index() const { return m_index; }

    // Everything followed so far (copies; events arrive on the watcher's thread).
    QList<ParsedEvent> events() const;
    QList<SessionStateChange> changes() const;
    // The first session seen outside sub-agents; none yet when empty.
    QString mainSessionId() const;
    SessionWorkSpine spine(const QString& sessionId) const;

    // Processes events until an event satisfies the predicate.
    bool waitForEvent(const std::function<bool(const ParsedEvent&)>& matches, int timeoutMilliseconds) const;

    // The evidence for the session at now: its calls, turn and quiet time from
    // the transcript, the menus and a rate limit from the screen (the agent's
    // pattern groups),
    // whether its last event ended the turn in an error, and how long ago its
    // last turn finished.
    AgentWorkEvidence evidence(const QString& sessionId, const QString& screen, bool processAlive, const QDateTime& now) const;

private:
    void followed(const ParsedEvent& event);

    AgentDescriptor m_agent;
    SessionStateMonitor m_monitor;
    std::shared_ptr<SessionIndex> m_index;
    std::shared_ptr<SessionIngestor> m_ingestor;
    std::unique_ptr<CodexIngestionHub> m_hub;
    std::unique_ptr<ProjectsWatcher> m_watcher;

    mutable QMutex m_mutex;
    QList<ParsedEvent> m_events;
    QList<SessionStateChange> m_changes;
    QString m_mainSessionId;
    QHash<QString, SessionWorkSpine> m_spines;
    QHash<QString, bool> m_lastErrored;
    QHash<QString, QDateTime> m_lastCompletedAt;
};

} // namespace orlo::test
