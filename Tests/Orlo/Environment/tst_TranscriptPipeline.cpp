/*
 * Feeds transcript files through the ingest handlers and checks what reaches the intent model,
 * memory cards and attention sinks. A test writes JSON lines, then either ingests the file
 * directly, as for a running agent, or runs a HistoryBackfillJob over the root. openIndex()
 * composes the hand-off scanner, event handler and cue handler into one ingestor, whose effects
 * are recorded in string lists. Some results arrive through the event loop, so tests poll for them
 * with QTRY_COMPARE.
 */
#include "Orlo/Environment/HistoryBackfill.h"
#include "Orlo/Environment/TranscriptPipeline.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/State/SessionContextStore.h"
#include "OrloCore/State/SessionStateMonitor.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "Support/GitFixture.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using namespace orlo;

namespace {

// Transcripts hold one JSON object per line, so each record needs its closing line break.
QByteArray line(const QString& json)
{
    return json.toUtf8() + '\n';
}

// The text goes into the JSON as it is, so a quote or backslash in it must already be escaped. All
// four values are filled in by one arg() call, so a percent marker inside the text is not replaced
// in turn.
QByteArray userLine(const QString& session, const QString& text, const QString& cwd, const QString& time)
{
    return line(QStringLiteral(R"({"type":"user","sessionId":"%1","cwd":"%2","timestamp":"%3",)"
                               R"("message":{"role":"user","content":"%4"}})")
                    .arg(session, cwd, time, text));
}

// An assistant reply that ends its turn; text is JSON-escaped already.
QByteArray replyLine(const QString& session, const QString& text, const QString& cwd, const QString& time)
{
    return line(QStringLiteral(R"({"type":"assistant","sessionId":"%1","cwd":"%2","timestamp":"%3",)"
                               R"("message":{"role":"assistant","model":"claude-x","stop_reason":"end_turn",)"
                               R"("content":[{"type":"text","text":"%4"}]}})")
                    .arg(session, cwd, time, text));
}

// In this raw string each \n stays a backslash and an n, which is the JSON escape replyLine()
// needs; it becomes a line break when the transcript is parsed. The touched list contains stray
// spaces and a blank line, as a hand-written one might.
QString handoff(const QString& next)
{
    return QStringLiteral(R"(Done.\n```orlo-handoff\nstatus: green\nnext: %1\ntouched:  a.cpp \n\n  b.cpp\n```)").arg(next);
}

} // namespace

