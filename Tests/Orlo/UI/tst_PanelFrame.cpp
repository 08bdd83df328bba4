// Panel frames around real panels: a workspace controller running a stand-in
// agent and real shells in real terminals, a real intent store, drawn
// offscreen (ORLO_SHOTS=<folder> saves what they look like).

#include "Orlo/UI/Chrome/GlassEnvironment.h"
#include "Orlo/UI/Memory/SealedHandoffCardView.h"
#include "Orlo/UI/Frame/BrowserContent.h"
#include "Orlo/UI/Frame/DormantPanelView.h"
#include "Orlo/UI/Frame/FrameProposals.h"
#include "Orlo/UI/Frame/HandoffOverlay.h"
#include "Orlo/UI/Frame/PanelContainer.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/Frame/PanelHeader.h"
#include "Orlo/UI/Frame/PanelMessageBadge.h"
#include "Orlo/App/FrameWiring.h"
#include "Orlo/UI/Panes/PaneGridView.h"
#include "OrloCore/Intent/IntentModel.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "OrloShell/Handoff/HandoffAsker.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "OrloShell/Terminal/TerminalTheme.h"
#include "Support/GitFixture.h"
#include "Support/SqliteFile.h"
#include "Support/Shell/ScriptedWebView.h"
#include "Support/Shell/TestControllerServices.h"
#include "Support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSemaphore>
#include <QStackedWidget>
#include <QtTest>

// HandoffFrameState travels through the data table of handoffOverlay, and addColumn and QFETCH
// keep each cell in a QVariant, so the type has to be declared to the meta-type system before
// either is used.
Q_DECLARE_METATYPE(orlo::HandoffFrameState)

using namespace orlo;
using namespace orlo::test;

namespace {

// Milliseconds. Passed to the waits that depend on a real process starting or printing, which can
// take longer than the five seconds the plain QTRY macros allow.
constexpr int patience = 15000;

// The frames' clock: the countdown is read against it, never the machine's.
const QDateTime frozen = QDateTime::fromString(QStringLiteral("2026-12-14T10:00:00Z"), Qt::ISODate);

// The stand-in agent: writes its arguments, NUL-separated, to
// $FAKE_AGENT_LOG/<pid>.args and waits.
const QByteArray fakeAgent = R"(#!/bin/sh
printf '%s\0' "$@" > "$FAKE_AGENT_LOG/$$.args"
echo "agent ready"
sleep 60
)";


// What the close coordinator tells the frames, set by each case.
struct HandoffStandIn {
    // Keyed by panel id. The state callback reads it with value(), so a panel without an entry
    // gets a default-constructed state, which is how a case takes the overlay away again.
    QHash<QString, HandoffFrameState> states;
    // One entry per callback in the order they came, written as a verb and, where the callback
    // gets a panel, its id. Cases compare the whole list, so an extra call fails them just as a
    // missing one does.
    QStringList calls;
};

// Does nothing unless ORLO_SHOTS is set. The result of save() is not looked at, so a folder that
// cannot be written to costs the picture but does not fail a case.
void saveShot(QWidget& widget, const QString& name)
{
    if (const QString shots = qEnvironmentVariable("ORLO_SHOTS"); !shots.isEmpty())
        widget.grab().save(shots + "/" + name + ".png");
}

} // namespace

class PanelFrame : public QObject {
    Q_OBJECT

    GitFixture git;
    // Filled in by initTestCase. The repository, the support folder and the agent's log folder all
    // come from the git fixture, which is declared before everything else and so is destroyed
    // last.
    QString support, logDir, repo, projectId;
    // The order of these members matters. They are destroyed from the last to the first, so the
    // frames go before the intent model, view state and workspace they hold plain pointers to.
    std::unique_ptr<WorkspaceController> workspace;
    std::unique_ptr<PanelViewState> viewState;
    std::shared_ptr<IntentStore> store;
    std::unique_ptr<IntentModel> intents;
    std::unique_ptr<PanelFrames> frames;
    // Read and written by the callbacks made in services(). Changing it tells the frames nothing;
    // a case calls handoffChanged() afterwards to make them look again.
    HandoffStandIn handoff;
    // Read each time a navigator is asked for, so a case can make the account vanish and come back
    // while a page is open. Cases that open a browser panel set it themselves and don't rely on
    // this starting value.
    bool navigatorFails = true;
    // Repository, branch and task text of each dispatch, in the order they came.
    QList<std::tuple<QString, QString, QString>> dispatched;
    // The Derive Next pass (on its own thread): waits until the test lets it answer.
    QSemaphore deriveGate;
    // Set this before releasing the gate: the pass reads it on its own thread right after
    // acquiring the semaphore, and that hand-over is what makes the read see the new value.
    DeriveNextResult deriveAnswer{DeriveNextResult::Failed{QStringLiteral("no pass")}};
    // The reason a session move reports when it fails. While it is empty, the move finishes
    // without a reason.
    std::optional<QString> migrationFailure;
    QStringList shownPanels;

