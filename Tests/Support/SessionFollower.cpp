/*
 * Feeds one agent's transcript files into a session index and keeps what the parsed events say
 * about each session. The constructor connects a watcher to an ingestor or hub, whose events end
 * in followed(); no file is followed until start() runs the watcher. The records that followed()
 * writes are guarded by one mutex, and the reading methods return copies taken under it.
 * evidence() joins those records with a screen text and a process flag that the caller supplies.
 */
#include "SessionFollower.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/ApprovalPrompt.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/State/SessionStateMonitor.h"
#include "OrloCore/Watching/CodexIngestionHub.h"
#include "OrloCore/Watching/ProjectsWatcher.h"
#include "OrloCore/Watching/SessionIngestor.h"

#include <QMutexLocker>
#include <QSignalSpy>
#include <QTest>

#include <limits>

namespace orlo::test {

SessionFollower::SessionFollower(AgentID agent, const QString& configDir, const QString& indexPath)
    : m_agent(AgentRegistry::descriptor(agent)), m_monitor(m_agent.signalMap)
{
    // If the index does not open, no watcher is made and m_index stays null; start() turns that
    // into its reason.
    auto opened = SessionIndex::open(indexPath);
    if (!opened)
        return;
    m_index = *opened;
    const auto onEvent = [this](const ParsedEvent& event) { followed(event); };
    QStringList roots;
    if (agent == AgentID::claudeCode) {
        // Exactly one of m_ingestor and m_hub gets set, and the watcher's callback tells the
        // agents apart by which one it is.
        m_ingestor = std::make_shared<SessionIngestor>(m_index, AgentRegistry::reader(agent, configDir), onEvent);
        roots = {configDir + QStringLiteral("/projects")};
    } else {
        m_hub = std::make_unique<CodexIngestionHub>(m_index, QStringList{configDir}, onEvent);
        roots = m_hub->sessionRoots();
    }
    m_watcher = std::make_unique<ProjectsWatcher>(
        roots,
        [this](const QString& path) {
            if (m_ingestor)
                m_ingestor->ingest(path);
            else
                m_hub->ingest(path);
        },
        nullptr, std::chrono::milliseconds(50));
}

SessionFollower::~SessionFollower()
{
    // Members are destroyed in reverse order, so the mutex and the records would go before the
    // watcher whose callback reaches them. It is stopped while they still exist. It is null when
    // the index did not open.
    if (m_watcher)
        m_watcher->stop();
}

QString SessionFollower::start(int timeoutMilliseconds)
{
    if (!m_index)
        return QStringLiteral("the session index could not be opened");
    // The spy is attached before the start, so a signal sent during start() is not missed.
    QSignalSpy watching(m_watcher.get(), &ProjectsWatcher::watching);
    m_watcher->start();
    if (!m_watcher->isRunning())
        return QStringLiteral("the watcher did not start");
    // wait() only notices a signal that arrives while it waits; one that came earlier is found in
    // the spy's list.
    if (!watching.wait(timeoutMilliseconds) && watching.isEmpty())
        return QStringLiteral("the watcher placed no watches in time");
    return {};
}

void SessionFollower::followed(const ParsedEvent& event)
{
    const std::optional<SessionStateChange> change = m_monitor.process(event);
    const QString id = event.sessionId.value_or(QString());
    QMutexLocker lock(&m_mutex);
    m_events.append(event);
    // An event without a session stays in the event list, but has no spine to feed and its state
    // change is dropped.
    if (id.isEmpty())
        return;
    // Set once and then kept. Sub-agent events never set it, though they still feed the spine of
    // the session they name.
    if (m_mainSessionId.isEmpty() && !event.isSidechain)
        m_mainSessionId = id;
    m_spines[id].record(event, m_agent.signalMap.completedTypes, event.timestamp.value_or(QDateTime::currentDateTimeUtc()));
    if (!change)
        return;
    m_changes.append(*change);
    // Follows the latest change: a later change of another kind clears it, while events that cause
    // no change leave it as it was.
    m_lastErrored[id] = change->kind == SessionStateChange::Kind::errored;
    if (change->kind == SessionStateChange::Kind::completed)
        m_lastCompletedAt[id] = event.timestamp.value_or(QDateTime::currentDateTimeUtc());
}

QList<ParsedEvent> SessionFollower::events() const
{
    QMutexLocker lock(&m_mutex);
    return m_events;
}

QList<SessionStateChange> SessionFollower::changes() const
{
    QMutexLocker lock(&m_mutex);
    return m_changes;
}

QString SessionFollower::mainSessionId() const
{
    QMutexLocker lock(&m_mutex);
    return m_mainSessionId;
}

SessionWorkSpine SessionFollower::spine(const QString& sessionId) const
{
    QMutexLocker lock(&m_mutex);
    return m_spines.value(sessionId);
}

bool SessionFollower::waitForEvent(const std::function<bool(const ParsedEvent&)>& matches, int timeoutMilliseconds) const
{
    return QTest::qWaitFor(
        [&] {
            // Works on a copy, so the predicate runs without the mutex held. The whole list is
            // searched, so an event that has already arrived ends the wait at once.
            const QList<ParsedEvent> seen = events();
            return std::any_of(seen.begin(), seen.end(), matches);
        },
        timeoutMilliseconds);
}

AgentWorkEvidence SessionFollower::evidence(const QString& sessionId, const QString& screen, bool processAlive,
                                            const QDateTime& now) const
{
    AgentWorkEvidence evidence;
    evidence.processAlive = processAlive;
    const std::optional<ApprovalPrompt::Kind> menu = ApprovalPrompt::kind(screen, m_agent.signalMap);
    evidence.approvalOnScreen = menu == ApprovalPrompt::Kind::approval;
    evidence.questionOnScreen = menu == ApprovalPrompt::Kind::question;
    evidence.rateLimitOnScreen = m_agent.signalMap.newestRateLimit(screen).has_value();
    evidence.retryOnScreen = AgentSignalMap::screenShows(screen, m_agent.signalMap.retryScreenPatterns);
    QMutexLocker lock(&m_mutex);
    const auto spine = m_spines.constFind(sessionId);
    // An unknown session still gets the process and screen evidence filled in above; the
    // transcript fields keep their defaults.
    if (sessionId.isEmpty() || spine == m_spines.cend())
        return evidence;
    evidence.hasSession = true;
    evidence.outstandingCalls = spine->outstandingCount(now);
    evidence.inTurn = spine->inTurn();
    // Milliseconds become seconds: an append 2500 ms before now gives 2.5. A session with no
    // append counts as quiet forever.
    evidence.quietFor = spine->lastAppendAt() ? spine->lastAppendAt()->msecsTo(now) / 1000.0
                                              : std::numeric_limits<double>::infinity();
    evidence.lastEventErrored = m_lastErrored.value(sessionId);
    // The completion time outlives its turn, so it is reported only outside a turn; otherwise a
    // running turn would carry the end of the previous one.
    if (!evidence.inTurn && m_lastCompletedAt.contains(sessionId))
        evidence.turnEndedAgo = m_lastCompletedAt.value(sessionId).msecsTo(now) / 1000.0;
    return evidence;
}

} // namespace orlo::test