// One agent's pipeline over a real index, ingestor, intent store, memory
// cards and git repository; the attention pieces are recording sinks.
class TranscriptPipelineTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        // m_dir lasts for the whole run, so the round number gives each test, and each data row,
        // its own transcript root, index, intent store and memory folder.
        const QString round = QString::number(++m_round);
        m_root = m_dir.filePath(QStringLiteral("claude-") + round + QStringLiteral("/projects"));
        m_git = std::make_unique<test::GitFixture>();
        m_repoPath = m_git->createRepository(QStringLiteral("repo"));
        QVERIFY(!m_repoPath.isEmpty());
        m_database = m_dir.filePath(QStringLiteral("index-") + round + QStringLiteral(".sqlite3"));
        // The session index opens the file first, as at start-up.
        auto opened = SessionIndex::open(m_database);
        QVERIFY2(opened.ok(), qPrintable(opened.reason()));
        IntentStoreError error;
        // The intent tables in a file of their own, so that the index can be
        // rebuilt under them.
        m_store = IntentStore::open(m_database + QStringLiteral(".intent"), error);
        QVERIFY(m_store);
        m_model = std::make_unique<IntentModel>(m_store);
        m_cards = std::make_unique<MemoryCards>(m_store, m_dir.filePath(QStringLiteral("memory-") + round));
        // The model gets a plain pointer and does not own the cards, so the cards must stay alive
        // as long as the model uses them.
        m_model->memoryCards = m_cards.get();
        // Logs the session id, or "-" without one, and adds ":note" when the capture carried a
        // note.
        m_model->onCapture = [this](const std::optional<QString>& session, const std::optional<QString>&,
                                    const std::optional<HandoffNote>& note) {
            m_captures.append(session.value_or(QStringLiteral("-")) + (note ? QStringLiteral(":note") : QString()));
        };
        m_attention.clear();
        m_turns.clear();
        m_cues.clear();
        m_captures.clear();
        m_workspace = Workspace{};
        // Comes last because the hand-off handler built in there takes the model's address.
        openIndex();
    }

    void cleanup()
    {
        // The ingestor goes first because its handler points at the model, and the model goes
        // before the cards it points at.
        m_ingestor.reset();
        m_model.reset();
        m_cards.reset();
        m_index.reset();
        m_store.reset();
    }

    void anAppendedHandOffGivesOneNextItemAndCard()
    {
        const QString cwd = m_repoPath;
        const QString file = m_root + QStringLiteral("/-repo/s1.jsonl");
        // The user's line is ingested on its own first, so that the reply reaches the second
        // ingest as an addition to a file the index already knows.
        test::writeFile(file, userLine("s1", "go", cwd, "2026-12-14T09:00:00Z"));
        QVERIFY(m_ingestor->ingest(file).ok());
        appendTo(file, replyLine("s1", handoff("ship it"), cwd, "2026-12-14T09:01:00Z"));
        QVERIFY(m_ingestor->ingest(file).ok());

        QTRY_COMPARE(m_model->currentNexts().size(), 1);
        const ThreadNextRecord next = m_model->currentNexts().first();
        QCOMPARE(next.next, QStringLiteral("ship it"));
        QCOMPARE(next.repoPath, cwd);
        // The transcript line has no branch, so "main" comes from a lookup in the fixture
        // repository. That is why the item has to be waited for.
        QCOMPARE(next.branch, QStringLiteral("main"));
        QCOMPARE(next.sourceSessionId, std::optional<QString>(QStringLiteral("s1")));
        const auto card = m_cards->latestCard(QStringLiteral("s1"));
        QVERIFY(card && *card);
        QCOMPARE((*card)->agent, QStringLiteral("claude-code"));
        QCOMPARE(m_captures, QStringList{QStringLiteral("s1:note")});
        // The user's line and the reply: turn state for both changes,
        // attention for the live ones, the end-of-turn cue once.
        QTRY_COMPARE(m_cues.size(), 2);
        QCOMPARE(m_cues.last(), QStringLiteral("s1:end"));

        // The index is rebuilt (offsets gone) and the history backfilled
        // twice: nothing is filed again, nothing sounds, no flag is raised.
        const int attentionBefore = m_attention.size();
        const int turnsBefore = m_turns.size();
        QVERIFY(QFile::remove(m_database));
        // The ingestor shares ownership of the index, so releasing m_index alone would keep the
        // old one open.
        m_ingestor.reset();
        m_index.reset();
        openIndex();
        // The first pass reads the file from its start, since the new index knows no offsets; the
        // second meets a file already indexed. Neither may file the hand-off again.
        for (int pass = 0; pass < 2; ++pass) {
            HistoryBackfillJob job{m_index, m_ingestor, nullptr, {m_root}, nullptr, true};
            job.run();
        }
        QTest::qWait(300); // any branch lookup of a capture would be back by now
        QCoreApplication::processEvents();
        QCOMPARE(m_model->currentNexts().size(), 1);
        // The intent store and cards were not rebuilt, so a second filing would show up here
        // beside the first.
        QCOMPARE(m_cards->latestCards()->size(), 1);
        QCOMPARE(m_cues.size(), 2);
        QCOMPARE(m_attention.size(), attentionBefore);
        QVERIFY(m_turns.size() > turnsBefore); // history still keeps turn state
        QCOMPARE(m_captures.size(), 1);
    }

    // History the application never saw (an agent that ran while it was
    // closed) is filed once, with the time it was written.
    void unseenHistoryCountsOnce()
    {
        const QString cwd = m_repoPath;
        const QString file = m_root + QStringLiteral("/-repo/s2.jsonl");
        test::writeFile(file, userLine("s2", "go", cwd, "2026-12-14T09:00:00Z")
                                  + replyLine("s2", handoff("first"), cwd, "2026-12-14T09:01:00Z")
                                  + replyLine("s2", handoff("second"), cwd, "2026-12-14T09:02:00Z"));
        HistoryBackfillJob job{m_index, m_ingestor, nullptr, {m_root}, nullptr, true};
        job.run();
        QTRY_COMPARE(m_cards->latestCards()->size(), 1);
        QTRY_COMPARE(m_model->currentNexts().size(), 1);
        QTest::qWait(200);
        // Both hand-offs belong to one session, so the later one stands as its current next item,
        // and the time below is that of the 09:02 reply and not of the backfill.
        QCOMPARE(m_model->currentNexts().first().next, QStringLiteral("second"));
        QCOMPARE(m_model->currentNexts().first().createdAt,
                 QDateTime::fromString(QStringLiteral("2026-12-14T09:02:00Z"), Qt::ISODate));
        // Backfilled hand-offs are filed without calling the capture hook or sounding a cue.
        QVERIFY(m_captures.isEmpty());
        QVERIFY(m_cues.isEmpty());
    }

    // A hand-off without a session matches no panel: with no working
    // directory of its own nothing is recorded, even beside a panel that has
    // no session yet.
    void aHandOffWithoutASessionMatchesNoPanel()
    {
        Panel panel;
        panel.id = QStringLiteral("p1");
        panel.kind = PanelKind::agent;
        // The panel shares the repository path but has no session id. Matching an absent session
        // to this absent id would wrongly lend the hand-off this directory.
        panel.cwd = m_repoPath;
        Project project;
        project.id = QStringLiteral("pr");
        project.path = m_repoPath;
        project.panels = {panel};
        Space space;
        space.id = QStringLiteral("sp");
        space.projects = {project};
        m_workspace.spaces = {space};

        // The workspace is passed as a function returning a copy, so the handler asks for the
        // current one instead of keeping a reference.
        auto capture =
            makeHandoffCaptureHandler(AgentID::claudeCode, [this] { return m_workspace; }, m_model.get(), this);
        capture(HandoffSighting{std::nullopt, std::nullopt, std::nullopt,
                                *HandoffCapture::outcome(QStringLiteral("```orlo-handoff\nnext: x\n```")), false,
                                std::nullopt});
        // Nothing signals that no record was made, so a fixed wait gives late work the chance to
        // appear before the checks.
        QTest::qWait(200);
        QVERIFY(m_model->currentNexts().isEmpty());
        QVERIFY(m_captures.isEmpty());

        // "Nothing to hand off" reaches the capture hook without a note.
        capture(HandoffSighting{QStringLiteral("s9"), std::nullopt, std::nullopt, HandoffOutcome::nothing(), false,
                                std::nullopt});
        QTRY_COMPARE(m_captures, QStringList{QStringLiteral("s9")});
        QVERIFY(m_model->currentNexts().isEmpty());
    }

    // A finished turn marks the session not live before anything on the main
    // thread hears of it.
    void aCompletedTurnEndsTheSessionFirst()
    {
        const QString cwd = m_repoPath;
        const QString file = m_root + QStringLiteral("/-repo/s3.jsonl");
        test::writeFile(file, userLine("s3", "go", cwd, "2026-12-14T09:00:00Z"));
        QVERIFY(m_ingestor->ingest(file).ok());
        // Thirty seconds after the user's line the session still counts as live, which the next
        // check confirms before the turn ends.
        const QDateTime now = QDateTime::fromString(QStringLiteral("2026-12-14T09:00:30Z"), Qt::ISODate);
        QVERIFY(m_index->session(QStringLiteral("s3"), now)->value().isLive);
        // Runs inside the turn sink, so it records what the index says at the moment the main
        // thread first hears of the change.
        m_onTurn = [&] { m_liveAtTurn.append(m_index->session(QStringLiteral("s3"), now)->value().isLive); };
        // The reply is only ten seconds older than now, so recency alone would leave the session
        // live. The false expected below must come from the finished turn.
        appendTo(file, replyLine("s3", "all done", cwd, "2026-12-14T09:00:20Z"));
        QVERIFY(m_ingestor->ingest(file).ok());
        QTRY_COMPARE(m_liveAtTurn, QList<bool>{false});
        // The hook refers to the local time above, so it must not stay set once this test has
        // returned.
        m_onTurn = nullptr;
    }

    // A backfill that wrote many messages leaves the search index in one
    // segment with every message still found; a small one leaves it as the
    // batches wrote it.
    void aLargeBackfillOptimisesTheSearchIndex_data()
    {
        QTest::addColumn<int>("linesPerFile");
        QTest::addColumn<bool>("optimised");
        QTest::newRow("many messages") << 220 << true;
        // Two lines per file is the least that works here, because the search below needs the line
        // numbered 1.
        QTest::newRow("few messages") << 2 << false;
    }

    void aLargeBackfillOptimisesTheSearchIndex()
    {
        QFETCH(int, linesPerFile);
        QFETCH(bool, optimised);
        // More files than one write takes, so the batches write two segments.
        const int files = int(SessionIngestor::filesPerWrite) + 8;
        for (int f = 0; f < files; ++f) {
            QByteArray lines;
            for (int i = 0; i < linesPerFile; ++i)
                lines += userLine(QStringLiteral("b%1").arg(f), QStringLiteral("word%1 common").arg(i), m_repoPath,
                                  QStringLiteral("2026-12-14T09:%1:%2Z").arg(f % 60, 2, 10, QLatin1Char('0'))
                                      .arg(i % 60, 2, 10, QLatin1Char('0')));
            test::writeFile(m_root + QStringLiteral("/-repo/b%1.jsonl").arg(f), lines);
        }
        // This ingestor has no handler, so the run writes to the index without filing hand-offs or
        // calling the sinks.
        auto ingestor = std::make_shared<SessionIngestor>(m_index, std::make_shared<ClaudeTranscriptReader>());
        HistoryBackfillJob{m_index, ingestor, nullptr, {m_root}, nullptr, true}.run();

        QCOMPARE(segmentCount() == 1, optimised);
        const auto found = m_index->search(QStringLiteral("word1 common"));
        QVERIFY2(found.ok(), qPrintable(found.reason()));
        // Each file has one line with word1, so the number of hits equals the number of files,
        // whether or not the segments were merged.
        QCOMPARE(found->size(), files);
    }

