// Taking the user to a session or an inbox row, capturing a note from a
// terminal selection, the sky view's panels, opening a terminal's link and
// offering recent folders as projects, through the application's wiring, over
// a real environment with offscreen windows, real git, terminals and SQLite.
// Agents are small scripts: what is tested is where Orlo starts them and what
// it does with their answers.

#include "WindowFixture.h"

#include "Orlo/App/EnvironmentWiring.h"
#include "Orlo/UI/Notes/NoteCaptureButton.h"
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Attention/NotificationDelivering.h"
#include "OrloCore/Attention/SessionAttention.h"
#include "OrloCore/Indexing/TranscriptLocation.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "OrloShell/Git/WorktreeManager.h"
#include "OrloShell/Terminal/OrloTerminalView.h"
#include "OrloShell/Terminal/TerminalPanelController.h"

#include <QDir>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

constexpr int patience = 30000;

// A sky view for the windows to open (its view is a blank stand-in).
WindowServices withSkyView()
{
    WindowServices services;
    services.makeSkyOverlay = [](WindowSceneModel*) { return new QWidget; };
    return services;
}

// A window over a real environment, wired as the application wires it, with
// two spaces: "Home" (the home account, active) and "Work" (an account of its
// own), one project each, and an account that no space uses.
struct RevealFixture : WindowFixture {
    Space homeSpace;
    Space workSpace;
    Project homeProject;
    Project workProject;
    Identity account;
    Identity unused;
    WindowSceneModel* window = nullptr;

    explicit RevealFixture(const std::function<void(AppEnvironment::Services&)>& adjust = {})
        : WindowFixture(withSkyView(), false, adjust)
    {
        EnvironmentWiring::connect(*env, *windows);
        homeSpace = space(QStringLiteral("Home"));
        homeProject = project(homeSpace.id, QStringLiteral("home-project"));
        account = controller()->addIdentity(QStringLiteral("Work")).valueOr({});
        unused = controller()->addIdentity(QStringLiteral("Old")).valueOr({});
        workSpace = controller()->addSpace(QStringLiteral("Work"), QStringLiteral("folder"), account.id, std::nullopt);
        workProject = project(workSpace.id, QStringLiteral("work-project"));
        controller()->setActiveSpaceId(homeSpace.id);
        window = windows->openForProject(homeProject.id)->model();
    }

    // A one-line Claude Code transcript of the session, in the account's
    // folder for the working directory; none: the home account.
    void record(const QString& sessionId, const std::optional<QString>& configDir, const QString& cwd)
    {
        const QString folder = *TranscriptLocation::projectPath(AgentRegistry::claudeCode(), configDir, cwd, home);
        writeFile(folder + QLatin1Char('/') + sessionId + QStringLiteral(".jsonl"),
                  QStringLiteral(R"({"type":"user","sessionId":"%1","cwd":"%2","timestamp":"%3",)"
                                 R"("message":{"role":"user","content":"hello"}})")
                          .arg(sessionId, cwd, QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                          .toUtf8()
                      + '\n');
    }
    // An agent panel resuming the session (a script stands in for the agent).
    Panel resumed(const QString& projectId, const QString& sessionId)
    {
        return *controller()->resumePanel(projectId, sessionId, AgentID::claudeCode).value();
    }

    void backfill()
    {
        bool done = false;
        env->backfill([&] { done = true; });
        QTRY_VERIFY_WITH_TIMEOUT(done, patience);
    }

    QList<Panel> panels(const QString& projectId) const { return controller()->project(projectId)->panels; }
};


// An organising agent: each run takes the next number; the first answers a
// proposal after two seconds, the second fails with a reason on standard
// error, later ones answer a proposal at once. Each run keeps its prompt.
QString organizerScript(const GitFixture& git)
{
    const QString runs = git.path(QStringLiteral("runs"));
    QDir().mkpath(runs);
    const QString script = git.path(QStringLiteral("organizer.sh"));
    writeFile(script, QStringLiteral("#!/bin/sh\n"
                                     "i=1; while ! mkdir \"%1/$i\" 2>/dev/null; do i=$((i+1)); done\n"
                                     "cat > \"%1/$i/prompt\"\n"
                                     "answer='{\"title\":\"Agent greeting\",\"tags\":[\"terminal\"],\"markdown\":\"It says ready.\"}'\n"
                                     "case $i in\n"
                                     "1) sleep 2; printf '%s' \"$answer\"; touch \"%1/1/done\" ;;\n"
                                     "2) printf '\\n  \\nCredit balance is too low\\n' >&2; exit 1 ;;\n"
                                     "*) printf '```json\\n%s\\n```\\n' \"$answer\" ;;\n"
                                     "esac\n")
                          .arg(runs)
                          .toUtf8());
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return script;
}

} // namespace

