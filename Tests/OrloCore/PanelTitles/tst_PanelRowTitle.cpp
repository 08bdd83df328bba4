/*
 * Checks how a panel row gets its title and how SessionTitleCache supplies the part that comes
 * from a session. One transcript is ingested into an in-memory index, and the tests share that
 * index, the session's id and its title. The cache answers at once with what it has and reads on
 * another thread, so the tests ask once, let the event loop run until loading ends, and ask again.
 */
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/SessionTitle.h"
#include "OrloCore/PanelTitles/PanelRowTitle.h"
#include "OrloCore/PanelTitles/SessionTitleCache.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "Support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <QTest>

using namespace orlo;

class PanelRowTitleTest : public QObject {
    Q_OBJECT

    std::shared_ptr<SessionIndex> m_index;
    // Set in initTestCase(), which Qt Test runs before the data functions, so
    // titlesFollowTheRules_data() can already use it in its rows.
    QString m_sessionId;
    QString m_sessionTitle;

private slots:
    void initTestCase()
    {
        m_index = *SessionIndex::open(":memory:");
        SessionIngestor ingestor(m_index, std::make_shared<ClaudeTranscriptReader>());
        QVERIFY(ingestor.ingest(test::fixturePath("transcripts/claude/stand-in/23e3a490-a31a-49e5-bc83-b80d316018a8.jsonl")).ok());
        const auto sessions = *m_index->allSessions(QDateTime::currentDateTimeUtc());
        QCOMPARE(sessions.size(), 1);
        m_sessionId = sessions.first().id;
        // The expected title is worked out from the session's first messages instead of being
        // written down here, so it follows the transcript used.
        const auto title = SessionTitle::make(m_index->earliestUserMessages({m_sessionId}, 5)->value(m_sessionId));
        QVERIFY(title);
        m_sessionTitle = *title;
    }

    void titlesFollowTheRules_data()
    {
        QTest::addColumn<Panel>("panel");
        QTest::addColumn<QString>("expected");
        // The stored title is "claude" in each of these panels, so that result means neither the
        // agent's title nor the session's was used.
        const auto agent = [&](std::optional<QString> agentTitle, std::optional<QString> session) {
            return Panel{.id = "p", .kind = PanelKind::agent, .title = "claude", .sessionId = session, .agentTitle = agentTitle};
        };
        QTest::newRow("custom title wins") << Panel{.id = "p", .kind = PanelKind::shell, .title = "zsh", .customTitle = "build"} << "build";
        // A shell panel shows "shell", not its stored title "zsh", once the custom title is ruled
        // out.
        QTest::newRow("empty custom title does not count") << Panel{.id = "p", .kind = PanelKind::shell, .title = "zsh", .customTitle = ""}
                                                           << "shell";
        QTest::newRow("browser keeps its title") << Panel{.id = "p", .kind = PanelKind::browser, .title = "Docs"} << "Docs";
        QTest::newRow("agent title") << agent("Refactoring", m_sessionId) << "Refactoring";
        QTest::newRow("empty agent title: the session's") << agent("", m_sessionId) << m_sessionTitle;
        QTest::newRow("unknown session: stored title") << agent(std::nullopt, "no-such-session") << "claude";
        QTest::newRow("no session: stored title") << agent(std::nullopt, std::nullopt) << "claude";
    }
    void titlesFollowTheRules()
    {
        QFETCH(Panel, panel);
        QFETCH(QString, expected);
        SessionTitleCache cache(m_index);
        PanelRowTitle::display(panel, &cache);
        // The first look only queues the read; the title arrives later.
        if (cache.isLoading())
            QTRY_VERIFY(!cache.isLoading());
        QCOMPARE(PanelRowTitle::display(panel, &cache), expected);
    }

    void cacheReadsOffTheMainThreadOnceAndAnnounces()
    {
        // The reader below runs on another thread while the test reads these values, so they have
        // to be atomic.
        std::atomic<int> reads{0};
        std::atomic<bool> onMainThread{false};
        auto index = m_index;
        // The index is captured by value as a shared pointer, so the reader holds its own share of
        // it for as long as the cache keeps the function.
        SessionTitleCache cache([&, index](const QStringList& ids) {
            ++reads;
            onMainThread = QThread::currentThread() == qApp->thread();
            return index->earliestUserMessages(ids, SessionTitleCache::candidateCount);
        });
        // The spy records only signals sent after it is connected, so it is set up before the
        // first request.
        QSignalSpy announced(&cache, &SessionTitleCache::titlesChanged);
        QCOMPARE(cache.title(m_sessionId), std::nullopt);
        // Both ids are asked for before the event loop runs again, and the single read counted
        // below serves them together.
        QCOMPARE(cache.title("other"), std::nullopt);
        QVERIFY(announced.wait(5000));
        QCOMPARE(reads.load(), 1);
        QVERIFY(!onMainThread);
        QCOMPARE(cache.title(m_sessionId), std::optional(m_sessionTitle));
        QCOMPARE(cache.title("other"), std::nullopt);
        // The second round of title() calls must not start a read, not even for "other", which has
        // no title. The wait gives an unwanted read time to show up in the counter.
        QTest::qWait(20);
        QCOMPARE(reads.load(), 1);
        // No title() call follows, so the second read comes from the invalidation itself.
        cache.invalidate({m_sessionId, "never-asked"});
        QTRY_COMPARE(reads.load(), 2);
    }

    void failingReadsLeaveTheStoredTitle()
    {
        SessionTitleCache cache([](const QStringList&) -> Result<QHash<QString, QStringList>> {
            return Result<QHash<QString, QStringList>>::failure("database is locked");
        });
        const Panel panel{.id = "p", .kind = PanelKind::agent, .title = "claude", .sessionId = m_sessionId};
        PanelRowTitle::display(panel, &cache);
        // A failed read must still end the loading state, or this would run into its timeout.
        QTRY_VERIFY(!cache.isLoading());
        QCOMPARE(PanelRowTitle::display(panel, &cache), QString("claude"));
    }
};

QTEST_GUILESS_MAIN(PanelRowTitleTest)
#include "tst_PanelRowTitle.moc"