private:
    // Segments of the full-text index (each has rows in its page index).
    int segmentCount() const
    {
        sqlite3* db = nullptr;
        sqlite3_stmt* query = nullptr;
        // Stays -1 if opening, preparing or stepping fails, so a failed query cannot be taken for
        // a single segment.
        int count = -1;
        if (sqlite3_open_v2(m_database.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
            && sqlite3_prepare_v2(db, "SELECT count(DISTINCT segid) FROM messages_idx;", -1, &query, nullptr)
                == SQLITE_OK
            && sqlite3_step(query) == SQLITE_ROW)
            count = sqlite3_column_int(query, 0);
        // The statement must be finalized before the connection can close. Both calls accept null,
        // so this also serves the paths where an earlier step failed.
        sqlite3_finalize(query);
        sqlite3_close(db);
        return count;
    }

    // Called by init() and again by a test that has removed the database. It needs m_model to
    // exist, and it replaces the index and ingestor together so that both use the same database.
    void openIndex()
    {
        auto opened = SessionIndex::open(m_database);
        QVERIFY2(opened.ok(), qPrintable(opened.reason()));
        m_index = *opened;
        SessionStateSinks sinks;
        sinks.recordWork = [](const ParsedEvent&, const QSet<QString>&, const QDateTime&) {};
        sinks.recordAttention = [this](const SessionStateChange& change, const QDateTime&) {
            m_attention.append(change.sessionId);
        };
        sinks.recordTurn = [this](const SessionStateChange& change, const QDateTime&) {
            m_turns.append(change.sessionId);
            // The hook is empty except in the test that sets it, and it runs after the change has
            // been logged.
            if (m_onTurn)
                m_onTurn();
        };
        sinks.observeCue = [this](const QString& session, bool isEndTurn, const QDateTime&) {
            m_cues.append(session + (isEndTurn ? QStringLiteral(":end") : QString()));
        };
        const AgentSignalMap& signalMap = AgentRegistry::claudeCode().signalMap;
        // A new monitor for each opened index means that no session state is carried over a
        // rebuild.
        auto monitor = std::make_shared<SessionStateMonitor>(signalMap);
        auto handler = composedIngestHandler({
            makeHandoffScanner([](const QString&) { return false; },
                               makeHandoffCaptureHandler(AgentID::claudeCode, [this] { return m_workspace; },
                                                         m_model.get(), this)),
            makeEventHandler(monitor, m_index, sinks, signalMap.completedTypes, this),
            makeCueHandler(sinks, signalMap, this),
        });
        m_ingestor = std::make_shared<SessionIngestor>(m_index, std::make_shared<ClaudeTranscriptReader>(), handler);
    }

    // Append mode keeps the earlier bytes in place, as an agent adding to its transcript would.
    // The file closes when the function returns, so the data is written out before the next
    // ingest.
    static void appendTo(const QString& path, const QByteArray& data)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write(data);
    }

    QTemporaryDir m_dir;
    // Raised by each init() and never reset, which keeps the paths of successive tests apart.
    int m_round = 0;
    QString m_root;
    QString m_database;
    std::unique_ptr<test::GitFixture> m_git;
    QString m_repoPath;
    std::shared_ptr<SessionIndex> m_index;
    std::shared_ptr<SessionIngestor> m_ingestor;
    std::shared_ptr<IntentStore> m_store;
    std::unique_ptr<IntentModel> m_model;
    std::unique_ptr<MemoryCards> m_cards;
    Workspace m_workspace;
    QStringList m_attention;
    QStringList m_turns;
    QStringList m_cues;
    QStringList m_captures;
    QList<bool> m_liveAtTurn;
    std::function<void()> m_onTurn;
};

QTEST_MAIN(TranscriptPipelineTest)
#include "tst_TranscriptPipeline.moc"
