/*
 * Runs SessionListRefresh against an in-memory SessionIndex with a clock the tests move by hand.
 * Each test writes sessions with touch(), ties the agent panel to one with bind(), calls refresh()
 * and then reads the derived lists, titles, counts and deadline. The service callbacks append
 * their names to m_steps, which makes the order of the refresh stages visible. The flag given to
 * refresh() decides whether history facts such as subagents are read as well.
 */
#include "Orlo/Environment/SessionListRefresh.h"
#include "OrloCore/Indexing/SessionIndex.h"

#include <QSignalSpy>
#include <QTest>

using namespace orlo;

// The refresh over a real index in memory; the workspace is one project with
// one agent panel and one shell panel.
class SessionListRefreshTest : public QObject {
    Q_OBJECT

    const QDateTime m_start = QDateTime::fromString("2026-12-14T09:00:00Z", Qt::ISODate);
    std::unique_ptr<ManualClock> m_clock;
    std::shared_ptr<SessionIndex> m_index;
    Workspace m_workspace;
    QStringList m_steps;
    std::unique_ptr<SessionListRefresh> m_refresh;

    // Activity is set relative to the manual clock, so secondsAgo = 30 means thirty seconds before
    // its current time. Calling it again with the same id updates that session. A failed check in
    // here leaves this helper only, not the calling test.
    void touch(const QString& id, qint64 secondsAgo, std::optional<QString> parent = std::nullopt)
    {
        QVERIFY(m_index->upsertSession(id, "/repo", m_clock->now().addSecs(-secondsAgo), parent, "/repo", std::nullopt,
                                       std::nullopt)
                    .ok());
    }

    // Reaches the agent panel by position, so init() has to keep that panel first in the first
    // project of the first space.
    void bind(const std::optional<QString>& session)
    {
        m_workspace.spaces[0].projects[0].panels[0].sessionId = session;
    }

private slots:
    void init()
    {
        m_clock = std::make_unique<ManualClock>(m_start);
        auto opened = SessionIndex::open(":memory:");
        QVERIFY(opened.ok());
        m_index = *opened;
        Panel agent;
        agent.id = "agent";
        agent.kind = PanelKind::agent;
        Panel shell;
        shell.id = "shell";
        shell.kind = PanelKind::shell;
        // The shell panel has a session id on purpose: the title test can then show that the
        // panel's kind, not a missing id, keeps it out of the titles.
        shell.sessionId = "ignored";
        Project project;
        project.panels = {agent, shell};
        Space space;
        space.projects = {project};
        m_workspace = Workspace{};
        m_workspace.spaces = {space};
        m_steps.clear();
        SessionListRefresh::Services services;
        services.workspace = [this]() -> const Workspace& { return m_workspace; };
        // "gone" has a workstream but is never written to the index, so it must not turn up in the
        // workstream activity.
        services.sessionWorkstreams = [] { return QHash<QString, QString>{{"a", "ws-1"}, {"gone", "ws-1"}}; };
        services.latestCards = [] { return Result<QList<MemoryCardRecord>>(QList<MemoryCardRecord>{}); };
        services.bindDiscoveredSessions = [this] { m_steps.append("bind"); };
        services.rebindRotatedSessions = [this] { m_steps.append("rotate"); };
        services.refreshActivityPresentation = [this] { m_steps.append("present"); };
        services.refreshSuggestions = [this] { m_steps.append("suggest"); };
        services.clock = m_clock->clock();
        m_refresh = std::make_unique<SessionListRefresh>(m_index, services);
    }

    void theDeadlineFollowsTheLiveSessionActiveLeastRecently()
    {
        m_refresh->refresh(false);
        QCOMPARE(m_refresh->nextLivenessRefreshAt(), std::nullopt);

        touch("a", 30);
        touch("b", 90);
        touch("old", 3 * 3600); // listed, not live
        m_refresh->refresh(false);
        QCOMPARE(m_refresh->sessions().size(), 3);
        // Session b sets the deadline: active 90 seconds ago and due in 30, it stays live for 120
        // seconds in all. Session a would be due only after 90 seconds, and "old" is no longer
        // live, so neither decides it.
        QCOMPARE(m_refresh->nextLivenessRefreshAt(), std::optional(m_start.addSecs(30)));
    }

