// What the environment answers about the panels alive now: the running agent
// panels' folders and index entries, the live sessions, the panel count, one
// panel's live facts, and where a panel works. A real environment over a
// temporary support folder, agent panels running small scripts in real
// terminals, sessions in the real index.

#include "Orlo/Caches/LiveWorktreeCache.h"
#include "Orlo/Caches/ThreadGitFactsCache.h"
#include "Orlo/Environment/AppEnvironment.h"
#include "OrloCore/Attention/AgentStateStore.h"
#include "OrloCore/Attention/LifecycleCues.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Attention/SessionTurnState.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Memory/MemoryCards.h"
#include "OrloCore/State/SessionActivityStore.h"
#include "OrloCore/State/AgentStateResolver.h"
#include "OrloCore/State/SessionContextStore.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Handoff/PanelContextLedger.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/GitFixture.h"
#include "Support/TestEnvironmentServices.h"

#include <QScopeGuard>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Tint = NotchChipState::Tint;
using State = NotchActivityItem::State;

// QTest moves the cells of a data table by their metatype, so a type has to be declared here
// before addColumn and QFETCH can use it in the tables below.
Q_DECLARE_METATYPE(std::optional<NotchActivityItem::State>)
Q_DECLARE_METATYPE(NotchChipState::Tint)
Q_DECLARE_METATYPE(PanelKind)
Q_DECLARE_METATYPE(AgentID)

namespace {

// Milliseconds, the upper limit for a QTRY wait. A wait returns as soon as its condition holds, so
// the large value costs time only when a case is about to fail.
constexpr int patience = 30000;
// Keeps an agent's process alive doing nothing. The panels opened with it count as running only
// for as long as the sleep lasts, and most cases below depend on that.
const QString waiting = QStringLiteral("sh -c 'sleep 60'");

// The dependencies of one live-facts case, applied to session "s1".
struct Setup {
    // Becomes a needsInput flag on "s1" in the attention store.
    bool flagged = false;
    bool stopped = false; // asked for the panel whose process ended
    // An unset optional here means nothing of that kind is recorded, which is how a row tests a
    // missing fact rather than a zero one.
    std::optional<QString> model;
    std::optional<TokenUsage> usage;
    std::optional<qint64> contextWindow;
    // Length of a finished turn: liveFacts() records a resume this many seconds before now and a
    // completion at now.
    std::optional<double> turnSeconds;
    std::optional<double> activitySecondsAgo;
};

// Starts from the defaults and applies the edit, so a data row names just the fields in which it
// differs from "nothing recorded".
Setup with(const std::function<void(Setup&)>& edit)
{
    Setup setup;
    edit(setup);
    return setup;
}

// Input and output both count against the context window in the rows below: tokens(50000, 10000)
// stands for 60000 used.
TokenUsage tokens(qint64 input, qint64 output = 0)
{
    TokenUsage usage;
    usage.inputTokens = input;
    usage.outputTokens = output;
    return usage;
}

} // namespace

// Declared out here because the macro specialises a Qt template and has to stand at global scope.
// Setup is still visible from its unnamed namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(LiveFacts)

class LivePanelFactsTest : public QObject {
    Q_OBJECT

    GitFixture m_git;
    // Both the project's folder and the working folder expected of its agent panels.
    QString m_repo;
    // The environment's time, which moves only when a test advances it. The test functions share
    // it, so an advance lasts for whatever runs afterwards. Declared before m_env, it is destroyed
    // after the environment that was given its clock.
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<AppEnvironment> m_env;
    QString m_projectId;
    // Panel ids, set once in initTestCase: two running agents, an agent whose process has ended,
    // and a busy shell.
    QString m_first, m_second, m_exited, m_shell;

    // Owned by the environment, so the pointer must not be used after cleanupTestCase resets
    // m_env.
    WorkspaceController* workspace() const { return m_env->workspace(); }

    // Returns the new panel's id, or an empty string both when the opening failed and when it
    // succeeded without giving a panel. Callers check for the empty string.
    QString openAgent(const QString& command, AgentID agent = AgentID::claudeCode)
    {
        const PanelOpening opened = workspace()->openAgentPanel(m_projectId, agent, std::nullopt, command);
        if (!opened || !*opened)
            return {};
        return (**opened).id;
    }

