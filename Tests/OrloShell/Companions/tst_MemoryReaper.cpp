/*
 * Tests how a finished session's transcript is turned into a memory card and a next step, and how
 * sessions left over from an earlier run are picked for that at launch. Before each test a fresh
 * repository, database and two-line transcript are set up and ingested, so a reap finds the
 * session by its id. A shell script plays the agent and prints a fixed reply; what was filed is
 * then read back from the intent model and the cards. The launch sweep is tested apart from this,
 * with each of its services replaced by a function.
 */
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/Memory/ReaperDigest.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "OrloShell/Companions/MemoryReaper.h"
#include "Support/GitFixture.h"
#include "Support/TestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

namespace {

// Builds one line of a transcript. The arguments go into the JSON as they are, so the text must
// not hold quotes, backslashes or line breaks. They are replaced in a single step, so a percent
// sign followed by a digit in the text is left alone.
QByteArray line(const QString& session, const QString& role, const QString& text, const QString& cwd)
{
    return QStringLiteral(R"({"type":"%2","sessionId":"%1","cwd":"%4","timestamp":"2026-12-14T09:00:00Z",)"
                          R"("message":{"role":"%2","content":"%3"}})")
               .arg(session, role, text, cwd)
               .toUtf8()
        + '\n';
}

} // namespace

class MemoryReaperTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test and each data row. The temporary folder is shared by all
    // of them, so the round number keeps their files apart.
    void init()
    {
        QVERIFY(m_dir.isValid());
        const QString round = QString::number(++m_round);
        m_repo = m_git.createRepository(QStringLiteral("repo") + round);
        QVERIFY(!m_repo.isEmpty());
        const QString database = m_dir.filePath(QStringLiteral("index%1.sqlite3").arg(round));
        m_index = *SessionIndex::open(database);
        IntentStoreError error;
        // The intent store opens the same database file as the session index.
        m_store = IntentStore::open(database, error);
        m_model = std::make_unique<IntentModel>(m_store);
        m_cards = std::make_unique<MemoryCards>(m_store, m_dir.filePath(QStringLiteral("memory") + round));
        // The model gets a bare pointer and does not own the cards, so they must live at least as
        // long as it uses them.
        m_model->memoryCards = m_cards.get();
        m_transcript = m_dir.filePath(QStringLiteral("home%1/.claude/projects/-repo/s1.jsonl").arg(round));
        test::writeFile(m_transcript, line("s1", "user", "fix the parser", m_repo)
                                          + line("s1", "assistant", "I changed parse.cpp", m_repo));
        SessionIngestor ingestor(m_index, std::make_shared<ClaudeTranscriptReader>());
        QVERIFY(ingestor.ingest(m_transcript).ok());
    }

    // The model goes first because it points at the cards. Leaving this to the members' own
    // destruction would take them in the opposite order.
    void cleanup()
    {
        m_model.reset();
        m_cards.reset();
    }

    // The agent's reply, as a stand-in program prints it.
    void whatARecoveryFiles_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("nexts");
        QTest::addColumn<int>("cards");
        QTest::addColumn<bool>("cardHasNext");
        // The touched files run over several lines, with stray spaces, a blank line and a tab. The
        // check for lexer.cpp in the card's text proves that the later lines are still read as
        // part of that field.
        QTest::newRow("a note") << "```orlo-handoff\nobjective: parser\nstatus: half\nnext: finish parse.cpp\n"
                                   "touched:   parse.cpp \n\n\t lexer.cpp\n```\n"
                                << 1 << 1 << true;
        QTest::newRow("nothing to hand off") << "```orlo-handoff\nnothing to hand off\n```\n" << 0 << 0 << false;
        // The fallback sentence is not a real next step: the card is still filed, but without a
        // next, and the model gets none either.
        QTest::newRow("sparse transcript") << "```orlo-handoff\nobjective: x\nstatus: y\nnext: "
                                                  + ReaperPrompt::sparseFallback() + "\n```\n"
                                           << 0 << 1 << false;
        // A reply without the fenced block files nothing, yet the completion callback must still
        // come, or the wait would run out.
        QTest::newRow("no block") << "I could not tell." << 0 << 0 << false;
    }

    void whatARecoveryFiles()
    {
        QFETCH(QString, reply);
        QFETCH(int, nexts);
        QFETCH(int, cards);
        QFETCH(bool, cardHasNext);
        const QString agent = m_dir.filePath(QStringLiteral("agent%1.sh").arg(m_round));
        // The script reads all of its input first, so the writer does not meet a closed pipe. The
        // quoted EOF keeps the shell from running the backticks in the reply, and the line break
        // before the closing EOF puts it on a line of its own even when the reply ends without
        // one.
        test::writeFile(agent, "#!/bin/sh\ncat > /dev/null\ncat <<'EOF'\n" + reply.toUtf8() + "\nEOF\n");
        QFile::setPermissions(agent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        UtilityAgentService service = UtilityAgentService::standard();
        service.locate = [agent](const AgentDescriptor&) { return std::optional<QString>(agent); };

        // Stays without a value until the callback comes, so "not finished" differs from "finished
        // and filed nothing".
        std::optional<bool> filed;
        MemoryReaper::reap(QStringLiteral("s1"), m_index, m_model.get(), service, [&](bool f) { filed = f; });
        QTRY_VERIFY_WITH_TIMEOUT(filed.has_value(), 20000);
        QCOMPARE(m_model->currentNexts().size(), nexts);
        QCOMPARE(m_cards->latestCards()->size(), cards);
        if (nexts > 0) {
            const ThreadNextRecord next = m_model->currentNexts().first();
            QCOMPARE(next.author, QStringLiteral("orlo"));
            QCOMPARE(next.branch, QStringLiteral("main"));
            // The repository path is the working directory written into the transcript's lines.
            QCOMPARE(next.repoPath, m_repo);
        }
        if (cards > 0) {
            const MemoryCardRecord card = m_cards->latestCards()->first();
            QCOMPARE(card.author, QStringLiteral("orlo-reaper"));
            QCOMPARE(card.next.has_value(), cardHasNext);
            if (cardHasNext)
                QVERIFY(m_cards->cardMarkdown(card)->contains(QStringLiteral("lexer.cpp")));
        }
    }

    void aDeletedTranscriptStartsNoRun()
    {
        // The session is still in the index; just its file is gone.
        QVERIFY(QFile::remove(m_transcript));
        bool ran = false;
        UtilityAgentService service = UtilityAgentService::standard();
        // Stands in for the start of a program, so an unwanted run sets the flag and starts
        // nothing.
        service.execute = [&](const UtilityAgentService::Invocation&) {
            ran = true;
            return orlo::Result<HeadlessAgent::Result>(HeadlessAgent::Result{});
        };
        std::optional<bool> filed;
        MemoryReaper::reap(QStringLiteral("s1"), m_index, m_model.get(), service, [&](bool f) { filed = f; });
        // Compared without a wait: the callback has to come before reap returns.
        QCOMPARE(filed, std::optional<bool>(false));
        QVERIFY(!ran);
    }

    // Only sessions the application ran are stamped and reaped, the reaps
    // spaced out; a second run does nothing.
    void theLaunchSweepTakesOnlyItsOwnSessions()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        auto record = [&](const QString& id, std::optional<QString> endCause) {
            SessionRecord r;
            r.id = id;
            // Each candidate was last active two hours ago.
            r.lastActivityAt = now.addSecs(-7200);
            r.endCause = std::move(endCause);
            return r;
        };
        QStringList stamped;
        QList<std::pair<QString, qint64>> reaped;
        QElapsedTimer clock;
        clock.start();
        OrphanSweepLaunch::Services services;
        services.candidates = [&] {
            // Four candidates, of which two qualify: "outside" is not among the panel sessions,
            // and "companion" is a companion run that already has an end cause.
            return QList<SessionRecord>{record("outside", std::nullopt), record("crashed-1", std::nullopt),
                                        record("crashed-2", std::nullopt), record("companion", QStringLiteral("failed"))};
        };
        services.panelSessionIds = [] { return QSet<QString>{"crashed-1", "crashed-2"}; };
        services.runningIds = [] { return QSet<QString>{}; };
        services.latestCardAt = [](const QString&) { return std::optional<QDateTime>(); };
        services.lastUserTurnAt = [](const QString&) { return std::optional<QDateTime>(); };
        services.isCompanion = [](const QString& id) { return id == QStringLiteral("companion"); };
        services.stamp = [&](const QString& id) { stamped.append(id); };
        services.reap = [&](const QString& id) { reaped.append({id, clock.elapsed()}); };
        // The 100 is the gap between reaps in milliseconds.
        OrphanSweepLaunch sweep(services, 100);
        sweep.run();
        sweep.run();
        QCOMPARE(stamped, (QStringList{"crashed-1", "crashed-2"}));
        QTRY_COMPARE(reaped.size(), 2);
        // Longer than one gap, so a third reap from the second run would have arrived by now.
        QTest::qWait(150);
        QCOMPARE(reaped.size(), 2);
        // Takes 10 ms off the gap of 100 ms for timer tolerance.
        QVERIFY(reaped[1].second - reaped[0].second >= 90);
    }

private:
    // Declared first, so it is destroyed last, after the index and the store have let go of the
    // files inside it.
    QTemporaryDir m_dir;
    test::GitFixture m_git;
    int m_round = 0;
    QString m_repo;
    QString m_transcript;
    std::shared_ptr<SessionIndex> m_index;
    std::shared_ptr<IntentStore> m_store;
    std::unique_ptr<IntentModel> m_model;
    std::unique_ptr<MemoryCards> m_cards;
};

QTEST_GUILESS_MAIN(MemoryReaperTest)
#include "tst_MemoryReaper.moc"
