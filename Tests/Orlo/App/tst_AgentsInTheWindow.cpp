// The agents views in a real window over the real environment, with the
// real Claude Code against the model stand-in: "Create an agent…" in the
// sidebar's tray opens the settings' agents pane; the saved role shows in the
// tray; picking it starts a Claude Code panel that runs with its
// instructions; once the panel has stopped, Derive Next in its header
// proposes steps and "Add as Next" files one.

#include "Orlo/App/SidebarWiring.h"
#include "Orlo/UI/Agents/AgentsSettingsView.h"
#include "Orlo/UI/Agents/DeriveNextSheet.h"
#include "Orlo/UI/Agents/ForkSheet.h"
#include "Orlo/UI/Frame/FrameProposals.h"
#include "Orlo/App/FrameWiring.h"
#include "Orlo/UI/Frame/PanelContainer.h"
#include "Orlo/UI/Frame/PanelFrames.h"
#include "Orlo/UI/Frame/PanelHeader.h"
#include "Orlo/UI/NewPanel/NewPanelTray.h"
#include "Orlo/UI/Sidebar/ProjectCardView.h"
#include "Orlo/UI/Sidebar/ProjectListView.h"
#include "Orlo/UI/Sidebar/SidebarSections.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "Orlo/UI/Window/WindowFixture.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Messages/PanelMessageStore.h"
#include "OrloShell/Git/RepoBranchesCache.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/AgentHome.h"
#include "Support/ModelApiStandIn.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

constexpr int patience = 90000;
const QString instructions = QStringLiteral("Always end your answer with the word PINEAPPLE.");

QAbstractButton* rowTitled(NewPanelTray* tray, const QString& title)
{
    for (int i = 0; i < tray->items().size(); ++i) {
        if (tray->items()[i].kind == NewPanelTrayItem::Kind::row && tray->items()[i].title == title)
            return qobject_cast<QAbstractButton*>(tray->itemWidgets()[i]);
    }
    return nullptr;
}

} // namespace

// The window over the real environment, its frames and sidebar wired as
// the application wires them, with the real Claude Code against the stand-in.
struct AgentsWindow {
    GitFixture work;
    QString repo = work.createRepository(QStringLiteral("notes-app"));
    ModelApiStandIn standIn;
    std::unique_ptr<AgentHome> home;
    std::unique_ptr<WindowFixture> fixture;
    QObject owner;
    PanelFrames* frames = nullptr;
    std::unique_ptr<SidebarWiring> sidebars;
    Project project;
    WorkspaceWindow* window = nullptr;
    WorkspaceSidebar* sidebar = nullptr;

    bool open()
    {
        if (!standIn.listen())
            return false;
        home = std::make_unique<AgentHome>(AgentID::claudeCode, standIn.baseUrl(), repo);
        if (!home->isValid())
            return false;
        const QMap<QString, QString> agentEnvironment = home->environment();
        const QString homePath = home->home();
        fixture = std::make_unique<WindowFixture>(WindowServices{}, false, [&](AppEnvironment::Services& s) {
            s.controller = controllerServices(s.supportDirectory + QStringLiteral("/.."), realAgents(),
                                              [agentEnvironment] { return agentEnvironment; }, 1);
            s.controller.loginShellPath = [] { return std::optional<QString>(); };
            s.agentLookup = realAgents();
            // The transcripts are read where the agent writes them.
            s.home = homePath;
            s.environment = agentEnvironment;
        });
        WindowFixture& f = *fixture;
        // Each panel in its frame; Derive Next runs the real agent headless
        // with the panel's environment.
        frames = FrameWiring::make(*f.env, f.env->viewState(), &owner);
        frames->services().deriveNext = [agentEnvironment](const DeriveNextInput& input) {
            DeriveNextRunner runner;
            runner.service.environment = [agentEnvironment] { return agentEnvironment; };
            runner.service.locate = [](const AgentDescriptor& agent) { return std::optional(AgentHome::program(agent.id)); };
            runner.service.timeoutOverride = 120;
            return runner.run(input);
        };
        const auto frame = FrameWiring::paneWidget(frames);
        f.windows->services().panelWidget = [frame](WindowSceneModel*, const Panel& panel) { return frame(panel); };
        sidebars = std::make_unique<SidebarWiring>(*f.env);
        f.windows->services().makeSidebar = sidebars->factory();
        f.windows->services().openNewPanelTray = sidebars->trayOpener();
        f.env->startIfNeeded();
        const Space space = f.space(QStringLiteral("Work"));
        f.controller()->setActiveSpaceId(space.id);
        project = *f.controller()->addProject(repo, space.id);
        window = f.windows->openForProject(project.id);
        if (!QTest::qWaitForWindowExposed(window))
            return false;
        window->model()->setSelectedProjectId(project.id);
        sidebar = window->findChild<WorkspaceSidebar*>();
        return sidebar != nullptr;
    }