    // Edits a copy, so the workspace's own panel keeps its session. Cases that need the panel
    // really bound call adoptSessionId instead. The id must name an existing panel, as the lookup
    // is dereferenced unchecked.
    Panel withSession(const QString& panelId, const std::optional<QString>& sessionId) const
    {
        Panel panel = *workspace()->panel(panelId);
        panel.sessionId = sessionId;
        return panel;
    }

    // Files a session under m_repo whatever its cwd is. Its age is measured back from the manual
    // clock, not from real time, so "5 seconds ago" stays exact however slowly the test runs.
    // Callers run refreshSessions afterwards before they ask what is live.
    void upsert(const QString& id, const QString& cwd, qint64 secondsAgo)
    {
        QVERIFY(m_env->index()
                    ->upsertSession(id, m_repo, m_clock->now().addSecs(-secondsAgo), std::nullopt, cwd, std::nullopt,
                                    std::nullopt)
                    .ok());
    }

private slots:
    // One project with two running agent panels in the repository, one whose
    // agent ended at once, and a shell running a command.
    void initTestCase()
    {
        m_repo = m_git.createRepository(QStringLiteral("project"));
        m_clock = std::make_unique<ManualClock>(QDateTime::currentDateTimeUtc());
        AppEnvironment::Services services =
            environmentServices(m_git.root(), m_git.path(QStringLiteral("home")), fixedAgent(QStringLiteral("/bin/sh")),
                                [] { return QMap<QString, QString>(); });
        // Has to be set before the environment is built from these services; otherwise the tests
        // could not control its time.
        services.clock = m_clock->clock();
        m_env = std::make_unique<AppEnvironment>(services);

        // Nothing yet.
        QCOMPARE(m_env->totalPanelCount(), 0);
        QVERIFY(m_env->liveAgentCwds().isEmpty());
        QVERIFY(m_env->livePanelEntries().isEmpty());

        const Space space = workspace()->addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt,
                                                  std::nullopt);
        m_projectId = workspace()->addProject(m_repo, space.id)->id;
        // The order of opening matters: later cases expect m_first at index 0 and m_second at
        // index 1.
        m_first = openAgent(waiting);
        m_second = openAgent(waiting);
        // This process ends at once but its panel stays in the workspace, where it still counts
        // towards the total and shows up as dormant.
        m_exited = openAgent(QStringLiteral("sh -c 'exit 0'"));
        const Result<Panel> shell = workspace()->openShellPanel(m_projectId, false, std::nullopt);
        QVERIFY(shell.ok());
        m_shell = shell->id;
        QVERIFY(!m_first.isEmpty() && !m_second.isEmpty() && !m_exited.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(workspace()->isRunning(m_first) && workspace()->isRunning(m_second), patience);
        // Not running would also be true of a panel that had not started yet. Asking for a
        // controller as well tells an ended process from one still to come.
        QTRY_VERIFY_WITH_TIMEOUT(workspace()->controller(m_exited) && !workspace()->isRunning(m_exited), patience);
        QTRY_VERIFY_WITH_TIMEOUT(workspace()->isRunning(m_shell), patience);
        // The carriage return acts as the Enter key. The shell is typed to only once it runs, and
        // it must then become busy, so that leaving it out of the agent lists is tested against a
        // shell that is really doing something.
        workspace()->send(m_shell, QStringLiteral("sleep 60\r"));
        QTRY_VERIFY_WITH_TIMEOUT(workspace()->isBusy(m_shell), patience);
    }

    void cleanupTestCase()
    {
        workspace()->terminateAll();
        // The processes end asynchronously. Waiting for the count to reach zero keeps the
        // environment alive until they are gone.
        QTRY_COMPARE_WITH_TIMEOUT(workspace()->exitingProcessCount(), 0, patience);
        m_env.reset();
    }

