// Recorded transcripts written line by line (each line in two writes) into a
// live folder while the watchers run: what the live pipeline ingests and hands
// on must be exactly what one read of the finished files gives.

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/State/SessionActivityStore.h"
#include "OrloCore/State/SessionContextStore.h"
#include "OrloCore/State/SessionStateMonitor.h"
#include "OrloCore/State/SessionWorkSpine.h"
#include "OrloCore/Watching/CodexIngestionHub.h"
#include "OrloCore/Watching/ProjectsWatcher.h"
#include "OrloCore/Watching/SessionIndexNotifications.h"
#include "OrloCore/Watching/SessionIngestor.h"

#include "Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using orlo::test::readFile;

using namespace orlo;

namespace {

// The target decides how a file is treated. Its folder must lie below a root that one of the
// watchers follows, and the reference pass at the end picks the Codex hub or the Claude ingestor
// by whether the target starts with "codex/".
struct Replay {
    QString fixture; // below the shared fixtures
    QString target; // below the temporary home
};

// The list holds five files and the test later asks for at least five sessions, so taking an entry
// out can fail that check as well.
const QList<Replay>& replays()
{
    static const QList<Replay> list{
        {"transcripts/claude/handgemacht-ai__claude-code-log/test/test_data/real_projects/-experiments-ideas/"
         "03eb5929-52b3-4b13-ada3-b93ae35806b8.jsonl",
         "claude/projects/-experiments-ideas/03eb5929-52b3-4b13-ada3-b93ae35806b8.jsonl"},
        {"transcripts/claude/iansherr__claude-code-log/test/test_data/real_projects/-experiments-worktrees/"
         "ef958aa1-0e93-49f0-bb71-150f63befcd1/subagents/agent-aef063ba534d73153.jsonl",
         "claude/projects/-experiments-worktrees/ef958aa1-0e93-49f0-bb71-150f63befcd1/subagents/"
         "agent-aef063ba534d73153.jsonl"},
        {"transcripts/claude/sungkyunpark1992__claude-code-log/test/test_data/edit_tool.jsonl",
         "claude/projects/-tmp-edit/edit_tool.jsonl"}, // its last line has no line feed
        {"transcripts/claude/marot__spotter/test/fixtures/transcripts/tool_heavy.jsonl",
         "claude/projects/-home-me-spotter/tool_heavy.jsonl"},
        {"transcripts/codex/madshn__localpush/src-tauri/tests/fixtures/codex/2026-02-23/raw/sessions/"
         "rollout-2026-02-23T20-34-25-019c8bfe-ec25-79e0-97d7-bda6a9c575ff.jsonl",
         "codex/sessions/2026/02/23/rollout-2026-02-23T20-34-25-019c8bfe-ec25-79e0-97d7-bda6a9c575ff.jsonl"},
    };
    return list;
}

// What the pipeline hands on, per session, in order, from the watchers' threads.
class Collected {
public:
    // Called from both watchers' threads in the live pass and from the main thread in the
    // reference pass. Event and change are stored under one lock, so a reader never sees a change
    // without the event that caused it.
    void add(const ParsedEvent& event, std::optional<SessionStateChange> change)
    {
        QMutexLocker locker(&m_mutex);
        const QString id = event.sessionId.value_or(QString());
        m_events[id].append(event);
        if (change)
            m_changes[id].append(*change);
    }
    // The copy is taken under the lock. A later add() detaches the member from it, so the caller
    // can walk the result without holding the mutex.
    QHash<QString, QList<ParsedEvent>> events()
    {
        QMutexLocker locker(&m_mutex);
        return m_events;
    }
    // A session that caused no change gives an empty list, and value() adds no entry for it.
    QList<SessionStateChange> changes(const QString& id)
    {
        QMutexLocker locker(&m_mutex);
        return m_changes.value(id);
    }

private:
    QMutex m_mutex;
    QHash<QString, QList<ParsedEvent>> m_events;
    QHash<QString, QList<SessionStateChange>> m_changes;
};

// Events without a timestamp take the time of their ingest, which differs
// between the two runs; everything else must match.
QList<ParsedEvent> comparable(QList<ParsedEvent> events)
{
    // The list came in by value, so writing to its events leaves the collected ones as they were.
    for (ParsedEvent& event : events) {
        if (!event.timestamp)
            event.timestamp = QDateTime();
    }
    return events;
}

} // namespace

// Holds the one end-to-end test. It needs real threads, real files and a running event loop, so
// its waits poll for a state with a time limit instead of expecting results at once.
class LiveTranscriptReplayTest : public QObject {
    Q_OBJECT

private slots:
    // Runs in three stages: write the recordings while both watchers run, wait until the stored
    // offsets reach the last complete line, then read the same files once into a second index and
    // compare. Locals are destroyed in reverse order, so whatever a callback refers to is declared
    // before the ingestor or watcher that calls it.
    void liveIngestMatchesOneRead()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString claudeProjects = home.filePath("claude/projects");
        QVERIFY(QDir().mkpath(claudeProjects));