    void suggestionsOnlyWhenTheListChangedOrWithHistory()
    {
        touch("a", 10);
        QSignalSpy sessions(m_refresh.get(), &SessionListRefresh::sessionsChanged);
        m_refresh->refresh(false);
        QCOMPARE(m_steps, (QStringList{"bind", "rotate", "present", "suggest"}));
        m_steps.clear();
        m_refresh->refresh(false);
        QCOMPARE(m_steps, (QStringList{"bind", "rotate", "present"}));
        // The signal came with the first refresh alone; the second found the same list.
        QCOMPARE(sessions.count(), 1);
        m_steps.clear();
        m_refresh->refresh(true);
        QCOMPARE(m_steps.last(), QStringLiteral("suggest"));
        QCOMPARE(sessions.count(), 1);
    }

    void historyFactsAndForkCounts()
    {
        touch("a", 10);
        touch("child", 5, QStringLiteral("a"));
        bind(QStringLiteral("a"));
        m_refresh->refresh(false);
        QVERIFY(m_refresh->subagents().isEmpty()); // children are read with history only
        // A bound agent panel has an entry even when its count is zero, while an unbound one has
        // no entry, as the end of this test checks.
        QCOMPARE(m_refresh->forkCounts(), (QHash<QString, int>{{"agent", 0}}));

        m_refresh->refresh(true);
        QCOMPARE(m_refresh->subagents().value("a").size(), 1);
        QCOMPARE(m_refresh->forkCounts(), (QHash<QString, int>{{"agent", 1}}));
        QCOMPARE(m_refresh->workstreamSessionActivity(), (QHash<QString, QDateTime>{{"a", m_start.addSecs(-10)}}));
        // The total includes the child session, so a and child make 2.
        QCOMPARE(m_refresh->sessionTotals().value("/repo").sessionCount, 2);

        bind(std::nullopt);
        m_refresh->refresh(false);
        QVERIFY(m_refresh->forkCounts().isEmpty());
        QVERIFY(!m_refresh->sessionTitles().contains("agent"));
    }

    void titlesAreMadeAgainOnlyWhenTheyCanHaveChanged()
    {
        touch("a", 10);
        bind(QStringLiteral("a"));
        m_refresh->refresh(false);
        QCOMPARE(m_refresh->sessionTitles().value("agent"), SessionListRefresh::untitled);

        // A message without new activity: the placeholder stays.
        QVERIFY(m_index->insertMessage("a", QStringLiteral("user"), "Fix the parser", m_start).ok());
        m_refresh->refresh(false);
        QCOMPARE(m_refresh->sessionTitles().value("agent"), SessionListRefresh::untitled);

        // The clock moves before the touch, so the activity of a rises from ten seconds before the
        // start to a time after it. That newer activity is what lets the title be read again.
        m_clock->advance(5000);
        touch("a", 0);
        m_refresh->refresh(false);
        QCOMPARE(m_refresh->sessionTitles().value("agent"), QStringLiteral("Fix the parser"));

        // Bound to another session: a new title at once.
        touch("b", 0);
        QVERIFY(m_index->insertMessage("b", QStringLiteral("user"), "Write the docs", m_start).ok());
        bind(QStringLiteral("b"));
        m_refresh->refresh(false);
        QCOMPARE(m_refresh->sessionTitles().value("agent"), QStringLiteral("Write the docs"));
        QVERIFY(!m_refresh->sessionTitles().contains("shell"));
    }
};

QTEST_GUILESS_MAIN(SessionListRefreshTest)
#include "tst_SessionListRefresh.moc"