    // Running agent panels only, in workspace order: the folder twice, no
    // busy shell, no ended agent; every panel counts.
    void runningAgentPanels()
    {
        // Two running agents, the ended agent and the shell.
        QCOMPARE(m_env->totalPanelCount(), 4);
        // One element per panel, so a folder shared by two panels is not merged into one.
        QCOMPARE(m_env->liveAgentCwds(), (QStringList{m_repo, m_repo}));

        const QList<LivePanelIndex::Entry> entries = m_env->livePanelEntries();
        QCOMPARE(entries.size(), 2);
        // This runs before any case has bound a session or recorded a live worktree, so the three
        // optional fields are empty. A case placed earlier that did either would break this
        // comparison.
        QCOMPARE(entries[0], (LivePanelIndex::Entry{m_first, m_repo, std::nullopt, std::nullopt, std::nullopt}));
        QCOMPARE(entries[1].panelId, m_second);

        // The branch the panel works on now comes from the live worktrees.
        const QString worktree = m_repo + QStringLiteral("/.claude/worktrees/fix");
        // Only the cache is told of this worktree; no such folder is made on disk. The entry's
        // branch must therefore come from the cache and not from git.
        m_env->liveWorktrees()->update({{m_second, m_repo, worktree, QStringLiteral("fix")}});
        QCOMPARE(m_env->livePanelEntries()[1].liveBranch, std::optional(QStringLiteral("fix")));
        // Empties the shared cache again, so that the following cases do not see m_second on
        // "fix".
        m_env->liveWorktrees()->update({});
    }

    // The active space's home snapshot: the busy agent panels as live rows,
    // the ended agent as the one dormant panel (the busy shell runs).
    void homeLiveAndDormant()
    {
        const HomeField::Facts facts = m_env->homeFacts();
        const QList<LiveRow> live = facts.live.value(m_projectId);
        QCOMPARE(live.size(), 2);
        QCOMPARE(live[0].panelId, m_first);
        QCOMPARE(live[1].panelId, m_second);
        QCOMPARE(live[0].label, m_env->liveLabel(*workspace()->panel(m_first)));
        // Four panels less two running agents and the busy shell leaves one.
        QCOMPARE(facts.dormantCounts, (QHash<QString, int>{{m_projectId, 1}}));
    }

    // The board's threads: a branch named twice (two workstreams) is sized
    // once, in the worktree that holds it, by the slow part of the tick.
    void homeThreadsAreSized()
    {
        // The commit is made in a separate worktree, so "feat" is ahead of the main checkout by
        // one file of two lines, the size expected further down.
        const QString worktree = m_git.path(QStringLiteral("feat-worktree"));
        QVERIFY(GitFixture::addWorktree(m_repo, worktree, QStringLiteral("feat")));
        QVERIFY(GitFixture::commitFile(worktree, "feat.txt", "one\ntwo\n", "feature"));
        // Same repository and branch, once without a workstream and once with "W": two threads on
        // the board, but a single branch to measure.
        for (const std::optional<QString>& workstream : {std::optional<QString>(), std::optional<QString>("W")}) {
            ThreadNextRecord next;
            next.repoPath = m_repo;
            next.branch = QStringLiteral("feat");
            next.next = QStringLiteral("Finish the feature");
            next.author = QStringLiteral("user");
            next.createdAt = m_clock->now();
            next.workstreamId = workstream;
            QVERIFY(m_env->intentStore()->recordNext(next));
        }
        // The records went straight into the store, so the model is reloaded before the board is
        // read.
        m_env->intentModel()->reload();
        bool scanned = false;
        // Asked for after the worktree exists, and finished later through the callback; the
        // worktree path checked below depends on its result.
        m_env->repoBranches()->forceScan(m_repo, [&scanned] { scanned = true; });
        QTRY_VERIFY_WITH_TIMEOUT(scanned, patience);

        QCOMPARE(m_env->boardRows().size(), 2);
        QCOMPARE(m_env->boardRows()[0].projectId, std::optional<QString>(m_projectId));
        const QList<ThreadGitFactsCache::Thread> threads = m_env->homeThreadsToSize();
        QCOMPARE(threads.size(), 1);
        // Canonical paths, so that a temporary folder reached through a symbolic link still
        // compares equal. A thread without a worktree gives an empty path and fails.
        QCOMPARE(QFileInfo(threads[0].worktreePath.value_or(QString())).canonicalFilePath(),
                 QFileInfo(worktree).canonicalFilePath());

        const QString key = ThreadGitFacts::branchKey(m_repo, QStringLiteral("feat"));
        // A single tick need not start the sizing, so up to five are tried. The loop stops once
        // the work is in flight or its result is already there; the second test covers a sizing
        // that finished between two checks. The wait after the loop then covers the work itself.
        for (int tick = 0; tick < 5 && !m_env->threadGitFacts()->isInFlight(m_repo, QStringLiteral("feat"))
                           && !m_env->homeFacts().gitFacts.contains(key);
             ++tick)
            m_env->tick();
        QTRY_VERIFY_WITH_TIMEOUT(m_env->homeFacts().gitFacts.contains(key), patience);
        // Two lines added, none removed, one file changed: the commit of feat.txt above.
        QCOMPARE(m_env->homeFacts().gitFacts.value(key).size, (std::optional<BranchDiffStat>(BranchDiffStat{2, 0, 1})));
        QCOMPARE(m_env->homeFacts().threads.size(), 2);

        // Without an active space: no live rows, no dormant panels, the
        // workspace's threads and their facts all the same.
        const std::optional<QString> active = workspace()->activeSpaceId();
        workspace()->setActiveSpaceId(std::nullopt);
        const HomeField::Facts spaceless = m_env->homeFacts();
        // Restored before the checks, because a failing QVERIFY returns from the function at once
        // and would leave the later cases without an active space.
        workspace()->setActiveSpaceId(active);
        QVERIFY(spaceless.live.isEmpty());
        QVERIFY(spaceless.dormantCounts.isEmpty());
        QCOMPARE(spaceless.threads.size(), 2);
        QVERIFY(spaceless.gitFacts.contains(key));
    }

