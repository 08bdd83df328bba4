// The memory-card refresh pass: what it refuses before any agent runs, where
// the card's repository and branch come from, how each way an agent ends is
// worded, and the real Claude Code against the model stand-in, whose private
// folder is gone after every run. Then the model that runs passes for a view.

#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloShell/Companions/SessionSummaryRefresh.h"
#include "OrloShell/Companions/SessionSummaryRefreshModel.h"
#include "Support/AgentHome.h"
#include "Support/GitFixture.h"
#include "Support/ModelApiStandIn.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

const QDateTime lastActive = QDateTime::fromString(QStringLiteral("2026-12-14T09:00:00Z"), Qt::ISODate);
// An hour after the last activity, so that a pass running at this time takes the session as ended;
// refusals_data() has a row where only 30 seconds have gone by.
const QDateTime later = lastActive.addSecs(3600);

// One line of a transcript. The role fills both places marked %1. The values go in unescaped, so a
// quote or backslash in them would break the JSON.
QByteArray line(const QString& role, const QString& text, const QString& cwd)
{
    return QStringLiteral(R"({"type":"%1","sessionId":"s1","cwd":"%3","timestamp":"2026-12-14T09:00:00Z",)"
                          R"("message":{"role":"%1","content":"%2"}})")
               .arg(role, text, cwd)
               .toUtf8()
        + '\n';
}

// The touched list has a blank line and an indented name on purpose: whereTheCardBelongs() expects
// exactly a.txt and b.txt from it.
const QString handoffReply = QStringLiteral("```orlo-handoff\nobjective: parser\nstatus: half done\n"
                                            "next: finish parse.cpp\ntouched: a.txt\n\n  b.txt  \n\n```");

struct Session {
    QString transcript;
    std::optional<QString> cwd;
};

// A runner whose every part is injected; counts the agent runs it starts.
struct Injected {
    SessionSummaryRefreshRunner runner;
    // The counters tell whether a pass got as far as the agent or git, which the result alone
    // cannot show.
    int agentRuns = 0;
    int branchQueries = 0;
    QStringList branchAskedIn;

    // The lambdas for the branch and the agent keep this object's address, so it must stay where
    // it was built for as long as its runner is used: do not copy or move it.
    Injected(const QString& temporary, std::optional<QString> branch, std::optional<QString> digest,
             std::function<UtilityAgentService::Outcome()> outcome)
    {
        // Starting from the standard runner means that a part not replaced below keeps its
        // standard behaviour.
        runner = SessionSummaryRefreshRunner::standard();
        runner.temporaryDirectory = [temporary] { return temporary; };
        runner.fileExists = [](const QString& path) { return QFileInfo::exists(path); };
        runner.currentBranch = [this, branch](const QString& directory) {
            ++branchQueries;
            branchAskedIn.append(directory);
            return branch;
        };
        runner.digest = [digest](const QString&, AgentID, const QString&) { return digest; };
        runner.now = [] { return later; };
        // Any path will do: execute is replaced below, so this program is not started.
        runner.service.locate = [](const AgentDescriptor&) { return std::optional<QString>(QStringLiteral("/bin/true")); };
        // Turns a prepared outcome into what an execution returns. A process result passes
        // through; a failure must be LaunchFailed, since std::get throws for the other kinds.
        // Those kinds are given straight to failureText() in failureTexts().
        runner.service.execute = [this, outcome](const UtilityAgentService::Invocation&) -> Result<HeadlessAgent::Result> {
            ++agentRuns;
            const UtilityAgentService::Outcome o = outcome();
            if (const auto* result = std::get_if<HeadlessAgent::Result>(&o))
                return *result;
            return Failure{std::get<UtilityAgentService::LaunchFailed>(std::get<UtilityAgentService::Failure>(o)).reason};
        };
    }
};

// An agent that ran to its end: by default with nothing on standard error and status 0.
UtilityAgentService::Outcome printed(const QString& stdout, const QString& stderr = {}, int status = 0)
{
    return HeadlessAgent::Result{stdout, stderr, status};
}

} // namespace