        auto live = SessionIndex::open(home.filePath("live.sqlite3"));
        QVERIFY(live.ok());
        Collected collected;
        // One monitor per agent, since the signal maps differ. The reference pass feeds these same
        // two monitors again once the live pass is over.
        SessionStateMonitor claudeMonitor(AgentRegistry::claudeCode().signalMap);
        SessionStateMonitor codexMonitor(AgentRegistry::codex().signalMap);
        SessionActivityStore activity;
        SessionContextStore context;
        // Both watchers' threads write to the one hash of spines, and the main thread reads it at
        // the end, so all three take this mutex.
        QMutex spinesMutex;
        QHash<QString, SessionWorkSpine> spines;
        // Builds the event handler for one agent. The inner lambda refers to the monitor object
        // passed in, which outlives it, so the Claude and Codex handlers differ in their monitor
        // while sharing the collector, the stores and the spines.
        const auto handler = [&](SessionStateMonitor& monitor) {
            return [&](const ParsedEvent& event) {
                collected.add(event, monitor.process(event));
                activity.record(event);
                context.record(event);
                QMutexLocker locker(&spinesMutex);
                // operator[] creates the spine at a session's first event. The completed types
                // come from the same agent's map as the state changes, so both judge the end of a
                // turn by the same list.
                spines[*event.sessionId].record(event, monitor.signalMap().completedTypes,
                                                event.timestamp.value_or(QDateTime::currentDateTimeUtc()));
            };
        };

        // The announcements reach the main thread (queued from the watchers' threads).
        QSet<QString> announced;
        // Gives the connection a context object that lives on the main thread, which is why
        // signals from other threads are queued to it. It is declared after the set, so it is
        // destroyed first and the connection ends before the set does.
        QObject receiver;
        SessionIndex* liveIndex = live->get();
        connect(&SessionIndexNotifications::shared(), &SessionIndexNotifications::didIngest, &receiver,
                [&announced, liveIndex](SessionIndex* index, const QStringList& ids) {
                    // QVERIFY returns from the lambda alone. A failure here marks the test as
                    // failed but does not end it.
                    QVERIFY(QThread::currentThread() == qApp->thread());
                    // The notifier is shared by the whole process and the reference index
                    // announces through it too, so its announcements have to be told apart by the
                    // index pointer.
                    if (index == liveIndex)
                        announced.unite(QSet<QString>(ids.cbegin(), ids.cend()));
                });

        SessionIngestor claude(*live, std::make_shared<ClaudeTranscriptReader>(), handler(claudeMonitor));
        // The hub gets the Codex folder and derives the session roots from it. The watcher below
        // takes its roots from the hub, so the two agree on where rollouts lie.
        CodexIngestionHub codex(*live, {home.filePath("codex")}, handler(codexMonitor));
        ProjectsWatcher claudeWatcher({claudeProjects}, [&claude](const QString& path) { (void)claude.ingest(path); });
        ProjectsWatcher codexWatcher(codex.sessionRoots(), [&codex](const QString& path) { codex.ingest(path); });
        // The spies are made before start(), because a signal sent before a spy exists is not
        // counted.
        QSignalSpy claudeReady(&claudeWatcher, &ProjectsWatcher::watching);
        QSignalSpy codexReady(&codexWatcher, &ProjectsWatcher::watching);
        claudeWatcher.start();
        codexWatcher.start(); // its root does not exist yet
        QVERIFY(claudeReady.wait(10000));
        // The second signal may already have come during the wait for the first. wait() returns
        // true just for a new one, so the count is looked at before waiting.
        QVERIFY(codexReady.count() == 1 || codexReady.wait(10000));

        int written = 0;
        for (const Replay& replay : replays()) {
            const QByteArray content = readFile(test::fixturePath(replay.fixture));
            QVERIFY2(!content.isEmpty(), qPrintable(replay.fixture));
            const QString target = home.filePath(replay.target);
            QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
            QFile file(target);
            // Unbuffered, so that each write() below reaches the file by itself. With QFile's
            // buffer the two halves of a line could arrive as one write.
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            qsizetype start = 0;
            while (start < content.size()) {
                qsizetype end = content.indexOf('\n', start);
                // The end is one past the line feed. A last line without a line feed runs to the
                // end of the content and is still written in full.
                end = end < 0 ? content.size() : end + 1;
                // For a line from 100 to 141, half is 100 + 41 / 2 = 120: first 20 bytes without a
                // line feed, then the remaining 21 with it.
                const qsizetype half = start + (end - start) / 2;
                QCOMPARE(file.write(content.constData() + start, half - start), half - start);
                QThread::msleep(1);
                QCOMPARE(file.write(content.constData() + half, end - half), end - half);
                start = end;
                // The count runs on over all files, so the pauses fall after the 12th, 24th and
                // 36th line overall. Unlike msleep(), qWait() runs the event loop, which lets
                // queued announcements arrive meanwhile.
                if (++written % 12 == 0)
                    QTest::qWait(600); // let the watcher deliver in the middle of files
            }
        }