    // A card filed reaches the home cards without waiting for a session refresh.
    void homeCardsFollowTheCards()
    {
        MemoryCard card;
        card.sessionId = QStringLiteral("carded");
        card.repoPath = m_repo;
        card.branch = QStringLiteral("feat");
        card.agent = QStringLiteral("claude");
        card.author = QStringLiteral("agent");
        card.createdAt = QDateTime::fromSecsSinceEpoch(m_clock->now().toSecsSinceEpoch(), Qt::UTC);
        card.next = QStringLiteral("Ship it");
        const Result<MemoryCardRecord> filed = m_env->memoryCards()->capture(card);
        QVERIFY2(filed, qPrintable(filed.reason()));
        // Read straight after the capture with no refreshSessions between, which is the point of
        // the case. The removal below must show just as directly.
        QCOMPARE(m_env->homeMemoryCards().size(), 1);
        QCOMPARE(m_env->homeFacts().cards.first().id, filed->id);
        QVERIFY(m_env->memoryCards()->remove(*filed));
        QVERIFY(m_env->homeMemoryCards().isEmpty());
    }

    // A live session counts whether or not a panel holds it; a quiet one does not.
    void liveSessions()
    {
        // Neither session is bound to a panel. They differ in age alone, 5 seconds against 600,
        // with the limit for being live somewhere between.
        upsert(QStringLiteral("loose"), QStringLiteral("/elsewhere"), 5);
        upsert(QStringLiteral("quiet"), QStringLiteral("/elsewhere"), 600);
        m_env->refreshSessions(false);
        const QSet<QString> live = m_env->liveSessionIds();
        QVERIFY(live.contains(QStringLiteral("loose")));
        QVERIFY(!live.contains(QStringLiteral("quiet")));
    }