class SessionRevealTest : public QObject {
    Q_OBJECT

private slots:
    // A session a panel runs is shown there, in the window showing its
    // project, else in the last used window, switching space; no second
    // panel is made.
    void revealsTheBoundPanel()
    {
        // An opened desktop notification names the session.
        AlertOpened openNotification;
        RevealFixture f([&](AppEnvironment::Services& services) {
            services.makeNotifier = [&](AlertOpened onJump) {
                openNotification = std::move(onJump);
                return std::make_unique<RecordingNotifier>();
            };
        });
        const Panel bound = f.resumed(f.workProject.id, QStringLiteral("00000001-0000-4000-8000-000000000001"));
        f.controller()->setActiveSpaceId(f.homeSpace.id);
        f.window->setSelectedProjectId(f.homeProject.id);
        const Panel other = f.shell(f.workProject.id);
        QCOMPARE(f.controller()->project(f.workProject.id)->activePanelId, std::optional(other.id));

        openNotification(InboxAlert{});
        QCOMPARE(f.window->selectedProjectId(), std::optional(f.homeProject.id));
        QVERIFY(!f.window->inspectingSessionId());
        InboxAlert aboutSession;
        aboutSession.sessionId = QStringLiteral("00000001-0000-4000-8000-000000000001");
        openNotification(aboutSession);
        QCOMPARE(f.controller()->activeSpaceId(), std::optional(f.workSpace.id));
        QCOMPARE(f.window->selectedProjectId(), std::optional(f.workProject.id));
        QCOMPARE(f.controller()->project(f.workProject.id)->activePanelId, std::optional(bound.id));
        QCOMPARE(f.panels(f.workProject.id).size(), 2);
        QVERIFY(!f.window->inspectingSessionId());

        // An alert about a panel whose agent has named no session yet (a
        // menu at start) shows that panel.
        f.controller()->setActiveSpaceId(f.homeSpace.id);
        f.window->setSelectedProjectId(f.homeProject.id);
        InboxAlert aboutPanel;
        aboutPanel.panelId = other.id;
        aboutPanel.projectId = f.workProject.id;
        openNotification(aboutPanel);
        QCOMPARE(f.window->selectedProjectId(), std::optional(f.workProject.id));
        QCOMPARE(f.controller()->project(f.workProject.id)->activePanelId, std::optional(other.id));
        QCOMPARE(f.panels(f.workProject.id).size(), 2);

        // A second window showing the project takes it; the first stays.
        f.window->setSelectedProjectId(f.homeProject.id);
        f.controller()->setActiveSpaceId(f.homeSpace.id);
        WindowSceneModel* second = f.windows->open(WindowLaunchSpec::make(f.homeProject.id))->model();
        second->setSelectedProjectId(f.workProject.id);
        f.windows->registry()->noteActivated(f.window->id());
        f.env->inboxRouter.onSelectSession(QStringLiteral("00000001-0000-4000-8000-000000000001"));
        QCOMPARE(f.window->selectedProjectId(), std::optional(f.homeProject.id));
        QCOMPARE(second->selectedProjectId(), std::optional(f.workProject.id));
        QCOMPARE(f.controller()->activeSpaceId(), std::optional(f.workSpace.id));
    }