    // Builds a new bundle on each call. It copies plain pointers out of workspace, viewState and
    // intents, so those must exist first, and most callbacks capture this, so the bundle must not
    // outlive the test object. A case may change its own copy, as dormantAgent does with the
    // dormant reads, without touching the shared frames.
    FrameServices services()
    {
        FrameServices s;
        s.workspace = workspace.get();
        s.viewState = viewState.get();
        s.intentModel = intents.get();
        s.home = QDir::homePath();
        // A time that stands still makes the countdown texts exact: a deadline set relative to
        // frozen reads the same however slowly the test runs.
        s.clock = ManualClock(frozen).clock();
        s.currentBranch = [](const QString&) { return std::optional<QString>("main"); };
        // The frames pull the state through this callback; nothing is pushed to them.
        s.handoff.state = [this](const QString& id) { return handoff.states.value(id); };
        s.handoff.finishSealing = [this](const QString& id) { handoff.calls << "finish " + id; };
        s.handoff.keepSealedVisible = [this](const QString& id, const QDateTime&) { handoff.calls << "keepVisible " + id; };
        s.handoff.closeAnyway = [this] { handoff.calls << "closeAnyway"; };
        s.handoff.keepOpen = [this] { handoff.calls << "keepOpen"; };
        s.handoff.beginSwitch = [this](const Panel& p, const QString&, const QString&) { handoff.calls << "switch " + p.id; };
        // Reports a drift from Home to Work for every panel that isn't a shell, whatever its real
        // account, so driftBanner needs no second account to be set up.
        s.drift.drift = [](const Panel& p) -> std::optional<AccountDriftInfo> {
            if (p.kind == PanelKind::shell)
                return std::nullopt;
            return AccountDriftInfo{"Home", "Work", QStringLiteral("/tmp/work-claude")};
        };
        // Calls done before it returns, which is why driftBanner can read the error text straight
        // after the click without waiting.
        s.drift.migrate = [this](const Panel&, const std::optional<QString>&, std::function<void(std::optional<QString>)> done) {
            done(migrationFailure);
        };
        // Blocks the pass's thread until the test releases the gate. One release lets one pass
        // through, so a case that starts a pass must also release it, or that thread stays
        // blocked.
        s.deriveNext = [this](const DeriveNextInput&) {
            deriveGate.acquire();
            return deriveAnswer;
        };
        s.onDispatchDerived = [this](const QString& repo, const QString& branch, const QString& task) {
            dispatched.append({repo, branch, task});
        };
        // One message addressed to whichever panel asks, with a table that names its sender. The
        // sender's id is what a click on the row should reveal, so it differs from the ids of the
        // real panels.
        s.messaging.load = [](const QString& panelId) {
            PanelMessage m;
            m.id = "m1";
            m.senderPanelId = "OTHER-PANEL";
            m.recipientPanelId = panelId;
            m.body = "can you look at the parser?";
            m.sentAt = QDateTime::currentDateTimeUtc();
            return PanelMessagingContext::Loaded{{m}, {{"OTHER-PANEL", "reviewer"}}};
        };
        s.messaging.show = [this](const QString& id) { shownPanels << id; };
        return s;
    }

    // The result has two layers, an outer one that is false on failure and an inner one that may
    // hold no panel, and both are checked before the double dereference. QVERIFY can't be used
    // here because it leaves with a plain return, which a function returning a value doesn't
    // allow, so a failure ends the whole test program through qFatal.
    Panel openAgent()
    {
        const PanelOpening opened = workspace->openAgentPanel(projectId, AgentID::claudeCode, QStringLiteral("hello"));
        if (!opened || !*opened)
            qFatal("the agent panel did not open");
        return **opened;
    }

    // Checks both layers of the result and stops the program on failure, for the same reason as
    // openAgent.
    Panel openShell()
    {
        const auto opened = workspace->openShell(projectId, true, std::nullopt);
        if (!opened || !*opened)
            qFatal("the shell panel did not open");
        return **opened;
    }

    // The arguments of the newest run of the stand-in agent.
    QStringList newestArguments(qsizetype runsBefore)
    {
        // Polls the log folder until there are more runs than runsBefore, then reads the newest.
        // An empty list means that no new run wrote anything within the patience time.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < patience) {
            // QDir::Time puts the newest file first, so first() is the latest run even though the
            // files are named after process ids.
            const QFileInfoList runs = QDir(logDir).entryInfoList({"*.args"}, QDir::Files, QDir::Time);
            // The size is checked too, because the script's redirection creates the file before
            // printf has written to it.
            if (runs.size() > runsBefore && runs.first().size() > 0) {
                // Gives the script a moment to finish writing, since a file that has started to
                // fill may not be complete yet.
                QTest::qWait(50);
                QStringList args = QString::fromUtf8(readFile(runs.first().filePath())).split(QChar(0));
                // Each argument ends in a NUL, so splitting leaves one empty piece at the end:
                // "a", NUL, "b", NUL gives "a", "b" and "". Just that one piece is dropped, so a
                // last argument that is really empty is kept.
                if (!args.isEmpty() && args.last().isEmpty())
                    args.removeLast();
                return args;
            }
            QTest::qWait(20);
        }
        return {};
    }

    // Take this count before starting a run, then hand it to newestArguments so that it waits for
    // a later one.
    qsizetype runCount() const { return QDir(logDir).entryList({"*.args"}, QDir::Files).size(); }