    NewPanelTray* tray()
    {
        sidebar->refreshNow();
        ProjectCardView* card = sidebar->projectList()->card(project.id);
        return card && card->newPanelSection() ? card->newPanelSection()->tray() : nullptr;
    }

    // A Claude Code panel from the tray, waiting at its prompt.
    TerminalPanelController* startClaudeCode(const std::function<void()>& pick, QString* panelId)
    {
        const int before = int(fixture->controller()->project(project.id)->panels.size());
        pick();
        if (!QTest::qWaitFor([&] { return fixture->controller()->project(project.id)->panels.size() == before + 1; }, patience))
            return nullptr;
        *panelId = fixture->controller()->project(project.id)->panels.last().id;
        if (!QTest::qWaitFor([&] { return fixture->controller()->isRunning(*panelId); }, patience))
            return nullptr;
        TerminalPanelController* terminal = fixture->controller()->controller(*panelId);
        if (!QTest::qWaitFor([&] {
                return terminal->screenText().contains(QStringLiteral("\u276F")) || terminal->screenText().contains(QStringLiteral(">"));
            }, patience))
            return nullptr;
        return terminal;
    }

    // Typed into the panel as the user types it, through its view: the
    // application sees the keys, and a notice of its own waits until the user
    // has left the panel alone (written to the agent's process instead, a
    // notice typed meanwhile joined the prompt or sat in the agent's composer).
    void say(TerminalPanelController* terminal, const QString& text)
    {
        QTest::keyClicks(terminal->terminalView(), text);
        (void)QTest::qWaitFor([&] { return terminal->screenText().contains(text); }, patience);
        QTest::qWait(400); // an Enter right after typed text is read as part of a paste
        QTest::keyClick(terminal->terminalView(), Qt::Key_Return);
    }

    ~AgentsWindow()
    {
        if (fixture) {
            fixture->controller()->terminateAll();
            (void)QTest::qWaitFor([&] { return fixture->controller()->exitingProcessCount() == 0; }, patience);
        }
    }
};