    // A session no panel runs resumes in a new panel of the first project of
    // the space whose account holds its transcript; one whose account no
    // space uses shows its transcript.
    void resumesInTheRoutedSpace_data()
    {
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<QString>("account"); // home, work, unused, none (not recorded)
        QTest::addColumn<QString>("space");   // empty: the transcript is shown

        QTest::newRow("home account") << "00000003-0000-4000-8000-000000000003" << "home" << "Home";
        QTest::newRow("a space's account, another space active") << "00000004-0000-4000-8000-000000000004" << "work" << "Work";
        QTest::newRow("unknown to the index: home account") << "00000005-0000-4000-8000-000000000005" << "none" << "Home";
        QTest::newRow("account without a space") << "00000006-0000-4000-8000-000000000006" << "unused" << "";
    }

    void resumesInTheRoutedSpace()
    {
        QFETCH(QString, sessionId);
        QFETCH(QString, account);
        QFETCH(QString, space);
        RevealFixture f;
        const QString cwd = f.homeProject.path;
        if (account == QStringLiteral("home"))
            f.record(sessionId, std::nullopt, cwd);
        else if (account == QStringLiteral("work"))
            f.record(sessionId, f.account.configDir, cwd);
        else if (account == QStringLiteral("unused"))
            f.record(sessionId, f.unused.configDir, cwd);
        f.backfill();

        f.env->inboxRouter.onSelectSession(sessionId);
        if (space.isEmpty()) {
            QCOMPARE(f.window->inspectingSessionId(), std::optional(sessionId));
            QVERIFY(f.panels(f.homeProject.id).isEmpty());
            QVERIFY(f.panels(f.workProject.id).isEmpty());
            QCOMPARE(f.controller()->activeSpaceId(), std::optional(f.homeSpace.id));
            return;
        }
        const QString spaceId = space == QStringLiteral("Home") ? f.homeSpace.id : f.workSpace.id;
        const Project& project = spaceId == f.homeSpace.id ? f.homeProject : f.workProject;
        QCOMPARE(f.controller()->activeSpaceId(), std::optional(spaceId));
        QCOMPARE(f.window->selectedProjectId(), std::optional(project.id));
        QVERIFY(!f.window->inspectingSessionId());
        const QList<Panel> panels = f.panels(project.id);
        QCOMPARE(panels.size(), 1);
        QCOMPARE(panels.first().sessionId, std::optional(sessionId));
        QCOMPARE(panels.first().agentId, AgentID::claudeCode);
        QCOMPARE(panels.first().configDir, spaceId == f.workSpace.id ? f.account.configDir : std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(f.controller()->isRunning(panels.first().id), patience);
    }

    // Review rows open the review page of their branch; blocked and errored
    // rows reveal their session; rows missing what they point at do nothing.
    void inboxRows_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("withBranch");
        QTest::addColumn<bool>("withSession");
        QTest::addColumn<QString>("expected"); // review, panel, nothing

        QTest::newRow("awaiting review") << int(InboxRow::Kind::awaitingReview) << true << false << "review";
        QTest::newRow("checks failed") << int(InboxRow::Kind::checksFailed) << true << true << "review";
        QTest::newRow("review without a branch") << int(InboxRow::Kind::awaitingReview) << false << true << "nothing";
        QTest::newRow("blocked session") << int(InboxRow::Kind::blocked) << true << true << "panel";
        QTest::newRow("errored session") << int(InboxRow::Kind::errored) << false << true << "panel";
        QTest::newRow("blocked without a session") << int(InboxRow::Kind::blocked) << true << false << "nothing";
    }

