// Second opinions and syntheses with the real Claude Code and Codex (the
// pinned programs of node_modules) against the model stand-in: the scripted
// reviewer reads the diff with git and writes its findings, one record at a
// time, to the path the prompt names.

#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Review/ReviewFindingsPaths.h"
#include "OrloShell/Review/AgentReviewModel.h"
#include "OrloShell/Review/ReviewModel.h"
#include "Support/AgentHome.h"
#include "Support/FifoRescue.h"
#include "Support/GitFixture.h"
#include "Support/ModelApiStandIn.h"

#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;
using orlo::test::AgentHome;
using orlo::test::GitFixture;
using orlo::test::ModelApiStandIn;
using Reply = ModelApiStandIn::Reply;
using R = SecondOpinionState::RunState;

namespace {

constexpr int patience = 120000;

QString record(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString start(const QString& runId)
{
    return record({{"kind", "start"}, {"version", 2}, {"sha", "abc1234"}, {"author", "stand-in"}, {"runId", runId}});
}

QString finding(const QString& id, const QString& priority, const QString& path, int line)
{
    return record({{"kind", "finding"}, {"id", id}, {"path", path}, {"line", line}, {"priority", priority},
                   {"confidence", 4}, {"whatIFound", "Claim " + id}, {"whyItMatters", "It matters."},
                   {"triggerAndEffect", "Whenever it runs."}});
}

QString done()
{
    return record({{"kind", "done"}, {"covered", QJsonArray{"feature.c"}}});
}

// A repository with a worktree branch, the models over it, and a real agent
// whose runs the stand-in scripts.
struct Fixture {
    AgentID agent;
    GitFixture git;
    QString repo = git.createRepository(QStringLiteral("repo"));
    QString worktree = git.path(QStringLiteral("wt"));
    QTemporaryDir dir;
    QString tmp;
    ModelApiStandIn model;
    std::unique_ptr<AgentHome> home;
    std::shared_ptr<IntentStore> store;
    std::unique_ptr<ReviewModel> reviews;
    std::unique_ptr<AgentReviewModel> walks;
    ReviewTarget target;

    explicit Fixture(AgentID agent)
        : agent(agent)
    {
        GitFixture::addWorktree(repo, worktree, QStringLiteral("feat"));
        GitFixture::commitFile(worktree, "feature.c", "int answer(void) { return 41; }\n", "feature");
        target = {repo, QStringLiteral("feat"), worktree};
        tmp = dir.filePath(QStringLiteral("private-tmp"));
        QDir().mkpath(tmp);
        tmp = QFileInfo(tmp).canonicalFilePath();
    }

    bool start()
    {
        if (!model.listen())
            return false;
        if (agent == AgentID::codex) {
            // Codex makes the helper programs of its command sandbox in its
            // home, and refuses to under a temporary folder: every command then
            // fails ("execvp codex-linux-sandbox"). Its home lives under the
            // user's cache folder, wherever the build and the working folder are.
            const QByteArray saved = qgetenv("TMPDIR");
            const QString homes = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                                  + QStringLiteral("/orlo-tests/codex-homes");
            QDir().mkpath(homes);
            if (homes.startsWith(QStringLiteral("/tmp/")) || homes.startsWith(QDir::tempPath() + u'/'))
                qWarning("the cache folder %s is under a temporary folder: Codex runs no command there", qPrintable(homes));
            qputenv("TMPDIR", homes.toUtf8());
            home = std::make_unique<AgentHome>(agent, model.baseUrl(), worktree);
            saved.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", saved);
        } else {
            home = std::make_unique<AgentHome>(agent, model.baseUrl(), worktree);
        }
        if (!home->isValid())
            return false;
        UtilityAgentService service = UtilityAgentService::standard();
        const QMap<QString, QString> environment = home->environment();
        service.environment = [environment] { return environment; };
        const QString program = AgentHome::program(agent);
        service.locate = [program](const AgentDescriptor&) { return std::optional(program); };
        IntentStoreError error;
        store = IntentStore::open(dir.filePath(QStringLiteral("index.sqlite3")), error);
        reviews = std::make_unique<ReviewModel>(store, nullptr, dir.filePath(QStringLiteral("support")));
        reviews->agents = service;
        reviews->temporaryRoot = [this] { return Result<QString>(tmp); };
        walks = std::make_unique<AgentReviewModel>(store, reviews.get(), dir.filePath(QStringLiteral("support")));
        walks->agents = service;
        walks->temporaryRoot = reviews->temporaryRoot;
        reviews->retain(target);
        walks->retain(target);
        reviews->load(target, true, DiffLayout::sideBySide);
        walks->load(target);
        return true;
    }

    QString findingsPath() const { return ReviewFindingsPaths::handoff(tmp, repo, QStringLiteral("feat")); }
    QString configDir() const { return home->configDir(); }

    // The replies of a reviewer that reads the diff and appends each record.
    QList<Reply> appending(const QStringList& records) const
    {
        QList<Reply> replies;
        if (agent == AgentID::claudeCode) {
            replies << Reply::toolCall("Bash", {{"command", "git diff main...HEAD"}, {"description", "Read the diff"}});
            QString content;
            bool first = true;
            for (const QString& line : records) {
                content += line + u'\n';
                if (!first)
                    replies << Reply::toolCall("Read", {{"file_path", findingsPath()}});
                replies << Reply::toolCall("Write", {{"file_path", findingsPath()}, {"content", content}});
                first = false;
            }
        } else {
            replies << Reply::toolCall("exec_command", {{"cmd", "git diff main...HEAD"}});
            for (const QString& line : records) {
                QString quoted = line;
                quoted.replace(u'\'', QStringLiteral("'\\''"));
                replies << Reply::toolCall("exec_command",
                                           {{"cmd", QStringLiteral("printf '%s\\n' '%1' >> '%2'").arg(quoted, findingsPath())}});
            }
        }
        return replies;
    }

    // A reply of Codex running a shell command.
    static Reply shell(const QString& command) { return Reply::toolCall("exec_command", {{"cmd", command}}); }

    bool ended() { return QTest::qWaitFor([&] { return !reviews->inFlightHandoff(repo, "feat"); }, patience); }
    const ReviewState& state() const { return reviews->state(target); }
    const AgentReviewWalk& walk() const { return walks->walk(target); }

    // What the agent saw of its tool calls, to explain a failure.
    QByteArray transcript() const
    {
        QString out;
        for (const auto& request : model.conversationRequests()) {
            for (const auto& result : request.toolResults())
                out += QStringLiteral("result%1: %2\n").arg(result.isError ? " (error)" : "", result.output.left(300));
        }
        return out.toUtf8();
    }
};

} // namespace

class SecondOpinionInRealAgentsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (AgentID agent : {AgentID::claudeCode, AgentID::codex})
            QVERIFY2(!AgentHome::program(agent).isEmpty(), qPrintable(AgentHome::missingProgramMessage(agent)));
    }

    void aPassCutShortThenAWholeOne_data()
    {
        QTest::addColumn<int>("agent");
        QTest::newRow("Claude Code") << int(AgentID::claudeCode);
        QTest::newRow("Codex") << int(AgentID::codex);
    }

    // A pass the time-out ends after two findings stops with both kept; the
    // next pass, started from "Stopped early", runs through; the walk's
    // synthesis is answered in text, and an error or a blank answer fails.
    void aPassCutShortThenAWholeOne()
    {
        QFETCH(int, agent);
        Fixture f{AgentID(agent)};
        QVERIFY(f.start());

        f.model.reply(f.appending({start("run-1"), finding("f1", "mustFix", "feature.c", 1),
                                   finding("f2", "couldFix", "feature.c", 1)}));
        f.model.reply(Reply::message("Still reading.").after(60000));
        f.reviews->agents.timeoutOverride = 40;
        f.reviews->startSecondOpinion(f.target, AgentID(agent), f.configDir(), std::nullopt);
        QVERIFY(f.state().runState.isRunning());
        // The findings show while the agent is at work.
        QTRY_VERIFY2_WITH_TIMEOUT(f.walk().stream && f.walk().stream->findings.size() == 2, f.transcript(), patience);
        QVERIFY(f.state().runState.isRunning());
        QVERIFY(f.ended());
        QCOMPARE(f.state().runState, R::abandoned(2));
        QTRY_COMPARE(f.walk().stream->completion, FindingStream::Completion::abandoned);

        // The reviewer ran git diff in the worktree.
        const QList<ModelApiStandIn::Request> turns = f.model.conversationRequests();
        QVERIFY(turns.first().lastUserText().contains(QStringLiteral("`git diff main...HEAD`")));
        bool sawDiff = false;
        for (const auto& turn : turns) {
            for (const auto& result : turn.toolResults())
                sawDiff = sawDiff || result.output.contains(QStringLiteral("return 41"));
        }
        QVERIFY2(sawDiff, f.transcript());

        // Again, through to its done record.
        f.reviews->agents.timeoutOverride.reset();
        f.model.reply(f.appending({start("run-2"), finding("g1", "shouldFix", "feature.c", 1), done()}));
        f.model.reply(Reply::message("Done."));
        f.reviews->startSecondOpinion(f.target, AgentID(agent), f.configDir(), std::nullopt);
        QVERIFY(f.ended());
        QCOMPARE(f.state().runState, R::finished(1));
        // The walk reads the file on its watcher's thread: the read that
        // sees the done record can come after one that saw the run begin.
        QTRY_VERIFY(f.walk().stream && f.walk().stream->runId == u"run-2");
        QTRY_COMPARE(f.walk().stream->completion, FindingStream::Completion::finished);

        f.walks->write(f.target, QStringLiteral("Keep it."), FindingDisposition::worklist, QStringLiteral("g1"));
        f.model.reply(Reply::message("Fix feature.c:1 so answer() returns 42."));
        f.walks->startSynthesis(f.target, AgentID(agent), f.configDir(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(f.walk().synthesisRun.isRunning(), false, patience);
        const auto* ready = std::get_if<SynthesisState::RunState::Ready>(&f.walk().synthesisRun.value);
        QVERIFY2(ready, f.transcript());
        QCOMPARE(ready->text.trimmed(), QStringLiteral("Fix feature.c:1 so answer() returns 42."));
        QVERIFY(f.model.conversationRequests().last().lastUserText().contains(QStringLiteral("DECISION: the reviewer KEPT this.")));

        // A service error fails it, with the error line of Codex's log as the
        // reason (Claude Code reports it on its standard output).
        f.model.replyToEverything(Reply::error(400, QStringLiteral("The model is not here.")));
        f.walks->startSynthesis(f.target, AgentID(agent), f.configDir(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(f.walk().synthesisRun.isRunning(), false, patience);
        f.model.replyToEverything(std::nullopt);
        const auto* refused = std::get_if<SynthesisState::RunState::Failed>(&f.walk().synthesisRun.value);
        QVERIFY(refused);
        if (AgentID(agent) == AgentID::codex)
            QVERIFY2(refused->reason.startsWith(QStringLiteral("ERROR: ")) && refused->reason.contains(QStringLiteral("The model is not here.")),
                     qPrintable(refused->reason));

        // A blank answer fails without a reason. Claude Code asks again after
        // a blank answer, so every request of the pass gets one.
        QCOMPARE(f.model.scriptedRepliesLeft(), 0);
        f.model.setFallback(Reply::message(QStringLiteral(" ")));
        f.walks->startSynthesis(f.target, AgentID(agent), f.configDir(), std::nullopt);
        QTRY_COMPARE_WITH_TIMEOUT(f.walk().synthesisRun.isRunning(), false, patience);
        QVERIFY(std::holds_alternative<SynthesisState::RunState::Failed>(f.walk().synthesisRun.value));
        QCOMPARE(SynthesisState::resolve(f.walk().stream, f.walk().synthesisRun, 0),
                 (SynthesisState{SynthesisState::Failed{"The reviewer produced nothing readable."}}));
    }

    // Codex reviews with its hand-off folder as the one place it may write:
    // a file written in the worktree it reviews, or in the temporary folder,
    // fails; the worktree stays as it was, and the findings arrive.
    void aCodexReviewerWritesOnlyItsFindings()
    {
        Fixture f{AgentID::codex};
        QVERIFY(f.start());
        const QString before = GitFixture::gitOutput(f.worktree, {"status", "--porcelain", "--ignored"});
        QList<Reply> replies{Fixture::shell("echo planted > planted.txt; echo changed >> feature.c"),
                             Fixture::shell("echo planted > /tmp/orlo-reviewer-planted-$$ && echo WROTE-TMP")};
        replies += f.appending({start("run-1"), finding("f1", "mustFix", "feature.c", 1), done()});
        replies << Reply::message("Done.");
        f.model.reply(replies);
        f.reviews->startSecondOpinion(f.target, AgentID::codex, f.configDir(), std::nullopt);
        QVERIFY(f.ended());
        QCOMPARE(f.state().runState, R::finished(1));
        QTRY_VERIFY2(f.walk().stream && f.walk().stream->findings.size() == 1, f.transcript());
        QCOMPARE(GitFixture::gitOutput(f.worktree, {"status", "--porcelain", "--ignored"}), before);
        QVERIFY2(!f.transcript().contains("WROTE-TMP"), f.transcript());
    }

    // A FIFO the reviewer leaves at the findings path is never waited on: the
    // pass reads as unreadable, and letting the review go returns at once.
    void aFifoAtTheFindingsPath()
    {
        Fixture f{AgentID::codex};
        QVERIFY(f.start());
        f.model.reply({Fixture::shell(QStringLiteral("mkfifo '%1'").arg(f.findingsPath())), Reply::message("Done.")});
        test::FifoRescue rescue(f.findingsPath(), std::chrono::seconds(20), false);
        f.reviews->startSecondOpinion(f.target, AgentID::codex, f.configDir(), std::nullopt);
        QVERIFY(f.ended());
        QVERIFY2(QFileInfo(f.findingsPath()).exists(), f.transcript());
        QVERIFY2(std::holds_alternative<R::Unreadable>(f.state().runState.value), f.transcript());
        QVERIFY(!f.walk().stream);
        f.walks->release(f.target);
        f.reviews->release(f.target);
        QVERIFY2(!rescue.finish(), "the window waited on the FIFO");
    }
};

QTEST_GUILESS_MAIN(SecondOpinionInRealAgentsTest)
#include "tst_SecondOpinionInRealAgents.moc"
