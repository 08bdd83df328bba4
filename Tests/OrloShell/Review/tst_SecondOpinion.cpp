#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Review/ReviewFindingsPaths.h"
#include "OrloShell/Review/AgentReviewModel.h"
#include "OrloShell/Review/ReviewModel.h"
#include "Support/GitFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace orlo;
using orlo::test::GitFixture;
using R = SecondOpinionState::RunState;

namespace {

const QString marker = QStringLiteral("Create parent directories if needed:\n\n");

// The path a second-opinion prompt names for the findings.
QString findingsPathIn(const QString& prompt)
{
    const qsizetype from = prompt.indexOf(marker) + marker.size();
    return prompt.mid(from, prompt.indexOf(QStringLiteral("\n\nFirst line"), from) - from);
}

QByteArray start(const QString& runId = QStringLiteral("run-1"))
{
    return QStringLiteral(R"({"kind":"start","version":2,"sha":"abc1234","author":"stand-in","runId":"%1"})").arg(runId).toUtf8()
        + '\n';
}

QByteArray finding(const QString& id, const QString& priority = QStringLiteral("shouldFix"),
                   const QString& path = QStringLiteral("a.txt"))
{
    return QStringLiteral(R"({"kind":"finding","id":"%1","path":"%3","line":1,"priority":"%2","confidence":4,)"
                          R"("whatIFound":"claim %1","whyItMatters":"w","triggerAndEffect":"t"})")
               .arg(id, priority, path)
               .toUtf8()
        + '\n';
}

// The walk keeps its rungs as it changes, restating only the findings a step
// touches: at each step they are what a fresh reckoning from its stream, notes,
// current finding and known paths gives, and so is the next undecided one.
bool keptAsReckoned(const AgentReviewWalk& w)
{
    if (!w.stream)
        return w.rungs().isEmpty() && w.walkOrder().isEmpty() && !w.nextUndecided();
    const QList<LadderProgress::Rung> fresh = LadderProgress::rungs(*w.stream, w.notes, w.currentId);
    const QList<LadderProgress::Rung> order =
        LadderProgress::walkable(fresh, w.knownPaths) + LadderProgress::unresolved(fresh, w.knownPaths);
    std::optional<QString> next = LadderProgress::nextUnanswered(w.currentId, order);
    if (!next)
        next = LadderProgress::firstUnanswered(order, w.currentId);
    if (w.rungs() == fresh && w.walkOrder() == order && w.nextUndecided() == next)
        return true;
    qWarning() << "kept" << w.rungs().size() << "fresh" << fresh.size() << "next" << w.nextUndecided().value_or("-") << "want" << next.value_or("-");
    return false;
}

bool append(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::Append) && file.write(bytes) == bytes.size();
}

// A reviewing agent played by the test: it gets the findings path the
// prompt names and answers with an exit status and an error text.
using Agent = std::function<HeadlessAgent::Result(const QString& findingsPath)>;

UtilityAgentService scripted(Agent agent, std::shared_ptr<QStringList> prompts = {})
{
    UtilityAgentService service;
    service.environment = [] { return QMap<QString, QString>{}; };
    service.locate = [](const AgentDescriptor&) { return std::optional<QString>(QStringLiteral("/bin/true")); };
    service.execute = [agent, prompts](const UtilityAgentService::Invocation& invocation) -> Result<HeadlessAgent::Result> {
        if (prompts)
            prompts->append(invocation.standardInput);
        return agent(findingsPathIn(invocation.standardInput));
    };
    return service;
}

struct Fixture {
    GitFixture git;
    QString repo = git.createRepository(QStringLiteral("repo"));
    QString worktree = git.path(QStringLiteral("wt"));
    QTemporaryDir dir;
    QString support = dir.filePath(QStringLiteral("support"));
    QString tmp = dir.filePath(QStringLiteral("tmp"));
    std::shared_ptr<IntentStore> store;
    std::unique_ptr<ReviewModel> reviews;
    std::unique_ptr<AgentReviewModel> walks;
    ReviewTarget target;

    Fixture()
    {
        GitFixture::addWorktree(repo, worktree, QStringLiteral("feat"));
        GitFixture::commitFile(worktree, "a.txt", "a\n", "a");
        target = {repo, QStringLiteral("feat"), worktree};
        IntentStoreError error;
        store = IntentStore::open(dir.filePath(QStringLiteral("index.sqlite3")), error);
        restart();
    }