private slots:
    // Qt Test calls this once before the cases. The order counts: the agent script must exist
    // before the services are given its path, and the frames come last because services() copies
    // pointers to everything made before them. If a check fails here, Qt Test runs none of the
    // cases.
    void initTestCase()
    {
        git.isolateEnvironment();
        support = git.path("support");
        logDir = git.path("agent-log");
        QDir().mkpath(support);
        QDir().mkpath(logDir);
        repo = git.createRepository("project");
        const QString agentPath = git.path("fake-agent");
        writeFile(agentPath, fakeAgent);
        // The script is started as a program through its #! line, which needs the execute
        // permission that a newly written file lacks.
        QFile::setPermissions(agentPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        // A copy of its own, so the environment callback stored in the services doesn't have to
        // reach back into the test object.
        const QString log = logDir;
        // The environment for started processes. FAKE_AGENT_LOG is what ties the script to logDir:
        // without it the script could not write the file newestArguments waits for. The short PATH
        // is enough for the script's sleep.
        WorkspaceController::Services s = controllerServices(git.root(), fixedAgent(agentPath), [log] {
            return QMap<QString, QString>{{"HOME", QDir::homePath()}, {"PATH", "/usr/bin:/bin"}, {"FAKE_AGENT_LOG", log}};
        }, 0.5);
        // Does nothing, so closing or stopping panels in these cases retires no worktree.
        s.worktreeRetirer = [](const QString&, const QString&, const QString&) {};
        BrowserRuntime browser;
        // The flag is looked at on each call and not when the runtime is built, so browserStates
        // can switch between failure and success on the same panel.
        browser.makeNavigator = [this](const QString& identityId, const QList<Identity>&,
                                       const std::optional<QUrl>&) -> std::variant<std::shared_ptr<NavigatorController>, IdentityError> {
            if (navigatorFails)
                return IdentityError{IdentityError::Kind::unknownIdentity, "gone"};
            return test::scriptedNavigator(identityId, std::nullopt);
        };
        workspace = std::make_unique<WorkspaceController>(
            WorkspaceController::Paths{support + "/workspace.json", support + "/runtime.json", {}, {}}, s, browser);
        const Space space = workspace->addSpace("Work", "folder", std::nullopt, std::nullopt);
        projectId = workspace->addProject(repo, space.id)->id;
        viewState = std::make_unique<PanelViewState>();
        IntentStoreError error;
        store = IntentStore::open(git.path("intent.sqlite"), error);
        // A store that doesn't open ends the setup here, before the intent model and the frames
        // are built on it.
        QVERIFY(store);
        intents = std::make_unique<IntentModel>(store);
        frames = std::make_unique<PanelFrames>(services());
    }

    // The frames go first because they hold a pointer to the workspace and show its controllers.
    // Then every process still running is ended, such as an agent in its sixty-second sleep.
    void cleanupTestCase()
    {
        frames.reset();
        workspace->terminateAll();
    }

    // The content follows the panel: its kind, its mode and whether its
    // process runs.
    void contentFollowsPanel()
    {
        const Panel shell = openShell();
        // The first request for a panel's frame builds it; the later steps of this case keep using
        // the same one and expect it to follow changes by itself.
        PanelContainer* frame = frames->frame(shell);
        frame->resize(720, 360);
        frame->show();
        QTRY_COMPARE_WITH_TIMEOUT(frame->content(), PanelContainer::Content::terminal, patience);
        // Waits until the shell has printed something, so that the check covers a terminal that
        // really runs and the picture isn't blank.
        QTRY_VERIFY_WITH_TIMEOUT(!workspace->controller(shell.id)->screenText().trimmed().isEmpty(), patience);
        QCOMPARE(frame->header()->model().title, QStringLiteral("shell"));
        saveShot(*frame, "frame-shell");
        // Chat mode without a session: an empty area under the header.
        viewState->setMode(PanelMode::chat, shell.id);
        // Compared at once, without a retry: a change of mode must reach the frame before setMode
        // returns. Stopping and starting a process, further down, do get a retry.
        QCOMPARE(frame->content(), PanelContainer::Content::empty);
        viewState->setMode(PanelMode::terminal, shell.id);
        QCOMPARE(frame->content(), PanelContainer::Content::terminal);
        // The process stops: the dormant page; it starts again: the terminal.
        workspace->stopPanel(shell.id);
        QTRY_COMPARE(frame->content(), PanelContainer::Content::dormant);
        QCOMPARE(frame->dormantView()->primaryButton()->text(), QStringLiteral("Start shell"));
        // A shell has no session to leave behind, so it offers one button. isVisibleTo asks
        // whether the button would show along with the frame, so the answer doesn't depend on the
        // frame being on screen.
        QVERIFY(!frame->dormantView()->freshButton()->isVisibleTo(frame));
        frame->dormantView()->primaryButton()->click();
        QTRY_COMPARE(frame->content(), PanelContainer::Content::terminal);
        frame->hide();

        // A browser panel whose stored mode is chat still shows its page.
        navigatorFails = false;
        // The result is a variant of a panel or an error. std::get throws if it holds the error,
        // which makes the case fail here.
        const auto browser = workspace->openBrowser(projectId, QUrl("https://example.org"), false);
        const Panel page = *std::get<std::optional<Panel>>(browser);
        // Set before the frame is first asked for, so the frame is built with the chat mode
        // already stored and must still pick the page.
        viewState->setMode(PanelMode::chat, page.id);
        PanelContainer* browserFrame = frames->frame(page);
        QCOMPARE(browserFrame->content(), PanelContainer::Content::browser);
        QVERIFY(!browserFrame->header()->model().showsMessageBadge);
        QCOMPARE(browserFrame->header()->closeMenuTitles(), (QStringList{"Remove from view", "Close panel"}));
    }

    // The browser content's four states and its two error texts.
    void browserStates()
    {
        navigatorFails = false;
        // Opened while the navigator can still be made; the account has to go afterwards, or there
        // would be no panel to test with.
        const Panel page = *std::get<std::optional<Panel>>(workspace->openBrowser(projectId, std::nullopt, false));
        // Its account goes: the page is dropped and cannot be made again.
        navigatorFails = true;
        // The reload drops the old page and then fails to make a new one, which leaves the panel
        // listed but without a navigator.
        QVERIFY(std::holds_alternative<IdentityError>(workspace->reloadNavigatorController(page.id)));
        // Built directly and not through a frame, so that its state, notice and Retry button can
        // be checked on their own.
        BrowserContent content(frames->services());
        content.setPanel(page, projectId);
        content.resize(500, 300);
        content.show();
        QTRY_COMPARE(content.state(), BrowserContent::State::unavailable);
        QCOMPARE(content.noticeText(), BrowserContent::missingAccountText());
        QCOMPARE(content.noticeButton()->text(), QStringLiteral("Retry"));
        saveShot(content, "browser-unavailable");
        // Retry while the account is still missing: the same text again.
        content.noticeButton()->click();
        QCOMPARE(content.noticeText(), BrowserContent::missingAccountText());
        // Retry once the navigator can be made: the live page.
        navigatorFails = false;
        content.noticeButton()->click();
        // No retry here: the click must have made the page by the time it returns.
        QCOMPARE(content.state(), BrowserContent::State::live);
        // A live navigator wins over an old error text.
        content.setNavigatorError(QStringLiteral("old"));
        QCOMPARE(content.state(), BrowserContent::State::live);
        QCOMPARE(content.currentIdentityName(), QStringLiteral("Home"));
        // A panel the workspace no longer lists gets no navigator.
        Panel gone = page;
        // Only the id differs from the real panel, so the workspace's lookup is the one thing that
        // can fail. navigatorFails is false at this point, so the text can't come from a missing
        // account.
        gone.id = "NOT-A-PANEL";
        BrowserContent orphan(frames->services());
        orphan.setPanel(gone, projectId);
        orphan.openNavigator();
        QCOMPARE(orphan.noticeText(), BrowserContent::unavailableText());
        // Arming an agent that holds no drive grant changes nothing, says nothing.
        QCOMPARE(content.arm("NO-GRANT"), std::nullopt);
    }

    // The overlay over a real terminal: what it says in each state, that it
    // blurs the terminal and keeps its input, and which keys it answers.
    void handoffOverlay_data()
    {
        // Each row holds a state, the texts that must appear in it and whether the "Close now"
        // button exists. The rows use the frozen time for deadlines, to match the frames' clock.
        QTest::addColumn<HandoffFrameState>("state");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<bool>("closeNow");
        HandoffFrameState asking;
        asking.waiting = true;
        // The reason for waiting is a line of its own, shown below the two usual texts of the
        // asking state.
        asking.waitsFor = HandoffPrompt::waitText(HandoffWait::promptOnScreen);
        HandoffFrameState timedOut;
        timedOut.timedOut = true;
        HandoffFrameState sealed;
        HandoffNote note;
        note.status = "parser half done";
        note.next = "finish the tokenizer";
        note.gotchas = "tabs count as two";
        // 61.5 seconds are left on the frozen clock. The countdown rounds up to whole seconds, so
        // 62 are shown, as 1:02; rounding down would give 1:01.
        sealed.sealing = HandoffFrameState::Sealing{note, frozen.addMSecs(61500)};
        HandoffFrameState empty;
        // Sealing without a note is how an empty session is told. It has a deadline as well, but
        // neither a card nor a button to close at once.
        empty.sealing = HandoffFrameState::Sealing{std::nullopt, frozen.addSecs(4)};
        QTest::newRow("asking, waiting to type")
            << asking
            << QStringList{"Writing handoff…", "Asking this session's agent for its handoff note, then closing",
                           "Waiting for the question on screen to be answered before asking"}
            << false;
        QTest::newRow("timed out") << timedOut
                                   << QStringList{"The agent hasn't written its handoff",
                                                  "It may still be working. Close without a note, or keep the panel open."}
                                   << false;
        QTest::newRow("sealed with a note") << sealed << QStringList{"Handoff captured", "Auto-closing in 1:02"} << true;
        QTest::newRow("nothing to hand off")
            << empty << QStringList{"Nothing to hand off", "This session was empty — nothing saved, closing"} << false;
    }
    // Runs once for each row, each time with a new agent panel, so a state left from one row can't
    // show up in the next.
    void handoffOverlay()
    {
        QFETCH(HandoffFrameState, state);
        QFETCH(QStringList, texts);
        QFETCH(bool, closeNow);
        const Panel agent = openAgent();
        PanelContainer* frame = frames->frame(agent);
        frame->resize(720, 400);
        frame->show();
        QTRY_COMPARE_WITH_TIMEOUT(frame->content(), PanelContainer::Content::terminal, patience);
        // Waits for the script's own line, so the blur and the disabled input are tested over a
        // terminal that has content.
        QTRY_VERIFY_WITH_TIMEOUT(workspace->controller(agent.id)->screenText().contains("agent ready"), patience);
        // The state must be in place before handoffChanged(), because the frame reads it through
        // the state callback in answer to that call.
        handoff.states.insert(agent.id, state);
        handoff.calls.clear();
        frames->handoffChanged();
        QVERIFY(frame->isWritingHandoff());
        QCOMPARE(frame->blurRadius(), 3.0);
        QVERIFY(frame->overlay()->isVisible());
        // Two separate guards: disabling the content keeps keys from the terminal, and the mouse
        // attribute on its parent makes clicks and scrolling pass over that widget and its
        // children.
        QVERIFY(!frame->contentArea()->isEnabled());
        QVERIFY(frame->contentArea()->parentWidget()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QStringList shown = frame->overlay()->texts();
        // The countdown isn't part of texts(), so it is added here and the rows can list it with
        // the rest.
        if (!frame->overlay()->countdownText().isEmpty())
            shown << frame->overlay()->countdownText();
        // Only asks that each expected text is present. A row need not list everything the overlay
        // shows, such as the card's own texts.
        for (const QString& text : texts)
            QVERIFY2(shown.contains(text), qPrintable(shown.join(" | ")));
        QCOMPARE(frame->overlay()->closeNowButton() != nullptr, closeNow);
        saveShot(*frame, QStringLiteral("overlay-%1").arg(QTest::currentDataTag()).replace(' ', '-').replace(',', ""));

        if (closeNow) {
            // Return presses "Close now" only in the focused pane's frame.
            QTest::keyClick(frame->overlay(), Qt::Key_Return);
            // The key went straight to the overlay, so an empty list shows that the overlay itself
            // turned it down, not that the key was lost on the way.
            QCOMPARE(handoff.calls, QStringList{});
            frame->setFocusedPane(true);
            QTest::keyClick(frame->overlay(), Qt::Key_Return);
            QCOMPARE(handoff.calls, QStringList{"finish " + agent.id});
            // Out of view and back: the countdown starts again.
            handoff.calls.clear();
            // Hiding and showing the frame stands for the pane leaving view and returning. Exactly
            // one keepVisible call is expected, made on the return.
            frame->hide();
            frame->show();
            QCOMPARE(handoff.calls, QStringList{"keepVisible " + agent.id});
            const auto card = frame->overlay()->findChild<SealedHandoffCardView*>();
            QVERIFY(card);
            QVERIFY(card->texts().contains(SealedHandoffCardView::title(state.sealing->note.value())));
        }
        if (state.timedOut) {
            frame->overlay()->keepOpenButton()->click();
            frame->overlay()->closeAnywayButton()->click();
            QCOMPARE(handoff.calls, (QStringList{"keepOpen", "closeAnyway"}));
        }
        // Without an entry the panel has the default state again, and the frame must undo all of
        // it: overlay, blur and disabled content.
        handoff.states.remove(agent.id);
        frames->handoffChanged();
        QVERIFY(!frame->overlay()->isVisible());
        QCOMPARE(frame->blurRadius(), 0.0);
        QVERIFY(frame->contentArea()->isEnabled());
        frame->hide();
        workspace->stopPanel(agent.id);
    }

    // A stopped agent panel: its summary, its buttons, a failed start shown
    // under them, and a fresh start whose card reaches the agent untouched.
    void dormantAgent()
    {
        const Panel agent = openAgent();
        QTRY_VERIFY_WITH_TIMEOUT(workspace->controller(agent.id), patience);
        // Counted before the fresh start, so newestArguments can tell that a later run has begun.
        const qsizetype before = runCount();
        workspace->stopPanel(agent.id);
        // Read again from the workspace, because the panel returned by openAgent is a copy made at
        // opening and doesn't follow later changes.
        const Panel stopped = *workspace->panel(agent.id);
        QVERIFY(stopped.sessionId);

        // Text that a shell would act on: a command substitution, both kinds of quote, a semicolon
        // and a real line break, plus a backslash followed by an n. If a shell ever read it, touch
        // would leave a file named pwned, which is looked for below.
        QString card = QStringLiteral("## Next\nrun `$(touch pwned)` and \"quote\" it's 'fine' \\n ; echo done");
        DormantReads reads;
        const QDateTime last = QDateTime::currentDateTimeUtc().addSecs(-600);
        int sessionReads = 0;
        // Counts its calls, so the case can tell a summary that is kept from one read again on
        // each redraw.
        reads.session = [&sessionReads, last, stopped](const QString& id) -> Result<std::optional<SessionRecord>> {
            ++sessionReads;
            SessionRecord record;
            record.id = id;
            record.lastActivityAt = last;
            return std::optional(record);
        };
        // Two fixed lists, from which the summary takes the earliest user message and the last of
        // the latest ones. "Done with the form" must therefore not appear.
        reads.earliestUserMessages = [](const QString&, int) { return Result<QStringList>(QStringList{"Fix the login page"}); };
        reads.latestMessages = [](const QString&, int) { return Result<QStringList>(QStringList{"Done with the form", "Now the tests"}); };
        // Captures the card by reference, so changing the variable later changes what the next
        // fresh start reads.
        reads.cardMarkdown = [&card](const QString&) { return std::optional(card); };
        FrameServices s = services();
        s.dormant = reads;
        // Declared before the view, which is given its address, so that it is destroyed after the
        // view.
        DormantSummarySource source(reads);
        DormantPanelView view(s, &source);
        view.resize(600, 400);
        view.show();
        view.setPanel(stopped);
        // The summary isn't there when setPanel returns, so the case waits for it before looking
        // at the texts.
        QTRY_VERIFY(view.summary().has_value());
        QCOMPARE(view.summaryTexts(), (QStringList{"Fix the login page", "Now the tests"}));
        QCOMPARE(view.primaryButton()->text(), QStringLiteral("Resume session"));
        QVERIFY(view.freshButton()->isVisibleTo(&view));
        saveShot(view, "dormant-agent");
        // Redrawing reads nothing again.
        for (int i = 0; i < 20; ++i) {
            view.refresh();
            view.repaint();
        }
        QCOMPARE(sessionReads, 1);

        // A card too long for one argument: the start fails and says why.
        const QString saved = card;
        // 204800 characters, more than the 131072 bytes Linux accepts in a single argument.
        card = QString(200 * 1024, 'x');
        view.startFresh();
        QTRY_VERIFY(!view.errorText().isEmpty());
        // The failed start must leave no controller behind, or the panel would seem to be running.
        QVERIFY(!workspace->controller(agent.id));
        card = saved;

        // The fresh start: the card's text is one argument, nothing in it runs.
        view.startFresh();
        QTRY_VERIFY_WITH_TIMEOUT(workspace->controller(agent.id), patience);
        QVERIFY(view.errorText().isEmpty());
        // The started program writes its arguments down when it runs.
        QTRY_VERIFY_WITH_TIMEOUT(newestArguments(before).contains(DormantSummary::freshPrompt(card)), patience);
        // Looked for both in the repository and in the test's own folder, the likely places for a
        // shell to have run the command.
        QVERIFY(!QFile::exists(repo + "/pwned"));
        QVERIFY(!QFile::exists(QDir::currentPath() + "/pwned"));
        workspace->stopPanel(agent.id);
    }

    // Proposals reach only their panel's frame; a proposal during a derive
    // run waits for that sheet; a failed save keeps the sheet open.
    void proposals()
    {
        const Panel agent = openAgent();
        QTRY_VERIFY_WITH_TIMEOUT(workspace->controller(agent.id), patience);
        // The proposals are tested on a stopped panel, so nothing the agent does can get in the
        // way.
        workspace->stopPanel(agent.id);
        const Panel stopped = *workspace->panel(agent.id);
        PanelContainer* frame = frames->frame(stopped);
        FrameProposals* proposals = frame->proposals();
        QCOMPARE(proposals->deriveTarget(), std::optional(DeriveNextDestination{repo, "main"}));

        // The workspace holds one pending proposal for all panels, and each frame must compare the
        // panel id with its own before it opens a sheet.
        workspace->setPendingNextProposal(NextProposal{"SOMEONE-ELSE", projectId, "Not mine", std::nullopt, {}, {}});
        QVERIFY(!proposals->deriveSheet());
        workspace->setPendingNextProposal(std::nullopt);

        // A derive run whose answer comes later; the agent proposes meanwhile.
        deriveAnswer = DeriveNextResult{DeriveNextResult::Ready{
            {DeriveNextSuggestion{DeriveNextSuggestion::Kind::mainThread, "Write the parser tests", std::nullopt}}}};
        // Opens the sheet at once while the pass waits at the gate, which gives the case time to
        // bring in a proposal in the middle of the run.
        frame->header()->deriveButton()->click();
        QVERIFY(proposals->deriveSheet());
        QVERIFY(proposals->deriveSheet()->provenance().isDerived());
        const NextProposal mine{agent.id, projectId, "Agent's idea", QStringLiteral("details"), {}, {}};
        // Must not replace the sheet that is open. The proposal stays pending in the workspace and
        // is shown once the derived sheet has closed.
        workspace->setPendingNextProposal(mine);
        QVERIFY(proposals->deriveSheet()->provenance().isDerived());
        // Lets the pass answer. Its result comes from another thread, so the title is waited for.
        deriveGate.release();
        QTRY_COMPARE(proposals->deriveSheet()->titleText(), QStringLiteral("Write the parser tests"));
        saveShot(*proposals->deriveSheet(), "derive-sheet");

        // A store that refuses the write: the sheet stays with the reason.
        runSql(git.path("intent.sqlite"),
               "CREATE TRIGGER refuse BEFORE INSERT ON thread_next BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
        proposals->deriveSheet()->addButton()->click();
        QVERIFY(proposals->deriveSheet());
        QVERIFY2(proposals->deriveSheet()->errorText().contains("disk says no"), qPrintable(proposals->deriveSheet()->errorText()));
        runSql(git.path("intent.sqlite"), "DROP TRIGGER refuse;");
        // The same sheet is used again once the cause is gone, which shows that the failure cost
        // neither the suggestion nor the button.
        proposals->deriveSheet()->addButton()->click();
        // Blank content: the title is the Next item, with no title of its own.
        const auto nexts = store->currentNexts();
        QVERIFY(nexts);
        // The derived suggestion had a title and no content, so the title is stored as the item's
        // text and its title field stays empty. The author is the user, who pressed the button.
        QVERIFY(std::any_of(nexts->begin(), nexts->end(), [](const ThreadNextRecord& r) {
            return r.next == "Write the parser tests" && !r.title && r.author == "user";
        }));
        // The derived sheet closed: the waiting proposal shows now.
        QVERIFY(proposals->deriveSheet());
        QVERIFY(std::holds_alternative<DeriveNextProvenance::Proposed>(proposals->deriveSheet()->provenance().value));
        QCOMPARE(proposals->deriveSheet()->titleText(), QStringLiteral("Agent's idea"));
        // Running it: the panel has a target, so a new agent gets the briefing.
        proposals->deriveSheet()->runButton()->click();
        QCOMPARE(dispatched.size(), 1);
        // The briefing is made of the proposal's title and, after a blank line, its content under
        // a heading of its own.
        QCOMPARE(std::get<2>(dispatched.first()), QStringLiteral("Your task: Agent's idea\n\nWhat is known about it:\ndetails"));
        // Running the proposal must also clear it in the workspace, or the sheet would open again.
        QCOMPARE(workspace->pendingNextProposal(), std::nullopt);
        QVERIFY(!proposals->deriveSheet());

        // The retire alert: a failed retire stays with the reason.
        const auto item = store->addQueueItem(QueueItemDraft{"ship it", {}, repo, "Ship the parser", {}, {}}, QDateTime::currentDateTimeUtc());
        // The item has to be in the store, because retiring it writes to its row.
        QVERIFY(item);
        workspace->setPendingNextRemoval(NextRemoval{agent.id, projectId, item->id, "Ship the parser"});
        QVERIFY(proposals->retireAlert());
        // Retiring changes the row and doesn't delete it, so an UPDATE trigger is what makes it
        // fail.
        runSql(git.path("intent.sqlite"),
               "CREATE TRIGGER refuse BEFORE UPDATE ON queue_items BEGIN SELECT RAISE(ABORT, 'locked out'); END;");
        proposals->retireAlert()->retireButton()->click();
        QVERIFY(proposals->retireAlert());
        QVERIFY(proposals->retireAlert()->errorText().contains("locked out"));
        runSql(git.path("intent.sqlite"), "DROP TRIGGER refuse;");
        proposals->retireAlert()->retireButton()->click();
        // The request is cleared only after the write has succeeded; the failed attempt above left
        // it pending and the alert open.
        QCOMPARE(workspace->pendingNextRemoval(), std::nullopt);
        QVERIFY(!proposals->retireAlert());
    }

    // The drift banner's texts and a failed move's alert text.
    void driftBanner()
    {
        const Panel agent = openAgent();
        PanelContainer* frame = frames->frame(agent);
        frame->resize(720, 360);
        frame->show();
        QVERIFY(frame->driftBanner()->isVisible());
        QCOMPARE(frame->driftText(), QStringLiteral("This session is running as Home, but this Space now uses Work."));
        QCOMPARE(frame->driftResumeButton()->text(), QStringLiteral("Resume as Work"));
        QCOMPARE(frame->driftSecondaryButton()->text(), QStringLiteral("Hand off instead"));
        saveShot(*frame, "frame-drift");
        migrationFailure = QStringLiteral("no transcript has been written for this session yet");
        frame->driftResumeButton()->click();
        // The reason is placed in the middle of the sentence, so it is given without a capital or
        // a full stop.
        QCOMPARE(*frame->migrationError(),
                 QStringLiteral("Couldn't move this conversation to Work: no transcript has been written for this session "
                                "yet. The session is still here and still resumable as Home."));
        frame->driftSecondaryButton()->click();
        // Looks for the entry instead of comparing the whole list, since this case doesn't clear
        // calls that earlier cases may have recorded.
        QVERIFY(handoff.calls.contains("switch " + agent.id));
        // Dismissed: gone while the drift stays.
        viewState->dismissDrift(agent.id);
        QVERIFY(!frame->driftBanner()->isVisible());
        frame->hide();
        workspace->stopPanel(agent.id);
    }

    // The pane grid builds a frame around each panel it shows and keeps it
    // when the layout changes; a sealed card that comes back into view
    // starts its countdown again.
    void framesInPanes()
    {
        const Panel a = openShell();
        const Panel b = openShell();
        PaneServices paneServices;
        // This connects the grid to the shared frames: the grid asks for a panel's widget and gets
        // the frame that PanelFrames keeps.
        paneServices.panelWidget = FrameWiring::paneWidget(frames.get());
        PaneGridView view(viewState.get(), paneServices, PageFactory{});
        view.resize(1000, 500);
        view.setProject(*workspace->project(projectId));
        view.show();
        // Shows the first panel alone and then splits beside it, so both are on screen at once.
        viewState->solo(a.id, projectId);
        QVERIFY(viewState->openInSplit(b.id, projectId, a.id));
        // Asks for an existing frame because frame() would build a missing one, and the point is
        // that the grid has already done so.
        QTRY_VERIFY(frames->existingFrame(a.id) && frames->existingFrame(a.id)->isVisible());
        PanelContainer* frameB = frames->existingFrame(b.id);
        QVERIFY(frameB && frameB->isVisible());
        // The grid must show the very frame PanelFrames holds and not a second one for the same
        // panel.
        QCOMPARE(view.panelWidget(b.id), frameB);
        QTRY_COMPARE_WITH_TIMEOUT(frameB->content(), PanelContainer::Content::terminal, patience);
        saveShot(view, "frames-in-panes");

        HandoffFrameState sealed;
        sealed.sealing = HandoffFrameState::Sealing{HandoffNote{std::nullopt, "next", {}, {}, {}, {}},
                                                    QDateTime::currentDateTimeUtc().addSecs(60)};
        handoff.states.insert(b.id, sealed);
        frames->handoffChanged();
        // Cleared after the state was announced, so the list holds just the calls made by leaving
        // and coming back into view.
        handoff.calls.clear();
        // Taking the second panel out of the layout hides its frame but must not destroy it: the
        // pointer is used again below and compared with what the grid shows after the split
        // returns.
        viewState->solo(a.id, projectId);
        QTRY_VERIFY(!frameB->isVisible());
        QVERIFY(viewState->openInSplit(b.id, projectId, a.id));
        QTRY_VERIFY(frameB->isVisible());
        QCOMPARE(view.panelWidget(b.id), frameB);
        QCOMPARE(handoff.calls, QStringList{"keepVisible " + b.id});
        handoff.states.remove(b.id);
        frames->handoffChanged();
        view.hide();
    }

    // The message badge: hidden without traffic; its popup lists the
    // messages and a click on one reveals the other panel.
    void messageBadge()
    {
        const Panel agent = openAgent();
        PanelContainer* frame = frames->frame(agent);
        frame->resize(720, 360);
        frame->show();
        PanelMessageBadge* badge = frame->header()->messageBadge();
        // No counts have been sent for this panel yet, and a badge without traffic stays hidden.
        QVERIFY(!badge->isVisible());
        // The first argument maps panel ids to message counts; the second names the panels
        // concerned.
        frames->messagingChanged({{agent.id, 3}}, {agent.id});
        QVERIFY(badge->isVisible());
        QCOMPARE(badge->text(), QStringLiteral("⇄ 3"));
        badge->click();
        QVERIFY(badge->popup() && badge->popup()->isVisible());
        QVERIFY(badge->popup()->windowFlags() & Qt::Popup);
        saveShot(*badge->popup(), "message-popup");
        // Stands for a click on the first row. It must pass on the sender's id, not that of the
        // panel the badge belongs to, and close the popup.
        QVERIFY(badge->activateRow(0));
        QCOMPARE(shownPanels, QStringList{"OTHER-PANEL"});
        QVERIFY(!badge->popup()->isVisible());
        // The panel is named although it has no count any more; the missing count is what hides
        // the badge again.
        frames->messagingChanged({}, {agent.id});
        QVERIFY(!badge->isVisible());
        frame->hide();
        workspace->stopPanel(agent.id);
    }

    // The header band and the body follow the window's glass setting as it
    // changes: opaque, the terminal's colour under a divider; under glass the
    // chrome's white gradient from the band's top row to its bottom row over
    // the body's white veil, and no divider. The shell is shown in chat mode
    // without a session, so its body is empty: the frame's own background.
    void glassBand()
    {
        const Panel shell = openShell();
        viewState->setMode(PanelMode::chat, shell.id);
        QWidget window;
        window.resize(720, 300);
        QPalette backdrop = window.palette();
        // A known colour behind the frame, so the result of laying white veils over it can be
        // worked out and compared.
        const QColor ground(20, 40, 90);
        backdrop.setColor(QPalette::Window, ground);
        window.setPalette(backdrop);
        window.setAutoFillBackground(true);
        PanelContainer* frame = frames->frame(shell);
        // The glass setting belongs to a window, so the frame is placed in one the case controls.
        // It must be taken out again before the window is destroyed, because a widget deletes its
        // children and the frame belongs to PanelFrames.
        frame->setParent(&window);
        frame->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(frame->content(), PanelContainer::Content::empty);
        const QRect band = frame->header()->geometry();
        // Three pixels in from the bottom right, well inside the body and away from the frame's
        // edge.
        const QPoint corner(frame->width() - 3, frame->height() - 3);
        // The row numbers used below rest on this height: 0 is the first row of the band and 35
        // the last.
        QCOMPARE(band.height(), 36);
        // A column of the band no control covers (in its left padding).
        const int x = band.left() + 4;
        // A control at either end of the column would put its own colour into the sample, so both
        // rows must be free.
        QVERIFY(!frame->header()->childAt(x - band.x(), 0) && !frame->header()->childAt(x - band.x(), 35));

        const QColor terminal = TerminalTheme::palette(std::nullopt).background;
        // White at alpha over a colour, per channel.
        const auto over = [](const QColor& below, double alpha) {
            // For example, a channel of 20 under white at 0.1 gives 20 + 235 × 0.1 = 43.5, rounded
            // to 44.
            const auto mix = [alpha](int c) { return int(std::lround(c + (255 - c) * alpha)); };
            return QColor(mix(below.red()), mix(below.green()), mix(below.blue()));
        };
        // Allows a difference of two per channel, since the painter may round each layer a little
        // differently from this sum.
        const auto near = [](const QColor& got, const QColor& want) {
            return std::abs(got.red() - want.red()) <= 2 && std::abs(got.green() - want.green()) <= 2
                   && std::abs(got.blue() - want.blue()) <= 2;
        };
        // Ends on opaque again to show that the glass is fully undone: divider, band and body all
        // have to return.
        const QList<std::pair<const char*, std::optional<GlassGraduation>>> steps{
            {"opaque", std::nullopt},
            {"tuned", GlassGraduation::tuned},
            {"crazy", GlassGraduation::crazy},
            {"opaque-again", std::nullopt}};
        for (const auto& [name, level] : steps) {
            // Without a level the glass is off, and tuned just fills the argument that has to be
            // given.
            const GlassTreatment treatment =
                GlassDerivation::treatment(level.has_value(), level.value_or(GlassGraduation::tuned));
            const std::optional<PanelGlassChrome> chrome =
                GlassDerivation::chrome(treatment, level.value_or(GlassGraduation::tuned));
            // Set on the window alone. The frame isn't told directly, so the checks below also
            // prove that it follows its window.
            GlassEnvironment::set(&window, treatment, chrome);
            QCOMPARE(frame->headerDivider()->isVisible(), !chrome);
            const QImage image = window.grab().toImage();
            saveShot(window, QStringLiteral("frame-glass-") + name);
            // When opaque, band and body share the terminal's background, so all three samples
            // expect the same colour.
            QColor top = terminal, bottom = terminal, body = terminal;
            if (chrome) {
                // The gradient at the centres of the first and last rows.
                const double first = 0.5 / band.height(), last = 1 - first;
                // The order of the layers matters: the body's veil lies over the window's colour,
                // and the band's gradient lies over that veil. With a height of 36, the centre of
                // the first row is at 0.5 / 36, about 0.014 of the way down, and the last at about
                // 0.986, so neither row has quite the end colour.
                const QColor veiled = over(ground, chrome->cardTint);
                top = over(veiled, chrome->bandTop + (chrome->bandBottom - chrome->bandTop) * first);
                bottom = over(veiled, chrome->bandTop + (chrome->bandBottom - chrome->bandTop) * last);
                body = veiled;
            }
            const QColor gotBody = image.pixelColor(corner);
            QVERIFY2(near(gotBody, body), qPrintable(QStringLiteral("%1 body %2, want %3").arg(name, gotBody.name(), body.name())));
            const QColor gotTop = image.pixelColor(x, band.top());
            const QColor gotBottom = image.pixelColor(x, band.bottom());
            QVERIFY2(near(gotTop, top), qPrintable(QStringLiteral("%1 top %2, want %3").arg(name, gotTop.name(), top.name())));
            QVERIFY2(near(gotBottom, bottom),
                     qPrintable(QStringLiteral("%1 bottom %2, want %3").arg(name, gotBottom.name(), bottom.name())));
        }
        frame->hide();
        // Gives the frame back before the window goes out of scope, so that the window's
        // destructor doesn't delete it while PanelFrames still refers to it.
        frame->setParent(nullptr);
        viewState->setMode(PanelMode::terminal, shell.id);
        workspace->stopPanel(shell.id);
    }
};

// Makes the main function, which creates the QApplication the widgets need and runs the slots. The
// .moc file is included after it because the Q_OBJECT class is declared in this source file and
// not in a header.
QTEST_MAIN(PanelFrame)
#include "tst_PanelFrame.moc"