    void inboxRows()
    {
        QFETCH(int, kind);
        QFETCH(bool, withBranch);
        QFETCH(bool, withSession);
        QFETCH(QString, expected);
        RevealFixture f;
        const Panel bound = f.resumed(f.workProject.id, QStringLiteral("00000002-0000-4000-8000-000000000002"));
        const Panel other = f.shell(f.workProject.id);
        f.controller()->setActiveSpaceId(f.homeSpace.id);
        f.window->setSelectedProjectId(f.homeProject.id);
        f.window->setHomeSelected(true);
        QVERIFY(GitFixture::git(f.workProject.path, {QStringLiteral("branch"), QStringLiteral("feature")}));

        InboxRow row;
        row.kind = InboxRow::Kind(kind);
        row.projectId = f.workProject.id;
        row.repoPath = f.workProject.path;
        if (withBranch)
            row.branch = QStringLiteral("feature");
        if (withSession)
            row.sessionId = QStringLiteral("00000002-0000-4000-8000-000000000002");
        f.env->inboxRouter.onSelect(row);

        PanelViewState* state = f.env->viewState();
        if (expected == QStringLiteral("review")) {
            QTRY_VERIFY_WITH_TIMEOUT(state->review(f.workProject.id).has_value(), patience);
            QCOMPARE(state->review(f.workProject.id)->branch, QStringLiteral("feature"));
            QCOMPARE(state->review(f.workProject.id)->repoPath, f.workProject.path);
            QCOMPARE(f.window->selectedProjectId(), std::optional(f.workProject.id));
            QVERIFY(!f.window->homeSelected());
            return;
        }
        QTest::qWait(200); // a review would be opened after a background look-up
        QVERIFY(!state->review(f.workProject.id));
        if (expected == QStringLiteral("panel")) {
            QCOMPARE(f.window->selectedProjectId(), std::optional(f.workProject.id));
            QCOMPARE(f.controller()->project(f.workProject.id)->activePanelId, std::optional(bound.id));
        } else {
            QCOMPARE(f.window->selectedProjectId(), std::optional(f.homeProject.id));
            QCOMPARE(f.controller()->project(f.workProject.id)->activePanelId, std::optional(other.id));
        }
    }