    // New models over the same files, as after a restart of the application.
    void restart()
    {
        walks.reset();
        reviews = std::make_unique<ReviewModel>(store, nullptr, support);
        reviews->temporaryRoot = [this] { return Result<QString>(tmp); };
        walks = std::make_unique<AgentReviewModel>(store, reviews.get(), support);
        walks->temporaryRoot = reviews->temporaryRoot;
        reviews->retain(target);
        walks->retain(target);
        reviews->load(target, true, DiffLayout::sideBySide);
        walks->load(target);
    }

    QString durable() const { return ReviewFindingsPaths::file(support, repo, QStringLiteral("feat")); }
    const ReviewState& state() const { return reviews->state(target); }
    const AgentReviewWalk& walk() const { return walks->walk(target); }
    bool ended() { return QTest::qWaitFor([&] { return !reviews->inFlightHandoff(repo, "feat"); }, 20000); }
};

} // namespace

class SecondOpinionTest : public QObject {
    Q_OBJECT

private slots:
    // While the agent works its findings appear in both models and the run
    // stays running, one at a time; a pass cut short after two findings ends
    // as stopped with the kept copy exactly what it wrote, also after a restart.
    void findingsShowWhileTheAgentWritesAndAStoppedRunStaysStopped()
    {
        Fixture f;
        QSemaphore wroteOne, mayGoOn;
        QByteArray written;
        auto prompts = std::make_shared<QStringList>();
        f.reviews->agents = scripted(
            [&](const QString& path) {
                written = start() + finding("f1", "mustFix");
                append(path, written);
                wroteOne.release();
                mayGoOn.acquire();
                append(path, finding("f2"));
                written += finding("f2");
                return HeadlessAgent::Result{{}, QStringLiteral("timed out\n"), 143};
            },
            prompts);
        f.reviews->startSecondOpinion(f.target, AgentID::claudeCode, std::nullopt, std::nullopt);
        QVERIFY(f.state().runState.isRunning());
        QVERIFY(QTest::qWaitFor([&] { return wroteOne.available() > 0; }, 10000));
        QTRY_COMPARE(f.state().findings.size(), 1);
        QTRY_VERIFY(f.walk().stream && f.walk().stream->findings.size() == 1);
        QCOMPARE(f.walk().rungs().first().state, LadderProgress::RungState::current);
        QVERIFY(f.state().runState.isRunning());
        f.reviews->startSecondOpinion(f.target, AgentID::claudeCode, std::nullopt, std::nullopt); // refused
        mayGoOn.release();
        QVERIFY(f.ended());
        QCOMPARE(prompts->size(), 1);
        QVERIFY(prompts->first().contains(QStringLiteral("`git diff main...HEAD`")));
        QCOMPARE(f.state().runState, R::abandoned(2));
        QFile durable(f.durable());
        QVERIFY(durable.open(QIODevice::ReadOnly));
        QCOMPARE(durable.readAll(), written);
        QTRY_VERIFY(f.walk().stream && f.walk().stream->completion == FindingStream::Completion::abandoned);

        f.restart(); // each model reads the kept copy on a thread of its own
        QTRY_COMPARE(f.state().runState, R::abandoned(2));
        QTRY_VERIFY(f.walk().stream.has_value());
        QCOMPARE(f.walk().stream->completion, FindingStream::Completion::abandoned);
        QCOMPARE(f.walk().stream->findings.size(), 2);
    }