    // The dot's colour: the panel's state where it says something, else the
    // flag, whether the process runs and whether the session is live.
    void tint_data()
    {
        QTest::addColumn<PanelKind>("kind");
        QTest::addColumn<std::optional<State>>("state");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("live");
        QTest::addColumn<bool>("flagged");
        QTest::addColumn<Tint>("tint");
        const auto agent = PanelKind::agent;
        const std::optional<State> none;
        const auto state = [](State::Value value) { return std::optional(State{value}); };
        QTest::newRow("approval") << agent << state(State::AwaitingApproval{}) << true << true << false << Tint::needsYou;
        QTest::newRow("question") << agent << state(State::Asking{}) << true << true << false << Tint::askingQuestion;
        // The flag is set here too, yet a working state comes first. Compare "done, flagged",
        // where the state has nothing to say and the flag decides.
        QTest::newRow("working beats the flag")
            << agent << state(State::Working{}) << true << true << true << Tint::working;
        QTest::newRow("errored") << agent << state(State::Errored{}) << true << true << false << Tint::broken;
        QTest::newRow("stalled") << agent << state(State::Stalled{}) << true << false << false << Tint::stalled;
        QTest::newRow("done, flagged") << agent << state(State::Done{}) << true << true << true << Tint::needsYou;
        // Working without a state that says so takes both a running process and a live session.
        // The next two rows each remove one of them and fall to idle.
        QTest::newRow("done, running, live") << agent << state(State::Done{}) << true << true << false << Tint::working;
        QTest::newRow("done, stopped") << agent << state(State::Done{}) << false << true << false << Tint::idle;
        QTest::newRow("idle, running, not live") << agent << state(State::Idle{}) << true << false << false << Tint::idle;
        QTest::newRow("no state, running, live") << agent << none << true << true << false << Tint::working;
        // An agent with these values would be working. For a shell neither the state nor the
        // running, live pair counts.
        QTest::newRow("shell working, running, live")
            << PanelKind::shell << state(State::Working{}) << true << true << false << Tint::idle;
        // The asking state is ignored for a browser, or the tint would be askingQuestion, but the
        // flag still applies.
        QTest::newRow("browser asking, flagged")
            << PanelKind::browser << state(State::Asking{}) << true << true << true << Tint::needsYou;
    }
    void tint()
    {
        QFETCH(PanelKind, kind);
        QFETCH(std::optional<State>, state);
        QFETCH(bool, running);
        QFETCH(bool, live);
        QFETCH(bool, flagged);
        QFETCH(Tint, tint);
        // A static function of its five arguments, so these rows need nothing from the shared
        // environment and can be combined freely.
        QCOMPARE(LiveFacts::tintFor(kind, state, running, live, flagged), tint);
    }