        // Wait until every complete line has been ingested.
        for (const Replay& replay : replays()) {
            const QString target = home.filePath(replay.target);
            const QByteArray content = readFile(target);
            // For "a\nb" the last line feed is at 1 and the expected offset 2, so an unfinished
            // last line is left out. Without a line feed, lastIndexOf() gives -1 and the offset is
            // 0.
            const quint64 complete = quint64(content.lastIndexOf('\n') + 1);
            QTRY_COMPARE_WITH_TIMEOUT((*live)->offset(target).valueOr(0), complete, 20000);
        }
        // The watchers are stopped before the reference pass, as live events arriving during it
        // would mix into the state of the monitors both passes use.
        claudeWatcher.stop();
        codexWatcher.stop();

        // One read of the finished files into a second index.
        auto reference = SessionIndex::open(home.filePath("reference.sqlite3"));
        QVERIFY(reference.ok());
        Collected once;
        SessionIngestor claudeReference(*reference, std::make_shared<ClaudeTranscriptReader>(),
                                        [&once, &claudeMonitor](const ParsedEvent& e) {
                                            once.add(e, claudeMonitor.process(e));
                                        });
        CodexIngestionHub codexReference(*reference, {home.filePath("codex")},
                                         [&once, &codexMonitor](const ParsedEvent& e) {
                                             once.add(e, codexMonitor.process(e));
                                         });
        for (const Replay& replay : replays()) {
            const QString target = home.filePath(replay.target);
            // The hub's call is not checked here as the ingestor's is. Events missing from it
            // would show up in the comparison below.
            if (replay.target.startsWith("codex/"))
                codexReference.ingest(target);
            else
                QVERIFY(claudeReference.ingest(target).ok());
        }

        const auto liveEvents = collected.events();
        const auto referenceEvents = once.events();
        // Equal counts, together with the contains() check for each reference session, mean that
        // the live pass has no session the reference lacks.
        QCOMPARE(liveEvents.keys().size(), referenceEvents.keys().size());
        QVERIFY(referenceEvents.size() >= 5);
        for (auto it = referenceEvents.cbegin(); it != referenceEvents.cend(); ++it) {
            QVERIFY2(liveEvents.contains(it.key()), qPrintable(it.key()));
            // The sizes are compared first because QCOMPARE prints both numbers, while the
            // comparison of the lists below can name just the session.
            QCOMPARE(liveEvents.value(it.key()).size(), it.value().size());
            QVERIFY2(comparable(liveEvents.value(it.key())) == comparable(it.value()), qPrintable(it.key()));
            QCOMPARE(collected.changes(it.key()), once.changes(it.key()));
            const auto liveMessages = (*live)->messages(it.key()).valueOr({});
            QCOMPARE(liveMessages, (*reference)->messages(it.key()).valueOr({}));
        }

        const QList<QString> sessions = referenceEvents.keys();
        // Announcements are queued to the main thread, so some may still be waiting. The retrying
        // macro runs the event loop until the sets match, and a session announced without events
        // would fail it too.
        QTRY_COMPARE(announced, QSet<QString>(sessions.cbegin(), sessions.cend()));

        // The Codex rollout ends its turn: the spine is closed, the last change
        // says so, and its context meter is filled.
        const QString rollout = QStringLiteral("019c8bfe-ec25-79e0-97d7-bda6a9c575ff");
        QVERIFY(!collected.changes(rollout).isEmpty());
        QCOMPARE(collected.changes(rollout).last(), SessionStateChange::completed(rollout));
        {
            QMutexLocker locker(&spinesMutex);
            QVERIFY(spines.contains(rollout));
            QVERIFY(!spines.value(rollout).inTurn());
            QCOMPARE(spines.value(rollout).outstandingCount(QDateTime::currentDateTimeUtc()), 0);
        }
        QTRY_VERIFY(context.latest(rollout).has_value());
        QVERIFY(context.latest(rollout)->usage.has_value());
        // The main session's activity phrase was recorded.
        QVERIFY(activity.latest("03eb5929-52b3-4b13-ada3-b93ae35806b8").has_value());
    }
};

// Sets up a QCoreApplication without a GUI, which supplies the event loop and the main thread the
// test compares with. The class has Q_OBJECT in a source file, so the generated moc file must be
// included after it.
QTEST_GUILESS_MAIN(LiveTranscriptReplayTest)
#include "tst_LiveTranscriptReplay.moc"
