// The application environment when its stores fail under it: what the agents
// are answered through the real tool hooks, and what the user is shown.

#include "Orlo/Environment/AppEnvironment.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Agents/CustomAgent.h"
#include "OrloCore/Foundation/SupportDirectory.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Indexing/TranscriptLocation.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloCore/Foundation/SettingsFile.h"
#include "Support/FifoRescue.h"
#include "Support/GitFixture.h"
#include "Support/SqliteDamage.h"
#include "Support/TestEnvironmentServices.h"
#include "Support/TestSupport.h"

#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace orlo;
using namespace orlo::test;
namespace calls = orlo::PanelToolCalls;

namespace {

constexpr int patience = 30000;

struct Fixture {
    GitFixture git;
    QString home = git.path(QStringLiteral("home"));
    QString repo = git.createRepository(QStringLiteral("project"));
    QString support = git.path(QStringLiteral("support"));

    AppEnvironment::Services services()
    {
        return environmentServices(git.root(), home, realAgents(), [] { return QMap<QString, QString>(); });
    }

    // Claude Code's transcript folder of the project under the home.
    QString claudeFolder() const
    {
        return *TranscriptLocation::projectPath(AgentRegistry::claudeCode(), std::nullopt, repo, home);
    }
};

bool indexKnows(const AppEnvironment& environment, const QString& sessionId)
{
    const auto record = environment.index()->session(sessionId, QDateTime::currentDateTimeUtc());
    return record && *record;
}

// Runs one statement on index.sqlite3 through a connection of its own.
void execute(const QString& database, const QString& sql)
{
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(database.toUtf8().constData(), &db), SQLITE_OK);
    char* message = nullptr;
    const int result = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message);
    const QString text = QString::fromUtf8(message ? message : "");
    sqlite3_free(message);
    sqlite3_close(db);
    QVERIFY2(result == SQLITE_OK, qPrintable(text));
}

// An agent panel of the project running a stand-in that waits, bound to the
// session; its tool-server token.
struct RunningAgent {
    QString panelId;
    QString token;
};

RunningAgent startAgent(AppEnvironment& environment, const QString& repo, const QString& sessionId)
{
    WorkspaceController* workspace = environment.workspace();
    const Space space = workspace->addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
    const QString projectId = workspace->addProject(repo, space.id)->id;
    const PanelOpening opened = workspace->openAgentPanel(projectId, AgentID::claudeCode, std::nullopt,
                                                          QStringLiteral("sh -c 'echo waiting; sleep 600'"));
    if (!opened || !*opened)
        return {};
    const QString panelId = (**opened).id;
    if (!QTest::qWaitFor([&] { return workspace->isRunning(panelId); }, patience))
        return {};
    workspace->adoptSessionId(sessionId, panelId);
    const std::optional<PanelGrant> grant = workspace->panelGrant(panelId);
    return {panelId, grant ? grant->token : QString()};
}

PanelToolResult perform(AppEnvironment& environment, const PanelToolCall& call, const QString& token)
{
    std::optional<PanelToolResult> answer;
    environment.workspace()->panelToolService()->perform(call, token,
                                                         [&](PanelToolOutcome outcome) { answer = outcome.result; });
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, patience))
        return PanelToolResult::failed(QStringLiteral("no answer"));
    return *answer;
}

void stopAll(AppEnvironment& environment)
{
    environment.workspace()->terminateAll();
    QTRY_COMPARE_WITH_TIMEOUT(environment.workspace()->exitingProcessCount(), 0, patience);
}

} // namespace

class EnvironmentStoreFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void memoryCaptureWaitsForTheWrite_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("answer");
        QTest::newRow("written") << QString() << true
                                 << QStringLiteral("Its next step was added to the user's Next list: \"ship it\".");
        QTest::newRow("card file cannot be written")
            << QStringLiteral("files") << false << QStringLiteral("Orlo could not file the memory card: ");
        QTest::newRow("card row cannot be written")
            << QStringLiteral("cards") << false << QStringLiteral("Orlo could not file the memory card: ");
        QTest::newRow("next step cannot be written")
            << QStringLiteral("nexts") << false
            << QStringLiteral("Orlo could not file the memory card: the card was filed, but its next step could not be "
                              "recorded");
    }

    // A close with a note ends only once the agent's card is written: the
    // agent is answered with what was written; a write that failed is an
    // error to the agent, and the panel stays open with the reason shown.
    void memoryCaptureWaitsForTheWrite()
    {
        QFETCH(QString, fault);
        QFETCH(bool, saved);
        QFETCH(QString, answer);
        Fixture fixture;
        AppEnvironment environment(fixture.services());
        const RunningAgent agent = startAgent(environment, fixture.repo, QStringLiteral("s1"));
        QVERIFY(!agent.token.isEmpty());
        const QString database = fixture.support + QStringLiteral("/index.sqlite3");
        if (fault == u"files") {
            // A file where the cards' folder belongs.
            QDir(fixture.support + QStringLiteral("/memory")).removeRecursively();
            writeFile(fixture.support + QStringLiteral("/memory"), "not a folder");
        } else if (fault == u"cards") {
            execute(database, QStringLiteral("ALTER TABLE memory_cards RENAME TO gone_cards;"));
        } else if (fault == u"nexts") {
            execute(database, QStringLiteral("ALTER TABLE thread_next RENAME TO gone_next;"));
        }

        HandoffCloseCoordinator* close = environment.handoffClose();
        close->begin(agent.panelId, QStringLiteral("s1"), HandoffReason::close, std::nullopt, std::nullopt, std::nullopt,
                     AgentID::claudeCode, QStringLiteral("agent"), QDateTime::currentDateTimeUtc());
        const PanelToolResult result = perform(
            environment, calls::CaptureMemory{QStringLiteral("Login flow"), {}, {}, QStringLiteral("ship it"), {}, {}, {}},
            agent.token);
        QVERIFY2(result.text.contains(answer), qPrintable(result.text));
        QCOMPARE(result.isError, !saved);
        QVERIFY(!close->isWaiting(agent.panelId));
        const std::optional<HandoffCloseCoordinator::Sealing> sealing = close->sealing(agent.panelId);
        QVERIFY(sealing);
        if (saved) {
            QVERIFY(std::holds_alternative<HandoffCloseCoordinator::Saved>(sealing->kept));
            QCOMPARE(environment.intentModel()->latestNext(QStringLiteral("s1"))->next, QStringLiteral("ship it"));
        } else {
            const auto* failed = std::get_if<HandoffCloseCoordinator::Failed>(&sealing->kept);
            QVERIFY(failed);
            QVERIFY2(result.text.contains(failed->reason), qPrintable(failed->reason));
            // Its time to be shown runs out: the toast goes, the panel stays.
            close->tick(QDateTime::currentDateTimeUtc().addSecs(HandoffCloseCoordinator::failedLinger + 1));
            QVERIFY(!close->sealing(agent.panelId));
            QVERIFY(environment.workspace()->panel(agent.panelId));
            QVERIFY(environment.workspace()->isRunning(agent.panelId));
        }
        stopAll(environment);
    }

    // next_list reads the store through the environment's hook: a failing
    // read is answered as the error, never as an empty list, and the lists
    // the windows show keep their rows, marked stale.
    void nextListAnswersAFailedRead()
    {
        Fixture fixture;
        AppEnvironment environment(fixture.services());
        const RunningAgent agent = startAgent(environment, fixture.repo, QStringLiteral("s1"));
        QVERIFY(!agent.token.isEmpty());
        QueueItemDraft draft;
        draft.text = QStringLiteral("write the docs");
        draft.repoPath = fixture.repo;
        QVERIFY(environment.intentStore()->addQueueItem(draft, QDateTime::currentDateTimeUtc()));
        environment.intentModel()->reload();
        QVERIFY(perform(environment, calls::ListNext{}, agent.token).text.contains(QStringLiteral("write the docs")));

        execute(fixture.support + QStringLiteral("/index.sqlite3"),
                QStringLiteral("ALTER TABLE queue_items RENAME TO gone_queue;"));
        const PanelToolResult listed = perform(environment, calls::ListNext{}, agent.token);
        QVERIFY(listed.isError);
        QVERIFY2(listed.text.startsWith(QStringLiteral("Orlo could not read the Next list: ")), qPrintable(listed.text));
        environment.intentModel()->reload();
        QCOMPARE(environment.intentModel()->queueItems().size(), 1);
        QVERIFY(environment.intentModel()->queueReadFailure());
        stopAll(environment);
    }

    // Damage in the session index's own tables, met by a read while running:
    // the index goes on in memory, filled again from the transcripts, and the
    // user is told once; the next start moves the file aside and keeps the
    // user's own records.
    void indexFoundDamagedWhileRunning()
    {
        Fixture fixture;
        const QString database = fixture.support + QStringLiteral("/index.sqlite3");
        const QString word = QStringLiteral("zebracrossing");
        {
            AppEnvironment environment(fixture.services());
            QByteArray lines;
            for (int i = 0; i < 40; ++i)
                lines += QStringLiteral(R"({"type":"user","sessionId":"s1","cwd":"%1","timestamp":"%2",)"
                                        R"("message":{"role":"user","content":"%3 %4"}})")
                             .arg(fixture.repo, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), word)
                             .arg(i)
                             .toUtf8()
                         + '\n';
            writeFile(fixture.claudeFolder() + QStringLiteral("/s1.jsonl"), lines);
            environment.startIfNeeded();
            QTRY_VERIFY_WITH_TIMEOUT(indexKnows(environment, QStringLiteral("s1")), patience);
            ThreadNextRecord next;
            next.repoPath = fixture.repo;
            next.branch = QStringLiteral("main");
            next.next = QStringLiteral("keep me");
            next.author = QStringLiteral("user");
            next.createdAt = QDateTime::currentDateTimeUtc();
            QVERIFY(environment.intentStore()->recordNext(next));
            QVERIFY(environment.takeStartupNotices().isEmpty());

            // Every page in the file, then the pages of the message text damaged.
            execute(database, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE);"));
            QVERIFY(!test::overwritePagesContaining(database, word.toUtf8(), 8).isEmpty());
            QVERIFY(!environment.index()->search(word));
            QTRY_VERIFY_WITH_TIMEOUT(environment.index()->isInMemory(), patience);
            const QStringList notices = environment.takeStartupNotices();
            QCOMPARE(notices.size(), 1);
            QVERIFY2(notices.first().contains(QStringLiteral("damaged")), qPrintable(notices.first()));
            // Read again from the transcript; searching works again.
            QTRY_VERIFY_WITH_TIMEOUT(indexKnows(environment, QStringLiteral("s1")), patience);
            QTRY_VERIFY_WITH_TIMEOUT(!environment.index()->search(word).valueOr({}).isEmpty(), patience);
            (void)environment.index()->search(word);
            QVERIFY(environment.takeStartupNotices().isEmpty());
            environment.workspace()->terminateAll();
        }

        AppEnvironment again(fixture.services());
        const QString told = again.takeStartupNotices().join(u' ');
        QVERIFY2(told.contains(database + QStringLiteral(".corrupt")), qPrintable(told));
        QVERIFY(!again.index()->isInMemory());
        QCOMPARE(again.intentModel()->currentNexts().size(), 1);
        QCOMPARE(again.intentModel()->currentNexts().first().next, QStringLiteral("keep me"));
    }

    // A FIFO where Orlo keeps runtime.json, the restore marker or its
    // settings: the environment starts, reaps and restores all the same. The
    // settings FIFO is moved aside before anything opens it, the user is told
    // where, and settings are written again.
    void aFifoAtAStartFileHoldsNoStart_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("runtime.json") << QStringLiteral("runtime.json");
        QTest::newRow("pending-restore.json") << QStringLiteral("pending-restore.json");
        QTest::newRow("settings") << QStringLiteral("preferences.ini");
    }

    void aFifoAtAStartFileHoldsNoStart()
    {
        QFETCH(QString, file);
        Fixture fixture;
        QVERIFY(QDir().mkpath(fixture.support));
        const QString path = fixture.support + QLatin1Char('/') + file;
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        SingleInstanceLock lock(fixture.support);
        QVERIFY(lock.acquire());
        AppEnvironment environment(fixture.services());
        environment.startIfNeeded(&lock);
        QCOMPARE(environment.workspace()->restoreAlive(), 0);
        const QString told = environment.takeStartupNotices().join(u' ');
        if (file == QLatin1String("preferences.ini")) {
            QVERIFY2(told.contains(path) && told.contains(path + QStringLiteral(".corrupt-")), qPrintable(told));
            QVERIFY(!QFileInfo(path).exists() || QFileInfo(path).isFile());
            CustomAgent agent;
            agent.id = QUuid::createUuid();
            agent.name = QStringLiteral("Release notes");
            agent.description = QStringLiteral("Writes them");
            QVERIFY(environment.customAgents()->save(agent));
            QVERIFY(QFileInfo(path).isFile());
        } else {
            QVERIFY2(told.isEmpty(), qPrintable(told));
        }
        environment.workspace()->terminateAll();
    }

    // A lock planted beside the settings while Orlo runs: the next change,
    // written by QSettings itself once the event loop runs, once waited on it
    // for good with the window frozen.
    void aLockPlantedWhileRunningHoldsNoWrite()
    {
        Fixture fixture;
        QVERIFY(QDir().mkpath(fixture.support));
        SingleInstanceLock lock(fixture.support);
        QVERIFY(lock.acquire());
        AppEnvironment environment(fixture.services());
        environment.startIfNeeded(&lock);
        const QString path = environment.settings()->fileName();
        test::FifoRescue rescue(SettingsFile::lockPath(path), std::chrono::seconds(5));
        QVERIFY(rescue.isMade());
        environment.settings()->setValue(QStringLiteral("planted/after"), 7);
        QTest::qWait(300);
        QVERIFY2(!rescue.finish(), "the settings' write waited on the lock");
        QCOMPARE(QSettings(path, QSettings::IniFormat).value(QStringLiteral("planted/after")).toInt(), 7);
        environment.workspace()->terminateAll();
    }
};

QTEST_MAIN(EnvironmentStoreFaultsTest)
#include "tst_EnvironmentStoreFaults.moc"