    // One panel's facts from the environment's stores; session "s1" is live.
    void liveFacts_data()
    {
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<LiveFacts>("facts");
        // Takes the activity last, although LiveFacts holds it first, so that rows without one can
        // leave it out. Context is the percentage of the window still free.
        const auto facts = [](std::optional<QString> model, std::optional<int> context, std::optional<double> elapsed,
                              Tint tint, std::optional<QString> activity = std::nullopt) {
            return LiveFacts{activity, model, context, elapsed, tint};
        };
        // Working even with empty stores, because m_first runs and "s1" is live.
        QTest::newRow("nothing recorded") << Setup{} << facts({}, {}, {}, Tint::working);
        QTest::newRow("flagged") << with([](Setup& s) { s.flagged = true; }) << facts({}, {}, {}, Tint::needsYou);
        QTest::newRow("process ended") << with([](Setup& s) { s.stopped = true; }) << facts({}, {}, {}, Tint::idle);
        // 60000 tokens used with 70 percent left corresponds to a window of 200000, which has to
        // come from the model's name since the row reports none.
        QTest::newRow("known model: short name, its window") << with([](Setup& s) {
            s.model = "claude-opus-4-5-20251101";
            s.usage = tokens(50000, 10000);
        }) << facts("opus-4.5", 70, {}, Tint::working);
        // 1000 of 4000 is a quarter used, so 75 is left. Measured against the model's own far
        // larger window, almost everything would be.
        QTest::newRow("reported window beats the catalog's") << with([](Setup& s) {
            s.model = "claude-opus-4-5-20251101";
            s.usage = tokens(1000);
            s.contextWindow = 4000;
        }) << facts("opus-4.5", 75, {}, Tint::working);
        // 9000 used of 4000 would work out at minus 125 percent; the answer is held at 0.
        QTest::newRow("usage past the window") << with([](Setup& s) {
            s.model = "gpt-x";
            s.usage = tokens(9000);
            s.contextWindow = 4000;
        }) << facts("gpt-x", 0, {}, Tint::working);
        // Without a window there is nothing to divide by, so the context stays absent rather than
        // becoming 0.
        QTest::newRow("unknown model, no window: no context") << with([](Setup& s) {
            s.model = "gpt-x";
            s.usage = tokens(10);
        }) << facts("gpt-x", {}, {}, Tint::working);
        QTest::newRow("model without usage")
            << with([](Setup& s) { s.model = "gpt-x"; }) << facts("gpt-x", {}, {}, Tint::working);
        // The activity given here only holds the place: liveFacts() overwrites it with the store's
        // phrase before comparing.
        QTest::newRow("since the latest activity")
            << with([](Setup& s) { s.activitySecondsAgo = 30; }) << facts({}, {}, 30.0, Tint::working, "");
        // Both sources are recorded, giving 12 and 30 seconds, and the finished turn is preferred.
        QTest::newRow("the last turn's length wins") << with([](Setup& s) {
            s.turnSeconds = 12;
            s.activitySecondsAgo = 30;
        }) << facts({}, {}, 12.0, Tint::working, "");
    }
    void liveFacts()
    {
        QFETCH(Setup, setup);
        QFETCH(LiveFacts, facts);
        const QString s1 = QStringLiteral("s1");
        // Written again for each row, one second old, so "s1" is live whatever ran before.
        upsert(s1, QStringLiteral("/elsewhere"), 1);
        m_env->refreshSessions(false);
        QVERIFY(m_env->liveSessionIds().contains(s1));
        // Each case starts from empty stores.
        m_env->contextStore()->prune({});
        m_env->activityStore()->prune({});
        m_env->turnState()->prune({});
        // The flag is not covered by the prunes above and has to be cleared by itself, or the
        // "flagged" row would colour the ones after it.
        m_env->attention()->clear(s1);

        // One reading of a clock that stands still, so elapsed times can be compared exactly, such
        // as 30.0 and 12.0.
        const QDateTime now = m_clock->now();
        if (setup.flagged)
            m_env->attention()->flag(AttentionKind::needsInput, s1, now);
        // One event carries whichever of the three are set, and absent ones are passed on as
        // absent.
        if (setup.model || setup.usage || setup.contextWindow) {
            ParsedEvent event;
            event.sessionId = s1;
            event.model = setup.model;
            event.usage = setup.usage;
            event.contextWindow = setup.contextWindow;
            m_env->contextStore()->record(event);
        }
        if (setup.activitySecondsAgo) {
            ParsedEvent event;
            event.sessionId = s1;
            event.type = QStringLiteral("assistant");
            event.role = QStringLiteral("assistant");
            event.toolUse = ParsedEvent::ToolUse{QStringLiteral("Read"), QStringLiteral("main.cpp"), {}, {}};
            // Seconds turned into negative milliseconds: 30 becomes -30000, half a minute before
            // now.
            event.timestamp = now.addMSecs(qint64(-*setup.activitySecondsAgo * 1000));
            m_env->activityStore()->record(event);
            // The phrase is the activity store's own wording of the tool call.
            QVERIFY(m_env->activityStore()->latest(s1));
            facts.activity = m_env->activityStore()->latest(s1)->phrase;
        }
        if (setup.turnSeconds) {
            // The resume must be recorded before the completion; the distance between the two is
            // the turn's length.
            m_env->turnState()->record(SessionStateChange::resumed(s1), now.addMSecs(qint64(-*setup.turnSeconds * 1000)));
            m_env->turnState()->record(SessionStateChange::completed(s1), now);
        }

        // The session is live in both cases, so what separates m_exited from m_first is whether
        // the process runs.
        const LiveFacts got = m_env->liveFacts(withSession(setup.stopped ? m_exited : m_first, s1));
        QCOMPARE(got, facts);
    }