// init() gives every row its own index and temporary folder, so the rows can all use the session
// id s1. m_dir lasts for the whole class, and transcripts written below it are overwritten by the
// next row that uses the same path.
class SessionSummaryRefreshTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before every row, not just once for each slot.
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The number is raised while the name is built, and the folder below reuses it: the first
        // row gets index1.sqlite3 and tmp1.
        m_index = *SessionIndex::open(m_dir.filePath(QStringLiteral("index%1.sqlite3").arg(++m_round)));
        m_temporary = m_dir.filePath(QStringLiteral("tmp%1").arg(m_round));
        QVERIFY(QDir().mkpath(m_temporary));
    }

    // Each refusal before the agent, in the order the pass checks; none
    // leaves a folder or starts an agent.
    void refusals_data()
    {
        // Each row has exactly one thing wrong, so the expected message shows which check refused
        // it.
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("sourcePath");
        QTest::addColumn<bool>("withCwd");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("hasBranch");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("expected");
        // No such file is needed on disk, since refusals() replaces fileExists. The path still
        // matters, because the agent is worked out from it.
        const QString claude = QStringLiteral("/home/u/.claude/projects/-r/s1.jsonl");
        QTest::newRow("unknown") << "nobody" << claude << true << false << true << "user: x"
                                 << SessionSummaryRefreshRunner::unknownSession;
        QTest::newRow("live") << "s1" << claude << true << true << true << "user: x" << SessionSummaryRefreshRunner::stillActive;
        // The word "gone" in the path is what the replaced fileExists looks for. The path keeps
        // its .claude part, so the missing transcript is the only fault.
        QTest::newRow("transcript gone") << "s1" << "/nowhere/.claude/projects/-r/gone.jsonl" << true << false << true
                                         << "user: x" << SessionSummaryRefreshRunner::noTranscript;
        QTest::newRow("no working folder") << "s1" << claude << false << false << true << "user: x"
                                           << SessionSummaryRefreshRunner::noWorkingDirectory;
        QTest::newRow("no agent in the path") << "s1" << "/home/u/logs/s1.jsonl" << true << false << true << "user: x"
                                              << SessionSummaryRefreshRunner::unknownAgent;
        QTest::newRow("detached head") << "s1" << claude << true << false << false << "user: x"
                                       << SessionSummaryRefreshRunner::noBranch;
        // There is a digest, but it is all white space, and that counts as having no messages.
        QTest::newRow("only white space") << "s1" << claude << true << false << true << " \n\t"
                                          << SessionSummaryRefreshRunner::noMessages;
    }

    void refusals()
    {
        QFETCH(QString, session);
        QFETCH(QString, sourcePath);
        QFETCH(bool, withCwd);
        QFETCH(bool, live);
        QFETCH(bool, hasBranch);
        QFETCH(QString, digest);
        QFETCH(QString, expected);
        // The index always holds s1, so the row that asks for "nobody" meets an index that is not
        // empty but lacks that session.
        QVERIFY(m_index->upsertSession(QStringLiteral("s1"), QStringLiteral("/r"), lastActive, std::nullopt,
                                       withCwd ? std::optional<QString>(QStringLiteral("/r")) : std::nullopt,
                                       sourcePath, std::nullopt));
        // The prepared agent would answer with a good note. A pass that slipped by its refusal
        // would therefore return a card and could not fail by chance.
        Injected injected(m_temporary, hasBranch ? std::optional<QString>("main") : std::nullopt, digest,
                          [] { return printed(handoffReply); });
        injected.runner.fileExists = [](const QString& path) { return !path.contains(QStringLiteral("gone")); };
        // Moves the clock from an hour after the last activity to 30 seconds after it, which
        // counts as still active.
        if (live)
            injected.runner.now = [] { return lastActive.addSecs(30); };
        const SessionSummaryRefreshResult result = injected.runner.run({session, m_index, std::nullopt});
        QCOMPARE(result, (SessionSummaryRefreshResult{SessionSummaryRefreshResult::Failed{expected}}));
        QCOMPARE(injected.agentRuns, 0);
        QVERIFY(QDir(m_temporary).isEmpty());
    }

    // The card's repository and branch: kept from the card on show when it
    // is this session's (git not asked), else from the working folder.
    void whereTheCardBelongs_data()
    {
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QString>("existingSession");
        QTest::addColumn<QString>("repoPath");
        QTest::addColumn<QString>("branch");
        QTest::addColumn<int>("branchQueries");
        // Both values come from the card, so the "now-branch" that git would give must not appear
        // and the number of queries is 0.
        QTest::newRow("card of this session") << "/r" << "s1" << "/kept" << "kept-branch" << 0;
        // A card of session s9 says nothing about s1: its /kept is ignored, and git is asked once.
        QTest::newRow("card of another session") << "/r" << "s9" << "/r" << "now-branch" << 1;
        // The repository is the part before /.claude/worktrees, here /r. The empty session name
        // stands for no card on show.
        QTest::newRow("agent worktree") << "/r/.claude/worktrees/fix-x" << "" << "/r" << "now-branch" << 1;
    }

    void whereTheCardBelongs()
    {
        QFETCH(QString, cwd);
        QFETCH(QString, existingSession);
        QFETCH(QString, repoPath);
        QFETCH(QString, branch);
        QFETCH(int, branchQueries);
        // fileExists looks at the real disk in this test, so the transcript must be there. The
        // .claude/projects part of its path tells the pass which agent to use.
        const QString transcript = m_dir.filePath(QStringLiteral("home/.claude/projects/-r/s1.jsonl"));
        writeFile(transcript, "{}\n");
        QVERIFY(m_index->upsertSession(QStringLiteral("s1"), QStringLiteral("/r"), lastActive, std::nullopt, cwd,
                                       transcript, std::nullopt));
        Injected injected(m_temporary, QStringLiteral("now-branch"), QStringLiteral("user: fix it"),
                          [] { return printed(handoffReply); });
        std::optional<MemoryCard> existing;
        if (!existingSession.isEmpty()) {
            existing = MemoryCard{};
            existing->sessionId = existingSession;
            existing->repoPath = QStringLiteral("/kept");
            existing->branch = QStringLiteral("kept-branch");
        }
        const SessionSummaryRefreshResult result = injected.runner.run({QStringLiteral("s1"), m_index, existing});
        // Checked before std::get, which would throw if the pass had failed.
        QVERIFY(std::holds_alternative<MemoryCard>(result.value));
        const MemoryCard* card = &std::get<MemoryCard>(result.value);
        QCOMPARE(card->repoPath, repoPath);
        QCOMPARE(card->branch, branch);
        QCOMPARE(injected.branchQueries, branchQueries);
        // Git is asked in the working folder itself, not in the repository worked out from it: for
        // the worktree row in /r/.claude/worktrees/fix-x, not in /r. A worktree can be on another
        // branch than its repository's main folder.
        if (branchQueries)
            QCOMPARE(injected.branchAskedIn, QStringList{cwd});
        QCOMPARE(card->author, QStringLiteral("orlo-refresh"));
        QCOMPARE(card->agent, QStringLiteral("claude-code"));
        // The reply names neither a model nor a title, so both stay unset.
        QVERIFY(!card->model && !card->title);
        // The card is dated by the runner's clock, not by the session's last activity.
        QCOMPARE(card->createdAt, later);
        QCOMPARE(card->touchedFiles, (QStringList{"a.txt", "b.txt"}));
        QCOMPARE(card->next, std::optional<QString>("finish parse.cpp"));
    }

    // How a run that gave no note is worded for the user.
    void failureTexts_data()
    {
        using S = UtilityAgentService;
        // The table carries just an index into m_failures. Both lists must keep the same order,
        // and failureTexts() splits them at row 4, so a new case has to be placed with that in
        // mind.
        QTest::addColumn<int>("row");
        QTest::newRow("agent unavailable") << 0;
        QTest::newRow("invalid invocation") << 1;
        QTest::newRow("launch failed") << 2;
        QTest::newRow("launch failed silently") << 3;
        QTest::newRow("reason on standard error") << 4;
        QTest::newRow("nothing to hand off, silent") << 5;
        QTest::newRow("valid block but non-zero exit") << 6;
        // Kept in a member because this slot has returned by the time failureTexts() reads the
        // list. A launch failure shows its own reason; with an empty reason the text for an
        // unreadable reply takes its place.
        m_failures = {
            {S::Outcome(S::Failure(S::AgentUnavailable{AgentID::codex})), SessionSummaryRefreshRunner::agentUnavailable},
            {S::Outcome(S::Failure(S::InvalidInvocation{})), SessionSummaryRefreshRunner::couldNotStart},
            {S::Outcome(S::Failure(S::LaunchFailed{QStringLiteral("No such file")})), QStringLiteral("No such file")},
            {S::Outcome(S::Failure(S::LaunchFailed{})), SessionSummaryRefreshRunner::unreadableReply},
            {printed({}, QStringLiteral("\n  \nRate limited\nmore"), 1), QStringLiteral("Rate limited")},
            {printed(QStringLiteral("```orlo-handoff\nnothing to hand off\n```")), SessionSummaryRefreshRunner::unreadableReply},
            {printed(handoffReply, {}, 2), SessionSummaryRefreshRunner::unreadableReply},
        };
    }

    void failureTexts()
    {
        QFETCH(int, row);
        const auto& [outcome, expected] = m_failures.at(row);
        if (row >= 4) {
            // Through a whole run: a Claude Code reply is its standard output
            // of a run that exited 0.
            const QString transcript = m_dir.filePath(QStringLiteral("home/.claude/projects/-r/s1.jsonl"));
            writeFile(transcript, "{}\n");
            QVERIFY(m_index->upsertSession(QStringLiteral("s1"), QStringLiteral("/r"), lastActive, std::nullopt,
                                           QStringLiteral("/r"), transcript, std::nullopt));
            // The outcome is copied under a new name because a lambda cannot capture a structured
            // binding directly before C++20.
            Injected injected(m_temporary, QStringLiteral("main"), QStringLiteral("user: x"), [o = outcome] { return o; });
            const SessionSummaryRefreshResult result = injected.runner.run({QStringLiteral("s1"), m_index, std::nullopt});
            QCOMPARE(result, (SessionSummaryRefreshResult{SessionSummaryRefreshResult::Failed{expected}}));
            // The private folder goes after a failed run too.
            QCOMPARE(QDir(m_temporary + QStringLiteral("/orlo-summary-refresh")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                     QStringList());
        } else {
            // Rows 0 to 3 hold no process result, so their text is taken from the outcome alone.
            // Two of them could not pass through the injected execute, which unwraps only
            // LaunchFailed.
            QCOMPARE(SessionSummaryRefreshRunner::failureText(outcome), expected);
        }
    }

    // The real Claude Code, run by the standard service in a folder of the
    // user's private temporary folder: a note, prose, a refused request.
    void realClaudeCode_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a hand-off block") << "note";
        QTest::newRow("prose") << "prose";
        QTest::newRow("the service refuses") << "error";
    }

    void realClaudeCode()
    {
        QFETCH(QString, kind);
        QVERIFY2(!AgentHome::program(AgentID::claudeCode).isEmpty(), qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        GitFixture git;
        // A real repository: no card is given to the pass, so the branch "main" expected below has
        // to come from git.
        const QString repo = git.createRepository(QStringLiteral("repo"));
        ModelApiStandIn model;
        QVERIFY(model.listen());
        AgentHome home(AgentID::claudeCode, model.baseUrl(), repo);
        QVERIFY(home.isValid());
        if (kind == QLatin1String("note"))
            model.setFallback(Reply::message(handoffReply));
        else if (kind == QLatin1String("prose"))
            model.setFallback(Reply::message(QStringLiteral("I could not tell what happened.")));
        else
            model.replyToEverything(Reply::error(400, QStringLiteral("This request is refused.")));

        // The transcript lies in the configuration folder of the agent's test home, where the pass
        // can tell from the path that it is Claude Code's.
        const QString transcript = home.configDir() + QStringLiteral("/projects/-repo/s1.jsonl");
        writeFile(transcript, line("user", "fix the parser", repo) + line("assistant", "I changed parse.cpp", repo));
        QVERIFY(m_index->upsertSession(QStringLiteral("s1"), repo, lastActive, std::nullopt, repo, transcript, std::nullopt));

        // Numbered by round, so each row starts with an empty runtime folder.
        const QString runtime = m_dir.filePath(QStringLiteral("runtime%1").arg(m_round));
        QVERIFY(QDir().mkpath(runtime));
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        // Only the program's place and its environment are replaced; the digest, git, the clock
        // and the launch are the standard ones.
        SessionSummaryRefreshRunner runner = SessionSummaryRefreshRunner::standard();
        runner.service.locate = [](const AgentDescriptor&) { return std::optional(AgentHome::program(AgentID::claudeCode)); };
        const QMap<QString, QString> environment = home.environment();
        runner.service.environment = [environment] { return environment; };
        const SessionSummaryRefreshResult result = runner.run({QStringLiteral("s1"), m_index, std::nullopt});
        // Done before the checks, because a failing one returns from the slot and would skip this
        // line.
        qputenv("XDG_RUNTIME_DIR", savedRuntime);

        if (kind == QLatin1String("note")) {
            // Looked at first so that a failed run prints its reason.
            const auto* failure = std::get_if<SessionSummaryRefreshResult::Failed>(&result.value);
            QVERIFY2(!failure, failure ? qPrintable(failure->message) : "");
            const MemoryCard card = std::get<MemoryCard>(result.value);
            QCOMPARE(card.objective, std::optional<QString>("parser"));
            QCOMPARE(card.branch, QStringLiteral("main"));
            QCOMPARE(card.repoPath, repo);
            // The agent was asked about this session's messages.
            QVERIFY(model.waitForRequest([](const ModelApiStandIn::Request& r) {
                // The digest writes a message as its role, a colon and its text, so the first
                // transcript line becomes "user: fix the parser".
                return r.lastUserText().contains(QStringLiteral("user: fix the parser"));
            }, 1000));
        } else {
            QVERIFY(std::holds_alternative<SessionSummaryRefreshResult::Failed>(result.value));
            if (kind == QLatin1String("prose"))
                QCOMPARE(std::get<SessionSummaryRefreshResult::Failed>(result.value).message,
                         SessionSummaryRefreshRunner::unreadableReply);
        }
        // Nothing of the run is left in the agent's configuration; the
        // session's own folder stays.
        const QStringList records = QDir(home.configDir() + QStringLiteral("/projects")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        // Comparing the whole list covers both sides: a record left by the run would add a name,
        // and removing too much would lose -repo.
        QCOMPARE(records, QStringList{QStringLiteral("-repo")});
        // Its folder was private and is gone; the purpose folder stays.
        const QString purpose = runtime + QStringLiteral("/orlo/orlo-summary-refresh");
        QVERIFY(QFileInfo(purpose).isDir());
        // The three masked bits must all be clear for the comparison with an empty set to hold.
        QCOMPARE(QFileInfo(purpose).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                 QFileDevice::Permissions());
        QCOMPARE(QDir(purpose).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }

    // Only the latest pass publishes.
    void modelGenerations()
    {
        // Every pass stops at this semaphore until the test lets it go, which fixes the order of
        // events. It and the counter are declared before the model, so they are destroyed after
        // it.
        QSemaphore release;
        QAtomicInt runs = 0;
        // The pass reports its own session id as the failure, so the model's state tells which
        // pass published. The count goes up before the wait and therefore means started, not
        // finished.
        SessionSummaryRefreshModel model([&](const SessionSummaryRefreshInput& input) {
            ++runs;
            release.acquire();
            return SessionSummaryRefreshResult{SessionSummaryRefreshResult::Failed{input.sessionId}};
        });
        const auto failed = [](const QString& text) { return SessionSummaryRefreshModel::State(SessionSummaryRefreshModel::Failed{text}); };

        // Twice in a row: one pass, the generation kept.
        model.start({QStringLiteral("a"), nullptr, std::nullopt});
        const QUuid generation = model.generation();
        model.start({QStringLiteral("b"), nullptr, std::nullopt});
        QCOMPARE(model.generation(), generation);
        // One permit is enough, as the start for "b" was ignored while "a" was running. Had it
        // begun a pass, the count below would be 2.
        release.release();
        QTRY_COMPARE(model.state(), failed(QStringLiteral("a")));
        QCOMPARE(runs.loadRelaxed(), 1);

        // A reset while running: the result is dropped.
        model.start({QStringLiteral("c"), nullptr, std::nullopt});
        model.reset();
        // The reset does not end the pass, which is still waiting here; it needs its permit to
        // finish and offer the result that must be dropped.
        release.release();
        QTRY_COMPARE(runs.loadRelaxed(), 2);
        // The count shows only that the pass began. The wait keeps the event loop turning, so that
        // a result published by mistake would have time to arrive.
        QTest::qWait(100);
        QCOMPARE(model.state(), SessionSummaryRefreshModel::State(SessionSummaryRefreshModel::Idle{}));

        // A reset and a new start: only the second pass shows, whichever ends first.
        model.start({QStringLiteral("d"), nullptr, std::nullopt});
        model.reset();
        model.start({QStringLiteral("e"), nullptr, std::nullopt});
        // Neither pass has a permit yet, so a count of 4 means both are under way together: after
        // a reset, a new start does not wait for the old pass.
        QTRY_COMPARE(runs.loadRelaxed(), 4);
        release.release(2);
        QTRY_COMPARE(model.state(), failed(QStringLiteral("e")));
        // "e" may show while "d" is still finishing; the wait gives "d" the chance to overwrite
        // it, which must not happen.
        QTest::qWait(100);
        QCOMPARE(model.state(), failed(QStringLiteral("e")));
    }

private:
    QTemporaryDir m_dir;
    int m_round = 0;
    std::shared_ptr<SessionIndex> m_index;
    QString m_temporary;
    // Outcome and expected text for each row of failureTexts_data(), found by position.
    QList<std::pair<UtilityAgentService::Outcome, QString>> m_failures;
};

QTEST_GUILESS_MAIN(SessionSummaryRefreshTest)
#include "tst_SessionSummaryRefresh.moc"