    // One capture at a time; the selected text reaches the organising agent,
    // whose proposal, or whose failure with its reason, opens the note editor
    // of the window showing the project; a cancelled run's late answer opens
    // nothing; a blank selection starts nothing.
    void noteCapture()
    {
        GitFixture scripts;
        const QString script = organizerScript(scripts);
        RevealFixture f([&](AppEnvironment::Services& services) {
            UtilityAgentService agents = UtilityAgentService::standard();
            agents.locate = [script](const AgentDescriptor&) { return std::optional(script); };
            services.utilityAgents = agents;
        });
        const QString projectId = f.homeProject.id;
        const Panel first = *f.controller()->openAgentPanel(projectId, AgentID::claudeCode).value();
        const Panel second = *f.controller()->openAgentPanel(projectId, AgentID::claudeCode).value();
        const auto terminal = [&](const Panel& panel) { return f.controller()->controller(panel.id)->terminalView(); };
        for (const Panel& panel : {first, second})
            QTRY_VERIFY_WITH_TIMEOUT(terminal(panel)->emulator().screenText().contains(QStringLiteral("agent ready")),
                                     patience);
        const NoteCaptureFlow& flow = f.env->noteCapture();
        QSignalSpy published(f.env.get(), &AppEnvironment::noteCaptureChanged);
        // The panels' header buttons follow the selections and the capture.
        NoteCaptureButton firstButton(f.env.get(), first.id, projectId);
        NoteCaptureButton secondButton(f.env.get(), second.id, projectId);
        QCOMPARE(firstButton.state(), NoteCaptureFlow::ButtonState::hidden);

        terminal(first)->emulator().setSelection({10, 0}, {12, 20});
        f.env->beginNoteCapture(first.id, projectId);
        QVERIFY(!flow.isOrganizing());

        terminal(first)->emulator().selectAll();
        terminal(second)->emulator().selectAll();
        emit f.controller()->terminalSelectionChanged(first.id, true);
        emit f.controller()->terminalSelectionChanged(second.id, true);
        QCOMPARE(firstButton.state(), NoteCaptureFlow::ButtonState::ready);
        QCOMPARE(firstButton.label(), QStringLiteral("Add as note"));
        emit f.controller()->terminalContextActionChosen(first.id, projectId,
                                                         TerminalContextAction::recordSelectionAsNote);
        QVERIFY(flow.isOrganizing());
        QCOMPARE(published.count(), 1);
        QCOMPARE(flow.button(first.id, true), NoteCaptureFlow::ButtonState::organizing);
        f.windows->services().beginNoteCapture(second.id, projectId);
        QCOMPARE(flow.button(second.id, true), NoteCaptureFlow::ButtonState::busyElsewhere);
        QCOMPARE(published.count(), 1);
        QCOMPARE(firstButton.label(), QStringLiteral("Organizing…"));
        QVERIFY(firstButton.isEnabled());
        QCOMPARE(secondButton.state(), NoteCaptureFlow::ButtonState::busyElsewhere);
        QVERIFY(!secondButton.isEnabled());

        // Cancelled after its agent started; the next run fails with a reason.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(scripts.path(QStringLiteral("runs/1/prompt"))), patience);
        firstButton.click(); // cancels
        QVERIFY(!flow.isOrganizing());
        QCOMPARE(secondButton.state(), NoteCaptureFlow::ButtonState::ready);
        firstButton.click(); // begins again
        QVERIFY(flow.isOrganizing());
        QTRY_VERIFY_WITH_TIMEOUT(f.window->projectNoteEditor().has_value(), patience);
        QVERIFY(!flow.isOrganizing());
        const ProjectNoteEditorRequest failed = *f.window->projectNoteEditor();
        QCOMPARE(failed.project.id, projectId);
        QCOMPARE(failed.organizerMessage, std::optional(QStringLiteral("Credit balance is too low")));
        QCOMPARE(failed.draft.title, QString());
        QCOMPARE(failed.draft.body, QStringLiteral("agent ready"));
        QCOMPARE(failed.source, std::optional(QStringLiteral("agent ready")));
        const QString prompt = QString::fromUtf8(readFile(scripts.path(QStringLiteral("runs/2/prompt"))));
        QVERIFY2(prompt.endsWith(QStringLiteral("\nCurrent tags: \n\nDRAFT:\nagent ready")), qPrintable(prompt));

        // The cancelled run's proposal arrives and is dropped.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(scripts.path(QStringLiteral("runs/1/done"))), patience);
        QTest::qWait(500);
        QCOMPARE(f.window->projectNoteEditor(), std::optional(failed));

        // A fenced proposal fills the editor; with no window showing the
        // project any more, the last used window takes it.
        f.window->setProjectNoteEditor(std::nullopt);
        f.window->setSelectedProjectId(f.workProject.id);
        f.env->beginNoteCapture(second.id, projectId);
        QTRY_VERIFY_WITH_TIMEOUT(f.window->projectNoteEditor().has_value(), patience);
        const ProjectNoteEditorRequest ready = *f.window->projectNoteEditor();
        QCOMPARE(ready.draft, (ProjectNoteDraft{QStringLiteral("Agent greeting"), {QStringLiteral("terminal")},
                                                QStringLiteral("It says ready."), second.sessionId}));
        QCOMPARE(ready.source, std::optional(QStringLiteral("agent ready")));
        QCOMPARE(ready.organizerMessage, std::nullopt);
        QVERIFY(ready.id != failed.id);
    }