    // A panel without a session: the fixed answer, nothing read.
    void liveFactsWithoutSession()
    {
        // The ended panel is used on purpose. Were its process looked at, the tint would be idle,
        // as in the "process ended" row; the fixed answer is working.
        QCOMPARE(m_env->liveFacts(withSession(m_exited, std::nullopt)), (LiveFacts{{}, {}, {}, {}, Tint::working}));
    }

    // Where a panel works follows its session's folder even after the
    // session went quiet.
    void quietSessionStillPlacesItsPanel()
    {
        const QString folder = m_repo + QStringLiteral("/sub");
        upsert(QStringLiteral("settled"), folder, 600);
        m_env->refreshSessions(false);
        // Checks the premise first: if the session were still live, the case would prove nothing
        // about quiet ones.
        QVERIFY(!m_env->liveSessionIds().contains(QStringLiteral("settled")));
        // A real binding in the workspace, unlike withSession, because the panel's context is
        // looked up by panel id.
        workspace()->adoptSessionId(QStringLiteral("settled"), m_exited);
        const std::optional<PanelContext> context = m_env->panelContexts()->context(m_exited);
        QVERIFY(context);
        QCOMPARE(context->evidence, PanelLocationEvidence::sessionCwd);
        QCOMPARE(context->logicalCwd, std::optional(folder));
    }

    // The lifecycle cues greet only a session a running agent panel holds,
    // as the panels' sessions change.
    void cuesOnlyForSessionsOfRunningPanels()
    {
        LifecycleCues* cues = m_env->lifecycleCues();
        // Offers the session to the cues once and reports whether it has been greeted by then. The
        // answer covers earlier greetings too, so a session seen before must be pruned to be
        // tested afresh.
        const auto observe = [&](const QString& sessionId) {
            m_env->observeCue(sessionId, false, m_clock->now());
            return cues->wasGreeted(sessionId);
        };
        QVERIFY(!observe(QStringLiteral("stranger")));
        workspace()->adoptSessionId(QStringLiteral("held"), m_first);
        QVERIFY(observe(QStringLiteral("held")));
        workspace()->adoptSessionId(QStringLiteral("ended"), m_exited);
        // A panel does hold this session, but its process has ended, so holding alone is not
        // enough.
        QVERIFY(!observe(QStringLiteral("ended")));
        // The panel moves on to another session: the old one is nobody's.
        workspace()->adoptSessionId(QStringLiteral("next"), m_first);
        // Forgets the greeting "held" received above. Without this, wasGreeted would still be true
        // and the next check would fail for the wrong reason.
        cues->prune({});
        QVERIFY(!observe(QStringLiteral("held")));
        QVERIFY(observe(QStringLiteral("next")));
    }

    // The activity rows mark a panel whose session is live.
    void activityRowsMarkLiveTranscripts()
    {
        upsert(QStringLiteral("fresh"), QStringLiteral("/elsewhere"), 5);
        workspace()->adoptSessionId(QStringLiteral("fresh"), m_second);
        // Bound to a running panel but never put in the index, so there is no recent activity to
        // make it live.
        workspace()->adoptSessionId(QStringLiteral("unindexed"), m_first);
        m_env->refreshSessions(false);
        QHash<QString, bool> fresh;
        for (const NotchActivityItem& item : m_env->activityItems())
            fresh.insert(item.id, item.transcriptFresh);
        // Comparing the whole map also shows that the ended agent and the shell have no row.
        QCOMPARE(fresh, (QHash<QString, bool>{{m_first, false}, {m_second, true}}));
    }

