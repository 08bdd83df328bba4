// The agents views in a real window over the real environment, with the
// real Claude Code against the model stand-in: "Create an agent…" in the
// sidebar's tray opens the settings' agents pane; the saved role shows in the
// tray; picking it starts a Claude Code panel that runs with its
// instructions; once the panel has stopped, Derive Next in its header
// proposes steps and "Add as Next" files one.

#include "Orlo/App/SidebarWiring.h"
#include "Orlo/UI/Agents/AgentsSettingsView.h"
#include "Orlo/UI/Agents/DeriveNextSheet.h"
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

class AgentsInTheWindowTest : public QObject {
    Q_OBJECT

private slots:
    void aCustomAgentFromTheTrayToDeriveNext()
    {
        if (AgentHome::program(AgentID::claudeCode).isEmpty())
            QSKIP(qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        GitFixture work;
        const QString repo = work.createRepository(QStringLiteral("notes-app"));
        ModelApiStandIn standIn;
        QVERIFY(standIn.listen());
        AgentHome home(AgentID::claudeCode, standIn.baseUrl(), repo);
        QVERIFY(home.isValid());
        const QMap<QString, QString> agentEnvironment = home.environment();
        WindowFixture f({}, false, [&](AppEnvironment::Services& s) {
            s.controller = controllerServices(s.supportDirectory + QStringLiteral("/.."), realAgents(),
                                              [agentEnvironment] { return agentEnvironment; }, 1);
            s.controller.loginShellPath = [] { return std::optional<QString>(); };
            s.agentLookup = realAgents();
            // The transcripts are read where the agent writes them.
            s.home = home.home();
            s.environment = agentEnvironment;
        });
        // Each panel in its frame; Derive Next runs the real agent headless
        // with the panel's environment.
        QObject owner;
        PanelFrames* frames = FrameWiring::make(*f.env, f.env->viewState(), &owner);
        frames->services().deriveNext = [agentEnvironment](const DeriveNextInput& input) {
            DeriveNextRunner runner;
            runner.service.environment = [agentEnvironment] { return agentEnvironment; };
            runner.service.locate = [](const AgentDescriptor& agent) { return std::optional(AgentHome::program(agent.id)); };
            runner.service.timeoutOverride = 120;
            return runner.run(input);
        };
        const auto frame = FrameWiring::paneWidget(frames);
        f.windows->services().panelWidget = [frame](WindowSceneModel*, const Panel& panel) { return frame(panel); };
        SidebarWiring sidebars(*f.env);
        f.windows->services().makeSidebar = sidebars.factory();
        f.windows->services().openNewPanelTray = sidebars.trayOpener();
        f.env->startIfNeeded();
        const Space space = f.space(QStringLiteral("Work"));
        f.controller()->setActiveSpaceId(space.id);
        const Project project = *f.controller()->addProject(repo, space.id);
        WorkspaceWindow* window = f.windows->openForProject(project.id);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WindowSceneModel* model = window->model();
        model->setSelectedProjectId(project.id);
        auto* sidebar = window->findChild<WorkspaceSidebar*>();
        QVERIFY(sidebar);
        const auto tray = [&]() -> NewPanelTray* {
            sidebar->refreshNow();
            ProjectCardView* card = sidebar->projectList()->card(project.id);
            return card && card->newPanelSection() ? card->newPanelSection()->tray() : nullptr;
        };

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
        terminal->send(QStringLiteral("Draft the release notes"));
        QTest::qWait(400);
        terminal->sendSubmit();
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
};

QTEST_MAIN(AgentsInTheWindowTest)
#include "tst_AgentsInTheWindow.moc"