    // Nothing readable: the agent's first error line, a launch failure, or
    // a link planted at the hand-off file (never followed); no kept copy.
    void unreadableRunsSayWhy()
    {
        Fixture f;
        QTemporaryDir elsewhere;
        const QString bait = elsewhere.filePath(QStringLiteral("bait.json"));
        QVERIFY(append(bait, start() + finding("f1")));
        const struct {
            Agent agent;
            R want;
        } cases[] = {
            {[](const QString& path) {
                 append(path, "not a stream\n");
                 return HeadlessAgent::Result{{}, QStringLiteral("\n  model refused the key  \n"), 1};
             },
             R::unreadable("model refused the key")},
            {[](const QString&) { return HeadlessAgent::Result{{}, QString(), 0}; }, R::unreadable()},
            {[bait](const QString& path) {
                 QFile::link(bait, path);
                 return HeadlessAgent::Result{{}, QString(), 0};
             },
             R::unreadable()},
        };
        for (const auto& c : cases) {
            f.reviews->agents = scripted(c.agent);
            f.reviews->startSecondOpinion(f.target, AgentID::claudeCode, std::nullopt, std::nullopt);
            QVERIFY(f.ended());
            QCOMPARE(f.state().runState, c.want);
            QVERIFY(!QFile::exists(f.durable()));
        }
        QFile kept(bait);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), start() + finding("f1"));

        f.reviews->agents.execute = [](const UtilityAgentService::Invocation&) -> Result<HeadlessAgent::Result> {
            return Failure{QStringLiteral("no such program")};
        };
        f.reviews->startSecondOpinion(f.target, AgentID::claudeCode, std::nullopt, std::nullopt);
        QVERIFY(f.ended());
        QCOMPARE(f.state().runState, R::unreadable("no such program"));
        QCOMPARE(SecondOpinionState::resolve(AgentCapabilities::headlessRun, true, f.state().runState),
                 SecondOpinionState{SecondOpinionState::Failed{"no such program"}});
    }

    // A large pass with garbage between the findings: every finding kept,
    // every bad line counted.
    void fiveThousandFindingsAndGarbage()
    {
        Fixture f;
        f.reviews->agents = scripted([](const QString& path) {
            QByteArray bytes = start();
            for (int i = 0; i < 5000; ++i) {
                bytes += finding(QStringLiteral("f%1").arg(i));
                if (i % 1000 == 0)
                    bytes += "{garbage\n";
            }
            bytes += R"({"kind":"done","covered":["a.txt"]})" "\n";
            append(path, bytes);
            return HeadlessAgent::Result{};
        });
        f.reviews->startSecondOpinion(f.target, AgentID::claudeCode, std::nullopt, std::nullopt);
        QVERIFY(f.ended());
        QCOMPARE(f.state().runState, R::finished(5000));
        QTRY_COMPARE(f.walk().stream ? f.walk().stream->findings.size() : 0, 5000);
        QCOMPARE(f.walk().stream->unreadableLines, 5);
        QCOMPARE(f.walk().undecidedCount(), 5000);
        // The reviewer's coverage is recorded under its own name, once the
        // kept copy is read.
        QTRY_VERIFY([&] {
            const auto records = f.store->fileReviews(f.repo, "feat");
            return records && records->size() == 1 && records->first().author == u"stand-in";
        }());
    }

    // Deciding findings: notes stick per run, the walk moves on, and the
    // synthesis runs with the decisions and applies only to its own run.
    void theWalkRecordsDecisionsAndSynthesizes()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(QFileInfo(f.durable()).absolutePath()));
        QVERIFY(append(f.durable(), start() + finding("f1", "couldFix") + finding("f2", "mustFix")
                                        + R"({"kind":"done","covered":[]})" "\n"));
        f.restart();
        f.walks->setKnownPaths(f.target, {"a.txt"});
        QTRY_VERIFY(f.walk().stream.has_value());
        QCOMPARE(f.walk().currentId, std::optional<QString>("f2"));
        // The page reads the walk through its overview: it says what the
        // walk's own questions say, at each step.
        const auto overviewAgrees = [&f] {
            const AgentReviewWalk& w = f.walk();
            const AgentReviewWalk::Overview o = w.overview();
            return o.rungs == w.rungs() && o.current == w.current() && o.nextUndecided == w.nextUndecided()
                && o.undecidedCount == w.undecidedCount() && o.isWalkComplete == w.isWalkComplete() && keptAsReckoned(w);
        };
        // The walk's notes are the store's, note for note, once each write
        // (queued off the main thread) has run.
        const auto notesAsStored = [&f] {
            const auto stored = f.store->findingNotes(f.repo, "feat", f.walk().stream->runId);
            return stored && *stored == f.walk().notes;
        };
        QVERIFY(overviewAgrees());
        f.walks->write(f.target, "keep it", FindingDisposition::worklist, "f2");
        QCOMPARE(f.walk().nextUndecided(), std::optional<QString>("f1"));
        QVERIFY(overviewAgrees());
        QTRY_VERIFY(notesAsStored());
        f.walks->write(f.target, "undecided", std::nullopt, "f1");
        QTRY_VERIFY(notesAsStored());
        f.walks->write(f.target, "  ", FindingDisposition::dismissed, "f1"); // not recordable: no note
        QCOMPARE(f.walks->note(f.target, "f1"), QString());
        QTRY_VERIFY(notesAsStored());
        f.walks->write(f.target, "wrong", FindingDisposition::dismissed, "f1");
        QTRY_VERIFY(notesAsStored());
        f.walks->write(f.target, "kept after all", FindingDisposition::worklist, "f2");
        QTRY_VERIFY(notesAsStored());
        QVERIFY(f.walk().isWalkComplete());
        QCOMPARE(f.walk().undecidedCount(), 0);
        QVERIFY(overviewAgrees());

        auto prompts = std::make_shared<QStringList>();
        UtilityAgentService service = scripted([](const QString&) {
            return HeadlessAgent::Result{QStringLiteral("\nDo the thing.\n"), QString(), 0};
        }, prompts);
        f.walks->agents = service;
        f.walks->startSynthesis(f.target, AgentID::claudeCode, std::nullopt, std::nullopt);
        QVERIFY(f.walk().synthesisRun.isRunning());
        QTRY_COMPARE(f.walk().synthesisRun, SynthesisState::RunState::ready("\nDo the thing.\n"));
        QVERIFY(prompts->first().contains(QStringLiteral("DECISION: the reviewer KEPT this.")));
        QVERIFY(prompts->first().contains(QStringLiteral("DECISION: the reviewer DROPPED this.")));
        QFile kept(ReviewFindingsPaths::synthesis(f.support, f.repo, "feat"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("\nDo the thing.\n"));

        // A blank answer fails with the agent's first error line.
        f.walks->agents = scripted([](const QString&) { return HeadlessAgent::Result{QStringLiteral("  \n"), QStringLiteral("quota\n"), 0}; });
        f.walks->startSynthesis(f.target, AgentID::claudeCode, std::nullopt, std::nullopt);
        QTRY_COMPARE(f.walk().synthesisRun, SynthesisState::RunState::failed("quota"));

        // The notes belong to the run: a new run starts the walk afresh.
        QFile::remove(f.durable());
        QVERIFY(append(f.durable(), start("run-2") + finding("g1")));
        QTRY_VERIFY(f.walk().stream && f.walk().stream->runId == u"run-2");
        QVERIFY(f.walk().notes.isEmpty());
        QCOMPARE(f.walk().currentId, std::optional<QString>("g1"));
        QCOMPARE(f.walk().synthesisRun, SynthesisState::RunState::notRun());
    }

    // Each step of a walk (the paths of the diff arriving, moves, decisions,
    // notes, a decision taken back, the file growing) leaves the rungs the
    // walk keeps as a fresh reckoning gives them, an id written twice and a
    // file outside the diff included.
    void theKeptRungsFollowEveryStep()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(QFileInfo(f.durable()).absolutePath()));
        QVERIFY(append(f.durable(), start() + finding("f1", "couldFix") + finding("f2", "mustFix", "b.txt")
                                        + finding("f1", "mustFix") + finding("f3", "shouldFix")));
        f.restart();
        QTRY_VERIFY(f.walk().stream && f.walk().stream->findings.size() == 4);
        QVERIFY(keptAsReckoned(f.walk()));
        const struct {
            const char* step;
            std::function<void()> take;
        } steps[] = {
            {"paths arrive", [&] { f.walks->setKnownPaths(f.target, {"a.txt"}); }},
            {"a move", [&] { f.walks->setCurrentId(f.target, QStringLiteral("f2")); }},
            {"a move to an id written twice", [&] { f.walks->setCurrentId(f.target, QStringLiteral("f1")); }},
            {"a decision", [&] { f.walks->write(f.target, QString(), FindingDisposition::worklist, "f1"); }},
            {"a note", [&] { f.walks->write(f.target, "maybe", std::nullopt, "f3"); }},
            {"a move to the noted one", [&] { f.walks->setCurrentId(f.target, QStringLiteral("f3")); }},
            {"a dismissal", [&] { f.walks->write(f.target, "no", FindingDisposition::dismissed, "f3"); }},
            {"a decision taken back", [&] { f.walks->write(f.target, QString(), std::nullopt, "f1"); }},
            {"no current one", [&] { f.walks->setCurrentId(f.target, std::nullopt); }},
            {"an unknown one", [&] { f.walks->setCurrentId(f.target, QStringLiteral("gone")); }},
            {"other paths", [&] { f.walks->setKnownPaths(f.target, {"b.txt"}); }},
        };
        for (const auto& step : steps) {
            step.take();
            QVERIFY2(keptAsReckoned(f.walk()), step.step);
        }
        QVERIFY(append(f.durable(), finding("f4", "mustFix")));
        QTRY_VERIFY(f.walk().stream->findings.size() == 5);
        QVERIFY(keptAsReckoned(f.walk()));
        QCOMPARE(f.walk().undecidedCount(), 4);
    }
};

QTEST_GUILESS_MAIN(SecondOpinionTest)
#include "tst_SecondOpinion.moc"