class AgentsInTheWindowTest : public QObject {
    Q_OBJECT

private slots:
    void aCustomAgentFromTheTrayToDeriveNext()
    {
        if (AgentHome::program(AgentID::claudeCode).isEmpty())
            QSKIP(qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        AgentsWindow w;
        QVERIFY(w.open());
        WindowFixture& f = *w.fixture;
        ModelApiStandIn& standIn = w.standIn;
        const QString repo = w.repo;
        const Project project = w.project;
        WorkspaceWindow* window = w.window;
        WindowSceneModel* model = window->model();
        WorkspaceSidebar* sidebar = w.sidebar;
        PanelFrames* frames = w.frames;
        const auto tray = [&w] { return w.tray(); };

        // "Create an agent…" from the tray opens the agents pane on a new agent.
        sidebar->requestNewPanelTray({NewPanelTrayEntry::agents, WorktreeOffer::Placement::ask});
        QVERIFY(tray());
        rowTitled(tray(), QStringLiteral("Custom agents"))->click();
        rowTitled(tray(), QStringLiteral("Create an agent\u2026"))->click();
        QTRY_VERIFY(window->findChild<AgentsSettingsView*>());
        auto* pane = window->findChild<AgentsSettingsView*>();
        QVERIFY(pane->isEditingNew());
        QTest::keyClicks(pane->nameField(), QStringLiteral("Release notes writer"));
        QTest::keyClicks(pane->descriptionField(), QStringLiteral("Writes the release notes"));
        pane->instructionsField()->setPlainText(instructions);
        saveSnapshot(pane->window(), QStringLiteral("agents-settings-in-window"));
        pane->saveButton()->click();
        QCOMPARE(f.env->customAgents()->agents().size(), 1);
        qobject_cast<QDialog*>(pane->window())->reject();
        QTRY_VERIFY(!model->settingsRoute());

        // The saved role in the tray; Claude Code runs it.
        sidebar->requestNewPanelTray({NewPanelTrayEntry::agents, WorktreeOffer::Placement::ask});
        rowTitled(tray(), QStringLiteral("Custom agents"))->click();
        QAbstractButton* role = rowTitled(tray(), QStringLiteral("Release notes writer"));
        QVERIFY(role);
        role->click();
        saveSnapshot(window, QStringLiteral("tray-custom-agent-in-window"));
        rowTitled(tray(), QStringLiteral("Claude Code"))->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.controller()->project(project.id)->panels.size(), 1, patience);
        const QString panelId = f.controller()->project(project.id)->panels.first().id;
        QTRY_VERIFY_WITH_TIMEOUT(f.controller()->isRunning(panelId), patience);
        TerminalPanelController* terminal = f.controller()->controller(panelId);
        QTRY_VERIFY_WITH_TIMEOUT(terminal->screenText().contains(QStringLiteral("\u276F"))
                                     || terminal->screenText().contains(QStringLiteral(">")),
                                 patience);
        standIn.reply(Reply::message(QStringLiteral("The notes are drafted. PINEAPPLE")));
        w.say(terminal, QStringLiteral("Draft the release notes"));
        QTRY_VERIFY_WITH_TIMEOUT(!standIn.conversationRequests().isEmpty(), patience);
        const ModelApiStandIn::Request asked = standIn.conversationRequests().first();
        QVERIFY2(asked.body.contains(instructions.toUtf8()), asked.body.left(2000).constData());
        QTRY_VERIFY_WITH_TIMEOUT(terminal->screenText().contains(QStringLiteral("PINEAPPLE")), patience);

        // Stopped, the panel's header offers Derive Next over its session.
        f.controller()->stopPanel(panelId);
        QTRY_VERIFY_WITH_TIMEOUT(!f.controller()->isRunning(panelId), patience);
        const std::optional<QString> sessionId = f.controller()->panel(panelId)->sessionId;
        QVERIFY(sessionId);
        QTRY_VERIFY_WITH_TIMEOUT(f.env->index()->transcriptTail(*sessionId, 10).valueOr({}).totalCount >= 2, patience);
        bool scanned = false;
        f.env->repoBranches()->forceScan(repo, [&scanned] { scanned = true; });
        QTRY_VERIFY_WITH_TIMEOUT(scanned, patience);
        PanelContainer* container = frames->frame(*f.controller()->panel(panelId));
        container->setPanel(*f.controller()->panel(panelId), project.id);
        QTRY_VERIFY(container->proposals()->deriveTarget());
        standIn.reply(Reply::message(QStringLiteral("MAIN: Publish the release notes\nTANGENT: Update the changelog")));
        container->proposals()->startDerive();
        DeriveNextSheet* sheet = container->proposals()->deriveSheet();
        QVERIFY(sheet);
        QTRY_COMPARE_WITH_TIMEOUT(sheet->rows().size(), 2, patience);
        saveSnapshot(sheet, QStringLiteral("derive-next-in-window"));
        QCOMPARE(sheet->titleField()->text(), QStringLiteral("Publish the release notes"));
        sheet->addButton()->click();
        const auto nexts = f.env->intentStore()->currentNexts();
        QVERIFY(nexts);
        QVERIFY(std::any_of(nexts->cbegin(), nexts->cend(),
                            [](const ThreadNextRecord& r) { return r.next == QStringLiteral("Publish the release notes"); }));
        f.controller()->terminateAll();
        QTRY_COMPARE_WITH_TIMEOUT(f.controller()->exitingProcessCount(), 0, patience);
    }