    void rateLimitOnScreen_data()
    {
        QTest::addColumn<AgentID>("agent");
        QTest::addColumn<QStringList>("screen");
        QTest::addColumn<QString>("shown");
        // The third value is the complete state text. In the rate limit rows it quotes the
        // matching screen line in full after the dash.
        QTest::newRow("quiet screen") << AgentID::claudeCode << QStringList{"thinking"} << "Stopped \u2014 waiting on you";
        QTest::newRow("retrying after a rate limit")
            << AgentID::claudeCode << QStringList{"API Error 429 - retrying in 8 seconds, attempt 4 of 10"}
            << "Rate limited \u2014 API Error 429 - retrying in 8 seconds, attempt 4 of 10";
        // The mirror image of the next row: the same two lines in the other order, so the rate
        // limit is the newest and is shown.
        QTest::newRow("Codex past its retries of a rate limit")
            << AgentID::codex << QStringList{"unexpected status 401 Unauthorized", "stream error: exceeded retry limit, last status: 429"}
            << "Rate limited \u2014 stream error: exceeded retry limit, last status: 429";
        // The newest line decides: the key refused after the rate limit.
        QTest::newRow("Codex refused after a rate limit")
            << AgentID::codex << QStringList{"stream error: exceeded retry limit, last status: 429", "unexpected status 401 Unauthorized"}
            << "Stopped \u2014 waiting on you";
    }

    // A turn quiet past the dwell reads as stalled, unless the agent's screen
    // shows it waiting out a rate limit, or giving up on one: the environment
    // reads that from the panel's screen and shows the rate limit. (Last: it
    // moves the shared clock past the dwell.)
    void rateLimitOnScreen()
    {
        QFETCH(AgentID, agent);
        QFETCH(QStringList, screen);
        QFETCH(QString, shown);
        QString echoes;
        // The lines go unquoted into a script that is itself in single quotes, so a screen line
        // must not contain quotes, semicolons or other characters the shell would act on.
        for (const QString& line : screen)
            echoes += QStringLiteral("echo %1; ").arg(line);
        // The sleep after the echoes keeps the process running. A panel whose agent had ended
        // would have no activity row to check.
        const QString panelId = openAgent(QStringLiteral("sh -c '%1sleep 600'").arg(echoes), agent);
        QVERIFY(!panelId.isEmpty());
        // Runs on every way out, including the early return of a failed check, so one row's panel
        // does not linger into the next.
        const auto closeAfter = qScopeGuard([&] { workspace()->closePanel(panelId, false, SessionEndCause::panelClosed); });
        // The lines are printed in order, so once the last is on the screen the earlier ones have
        // been printed too.
        QTRY_VERIFY_WITH_TIMEOUT(workspace()->controller(panelId)
                                     && workspace()->controller(panelId)->screenText().contains(screen.last()),
                                 patience);
        // Named after the row, so that the turn recorded for one row cannot affect another.
        const QString session = QStringLiteral("limited-") + QString::fromLatin1(QTest::currentDataTag());
        workspace()->adoptSessionId(session, panelId);
        // In a turn, its last tool call answered, then nothing for longer than the dwell.
        ParsedEvent call;
        call.sessionId = session;
        call.type = QStringLiteral("assistant");
        call.toolUseIds = {QStringLiteral("t1")};
        m_env->agentStates()->record(call, {QStringLiteral("result")}, m_clock->now());
        ParsedEvent answered;
        answered.sessionId = session;
        answered.type = QStringLiteral("user");
        // The same id as the call's, which leaves no tool call open: the silence that follows is
        // the agent's own and not a tool still at work.
        answered.toolResultIds = {QStringLiteral("t1")};
        m_env->agentStates()->record(answered, {QStringLiteral("result")}, m_clock->now());
        // The dwell is in seconds and the clock takes milliseconds; the 5000 on top puts the
        // silence clearly past the limit. Both events were recorded at the time before this jump,
        // so each row starts its own silence although the clock never goes back.
        m_clock->advance(qint64(AgentStateResolver::dwell * 1000) + 5000);

        // Has to come after the jump, so that the rows read next reflect the new time.
        m_env->refreshActivityPresentation();
        const QList<NotchActivityItem> items = m_env->activityItems();
        // The panels opened in initTestCase can have rows as well, so this one is found by id and
        // not by position.
        const auto item = std::find_if(items.begin(), items.end(), [&](const NotchActivityItem& i) { return i.id == panelId; });
        QVERIFY(item != items.end());
        QCOMPARE(item->stateText(), shown);
    }
};

// Runs the test slots in the order they are declared. They share one environment, index and clock,
// so moving a case can change what the later ones find.
QTEST_MAIN(LivePanelFactsTest)
#include "tst_LivePanelFacts.moc"