    // The sky view lists the running agent panels of every space, labelled,
    // with the flagged ones and the accounts of spaces other than the home
    // one; it cycles through them in workspace order and commits to one in
    // another space.
    void skyView()
    {
        RevealFixture f;
        const Panel fixer = *f.controller()->openAgentPanel(f.homeProject.id, AgentID::claudeCode).value();
        f.controller()->renamePanel(fixer.id, QStringLiteral("Fixer"));
        const Panel stopped = *f.controller()->openAgentPanel(f.homeProject.id, AgentID::claudeCode).value();
        const Panel shell = f.shell(f.homeProject.id);
        const QString session = QStringLiteral("00000007-0000-4000-8000-000000000007");
        const Panel waiting = f.resumed(f.workProject.id, session);
        for (const Panel& panel : {fixer, stopped, shell, waiting})
            QTRY_VERIFY_WITH_TIMEOUT(f.controller()->isRunning(panel.id), patience);
        f.controller()->stopPanel(stopped.id);
        QTRY_VERIFY_WITH_TIMEOUT(!f.controller()->isRunning(stopped.id), patience);
        f.env->attention()->flag(AttentionKind::awaitingApproval, session, QDateTime::currentDateTimeUtc());

        const SkyField::Facts facts = f.env->skyFacts();
        const auto labels = [&](const QString& projectId) {
            QStringList labels;
            for (const LiveRow& row : facts.live.value(projectId))
                labels << row.label;
            return labels;
        };
        QCOMPARE(labels(f.homeProject.id), QStringList{QStringLiteral("Fixer")});
        QCOMPARE(labels(f.workProject.id), QStringList{QStringLiteral("Claude session")});
        // An untitled panel is named after its own agent.
        Panel untitled = waiting;
        untitled.agentId = AgentID::codex;
        QCOMPARE(f.env->liveLabel(untitled), QStringLiteral("Codex session"));
        QCOMPARE(facts.attentionPanelIds, QSet<QString>{waiting.id});
        QCOMPARE(facts.agentSymbols.value(waiting.id), AgentRegistry::claudeCode().symbolName);
        QCOMPARE(facts.identityLabels, (QMap<QString, QString>{{f.workSpace.id, QStringLiteral("Work")}}));
        QCOMPARE(facts.activeSpaceId, std::optional(f.homeSpace.id));

        f.window->openSkyView();
        QCOMPARE(f.window->skySelectedPanelId(), std::optional(fixer.id));
        f.window->skyCycle(true);
        QCOMPARE(f.window->skySelectedPanelId(), std::optional(waiting.id));
        f.window->skyCommit();
        QCOMPARE(f.controller()->activeSpaceId(), std::optional(f.workSpace.id));
        QCOMPARE(f.window->selectedProjectId(), std::optional(f.workProject.id));
        QCOMPARE(f.controller()->project(f.workProject.id)->activePanelId, std::optional(waiting.id));

        // A highlighted panel that stopped meanwhile only closes the view.
        f.window->openSkyView();
        f.window->setSkySelectedPanelId(stopped.id);
        f.window->skyCommit();
        QVERIFY(!f.window->skyViewShowing());
        QCOMPARE(f.window->selectedProjectId(), std::optional(f.workProject.id));
        QCOMPARE(f.controller()->activeSpaceId(), std::optional(f.workSpace.id));
    }

    // A Markdown file named relative to where the panel works opens beside
    // it in the document reader, in the window showing the project.
    void linksOpenDocuments()
    {
        RevealFixture f;
        const QString plan = f.homeProject.path + QStringLiteral("/docs/plan.md");
        writeFile(plan, "# Plan\n");
        const Panel shell = f.shell(f.homeProject.id);
        f.window->setHomeSelected(true);
        emit f.controller()->linkOpened(shell.id, f.homeProject.id, QStringLiteral("docs/plan.md:12"));
        QCOMPARE(f.env->viewState()->documents.value(f.homeProject.id), QUrl::fromLocalFile(plan));
        QVERIFY(!f.window->homeSelected());
    }

    // Folders the agents worked in lately that are no projects yet are
    // offered; one that is gone, or already a project, is not; adding one
    // takes it off the list.
    void suggestions()
    {
        RevealFixture f;
        const QString elsewhere = f.git.path(QStringLiteral("elsewhere"));
        QDir().mkpath(elsewhere);
        f.record(QStringLiteral("s-elsewhere"), std::nullopt, elsewhere);
        f.record(QStringLiteral("s-project"), std::nullopt, f.homeProject.path);
        f.record(QStringLiteral("s-gone"), std::nullopt, f.git.path(QStringLiteral("gone")));
        f.backfill();
        QTRY_COMPARE_WITH_TIMEOUT(f.env->suggestions().size(), 1, patience);
        QCOMPARE(f.env->suggestions().first().path, elsewhere);
        QCOMPARE(f.env->suggestions().first().name, QStringLiteral("elsewhere"));

        f.window->addSuggested(elsewhere);
        QTRY_VERIFY_WITH_TIMEOUT(f.env->suggestions().isEmpty(), patience);
    }
};

QTEST_MAIN(SessionRevealTest)
#include "tst_SessionReveal.moc"