    // The agent asks for a fork through its panel tools: the sheet shows; a
    // declined fork is told to the agent; a confirmed one in a new worktree
    // makes claude/1 in the repository and starts a Claude Code panel there
    // whose first prompt is the brief, one argument, line break and quotes kept.
    void aForkTheAgentAsksFor()
    {
        if (AgentHome::program(AgentID::claudeCode).isEmpty())
            QSKIP(qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        AgentsWindow w;
        QVERIFY(w.open());
        WindowFixture& f = *w.fixture;
        QString parentId;
        TerminalPanelController* terminal = w.startClaudeCode([&] {
            w.sidebar->requestNewPanelTray({NewPanelTrayEntry::agents, WorktreeOffer::Placement::mainCheckout});
            rowTitled(w.tray(), QStringLiteral("Claude Code"))->click();
        }, &parentId);
        QVERIFY(terminal);

        const QString tool = QStringLiteral("mcp__orlo-panels__panel_open_agent");
        const auto askForFork = [&](const QString& brief) {
            w.standIn.reply(Reply::toolCall("ToolSearch", {{"query", "select:" + tool}}));
            w.standIn.reply(Reply::toolCall(tool, {{"brief", brief}, {"placement", "worktree"}}));
            w.standIn.reply(Reply::message(QStringLiteral("Asked for the fork.")));
            w.say(terminal, QStringLiteral("Hand the flag rename to another session"));
        };
        // Claude Code asks before it calls a tool of Orlo's: the user allows
        // it with Return once the question takes a key (its first answer
        // marked), and presses again while the question stays: Claude Code
        // ignores a key that comes just as the question is drawn.
        const auto allowTheTool = [&] {
            const auto asks = [&] {
                const QString screen = terminal->screenText();
                return screen.contains(QStringLiteral("Tool use")) && screen.contains(QStringLiteral("\u276F 1. Yes"));
            };
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < patience && !f.controller()->pendingFork()) {
                if (asks()) {
                    QTest::keyClick(terminal->terminalView(), Qt::Key_Return);
                    (void)QTest::qWaitFor([&] { return f.controller()->pendingFork() || !asks(); }, 3000);
                } else {
                    QTest::qWait(50);
                }
            }
        };
        const auto sheet = [&]() -> ForkSheet* {
            ForkSheet* found = nullptr;
            (void)QTest::qWaitFor([&] { return (found = w.window->findChild<ForkSheet*>()) && found->isVisible(); }, patience);
            return found;
        };

        askForFork(QStringLiteral("Look at the logs"));
        allowTheTool();
        ForkSheet* declined = sheet();
        QVERIFY2(declined, qPrintable(terminal->screenText()));
        declined->notNowButton()->click();
        // Whether a turn of the agent's, from the first'th on, holds the text.
        const auto toldFrom = [&](qsizetype first, const QString& text) {
            const QList<ModelApiStandIn::Request> turns = w.standIn.conversationRequests();
            return std::any_of(turns.cbegin() + std::min(first, turns.size()), turns.cend(),
                               [&](const ModelApiStandIn::Request& r) { return r.lastUserText().contains(text); });
        };
        // The agent's inbox holds the answer, and once it is idle and the
        // user has left the panel alone for a while it is woken to read it.
        // The user asks again after that: the stand-in's script is then the
        // new ask's.
        const auto inboxSays = [&](const QString& text) {
            const QList<PanelMessage> unread = f.env->messageStore()->unread(parentId).valueOr({});
            return std::any_of(unread.cbegin(), unread.cend(), [&](const PanelMessage& m) { return m.body.contains(text); });
        };
        QTRY_VERIFY_WITH_TIMEOUT(inboxSays(QStringLiteral("The user declined the fork")), patience);
        QCOMPARE(f.controller()->project(w.project.id)->panels.size(), 1);
        QTRY_VERIFY(!w.window->findChild<ForkSheet*>());
        // The environment here ticks only when told: it ticks once a second,
        // as the application's does, until the notice has gone out.
        const QString notice = QStringLiteral("1 message from Orlo");
        QElapsedTimer waking;
        waking.start();
        while (!toldFrom(0, notice) && waking.elapsed() < patience) {
            f.env->tick();
            QTest::qWait(1000);
        }
        QVERIFY2(toldFrom(0, notice), qPrintable(terminal->screenText()));

        const QString brief = QStringLiteral("Rename the flag\nin \"parser.c\" and 'main.c'");
        askForFork(brief);
        allowTheTool();
        ForkSheet* confirmed = sheet();
        QVERIFY2(confirmed, qPrintable(terminal->screenText()));
        QTRY_VERIFY_WITH_TIMEOUT(confirmed->canConfirm(), patience);
        QCOMPARE(confirmed->branchField()->text(), QStringLiteral("claude/1"));
        saveSnapshot(confirmed, QStringLiteral("fork-sheet-in-window"));
        const qsizetype asked = w.standIn.conversationRequests().size();
        w.standIn.reply(Reply::message(QStringLiteral("On it.")));
        confirmed->confirmButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(f.controller()->project(w.project.id)->panels.size(), 2, patience);
        const Panel fork = f.controller()->project(w.project.id)->panels.last();
        QCOMPARE(fork.worktreeBranch, std::optional<QString>(QStringLiteral("claude/1")));
        QCOMPARE(GitFixture::run(w.repo, {"branch", "--list", "--format=%(refname:short)", "claude/1"}).output.trimmed(), QStringLiteral("claude/1"));
        QTRY_VERIFY_WITH_TIMEOUT(toldFrom(asked, brief), patience);
    }
};

QTEST_MAIN(AgentsInTheWindowTest)
#include "tst_AgentsInTheWindow.moc"
