// Every alert that asks before an action, on an X display in a real window,
// answered by the X server's own keys: Return, then Escape. Neither takes
// the action: a selection holding a key is not sent, a note with one is not
// saved, and no space, project, panel or agent is deleted.

#include "../UI/Window/WindowFixture.h"

#include "OrloCore/Agents/CustomAgent.h"
#include "Orlo/App/SettingsWiring.h"
#include "Orlo/App/SidebarWiring.h"
#include "Orlo/UI/Agents/AgentsSettingsView.h"
#include "Orlo/UI/Notes/ProjectNoteEditor.h"
#include "Orlo/UI/Settings/OrloSettingsView.h"
#include "Orlo/UI/Settings/SpacesSettingsPane.h"
#include "Orlo/UI/Sidebar/PanelRowLook.h"
#include "Orlo/UI/Sidebar/WorkspaceSidebar.h"
#include "Orlo/UI/Window/WindowSheets.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

// The alert shown over the application, once it has come.
QMessageBox* shownAlert()
{
    QMessageBox* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                    found = box;
            }
            return found != nullptr;
        },
        10000);
    return found;
}

// A key pressed on the alert's own window, as the display sends it.
bool press(QMessageBox* box, const char* key)
{
    const QString window = QString::number(box->window()->winId());
    return xdo::run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}) == 0
        && QTest::qWaitFor([box] { return QApplication::activeWindow() == box->window(); }, 5000)
        && xdo::run({QStringLiteral("key"), QString::fromLatin1(key)}) == 0;
}

} // namespace

class AlertsOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void returnAndEscapeTakeNoAction()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("returnAndEscapeTakeNoAction"), &output), output.constData());
            return;
        }
        std::unique_ptr<PanelRowDensityStore> density;
        WindowServices services;
        WindowFixture* fixture = nullptr;
        services.makeSettings = [&](WindowSceneModel* model, QWidget* parent) {
            return SettingsWiring::factory(*fixture->env, density.get())(model, parent);
        };
        WindowFixture f(services);
        fixture = &f;
        density = std::make_unique<PanelRowDensityStore>(*f.env->settings());
        // The sidebar with its own alerts, as the application makes it.
        SidebarWiring sidebars(*f.env);
        f.windows->services().makeSidebar = [&sidebars](WindowSceneModel* model) -> QWidget* {
            return sidebars.make(model);
        };
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = f.project(space.id, QStringLiteral("parser"));
        const Panel shell = f.shell(project.id);
        CustomAgent agent;
        agent.id = QUuid::createUuid();
        agent.name = QStringLiteral("Reviewer");
        agent.instructions = QStringLiteral("Review the diff.");
        f.env->customAgents()->save(agent);

        WorkspaceWindow* window = f.windows->openForProject(project.id);
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        WindowSceneModel* model = window->model();
        WindowSheets* sheets = window->sheets();
        auto* sidebar = window->findChild<WorkspaceSidebar*>();
        QVERIFY(sidebar);
        const QString secret = QStringLiteral("ANTHROPIC_API_KEY=sk-ant-abcd1234efgh5678");

        ProjectNoteEditor* editor = nullptr;
        const auto openEditor = [&] {
            if (sheets->surface(QStringLiteral("noteEditor")))
                return;
            model->setProjectNoteEditor(ProjectNoteEditorRequest::blank(project));
            QTRY_VERIFY(sheets->surface(QStringLiteral("noteEditor")));
            editor = qobject_cast<ProjectNoteEditor*>(sheets->surface(QStringLiteral("noteEditor")));
            editor->titleField()->setText(QStringLiteral("Keys"));
            editor->bodyField()->setPlainText(secret);
        };
        // The editor holds unsaved text: Cancel asks first, and Discard
        // closes it.
        const auto closeEditor = [&] {
            editor->cancelButton()->click();
            QTRY_VERIFY2(editor->discardQuestion() && editor->discardQuestion()->isVisible(), "Cancel asks first");
            QAbstractButton* discard = nullptr;
            for (QAbstractButton* button : editor->discardQuestion()->buttons())
                if (button->text() == QStringLiteral("Discard"))
                    discard = button;
            QVERIFY2(discard, "the question offers Discard");
            discard->click();
            QTRY_VERIFY(!sheets->surface(QStringLiteral("noteEditor")));
        };
        OrloSettingsView* settings = nullptr;
        const auto openSettings = [&](SettingsPane pane) {
            model->setSettingsRoute(SettingsRoute{pane, std::nullopt, space.id});
            QTRY_VERIFY((settings = qobject_cast<OrloSettingsView*>(sheets->surface(QStringLiteral("settings"))))
                        && settings->route().pane == pane);
        };
        const auto closeSettings = [&] {
            model->setSettingsRoute(std::nullopt);
            QTRY_VERIFY(!sheets->surface(QStringLiteral("settings")));
        };
        const auto workspaceKept = [&] {
            const std::optional<Project> kept = f.controller()->project(project.id);
            return f.controller()->workspace().spaces.size() == 1 && kept && kept->panels.size() == 1;
        };
        const QString notes = project.path + QStringLiteral("/docs/notes");

        struct Case {
            const char* name;
            std::function<void()> open;
            std::function<void()> close;
            std::function<bool()> untouched;
        };
        const QList<Case> cases{
            {"send a selection holding a key", [&] { openEditor(); editor->organizeButton()->click(); }, closeEditor,
             [&] { return !editor->isOrganizing(); }},
            {"save a note holding a key", [&] { openEditor(); editor->saveButton()->click(); }, closeEditor,
             [&] { return QDir(notes).isEmpty(); }},
            {"delete the space (window)", [&] { sheets->setConfirmingSpaceDeletion(space); }, [] {}, workspaceKept},
            {"delete the space (sidebar)", [&] { sidebar->confirmSpaceDeletion(space); }, [] {}, workspaceKept},
            {"remove the project", [&] { sidebar->confirmProjectRemoval(*f.controller()->project(project.id)); }, [] {},
             workspaceKept},
            {"close idle panels", [&] { sidebar->confirmIdleSweep({shell.id}); }, [] {}, workspaceKept},
            {"delete the space (settings)",
             [&] {
                 openSettings(SettingsPane::spaces);
                 auto* pane = qobject_cast<SpacesSettingsPane*>(settings->pane(SettingsPane::spaces));
                 QTRY_VERIFY(pane->detail());
                 pane->confirmRemoval(space);
             },
             closeSettings, workspaceKept},
            {"delete the agent",
             [&] {
                 openSettings(SettingsPane::agents);
                 auto* pane = qobject_cast<AgentsSettingsView*>(settings->pane(SettingsPane::agents));
                 pane->select(agent);
                 QTRY_VERIFY(pane->removeButton()->isEnabled());
                 pane->removeButton()->click();
             },
             closeSettings, [&] { return f.env->customAgents()->agents().size() == 1; }},
        };
        for (const Case& c : cases) {
            c.open();
            QPointer<QMessageBox> box = shownAlert();
            QVERIFY2(box, c.name);
            QTest::qWait(300);
            QVERIFY2(box && box->isVisible(), c.name);
            xdo::snapshot(QStringLiteral("alert-") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
            QVERIFY2(press(box, "Return"), c.name);
            QTRY_VERIFY2(!box || !box->isVisible(), c.name);
            QTest::qWait(300);
            QVERIFY2(c.untouched(), c.name);
            c.open();
            box = shownAlert();
            QVERIFY2(box, c.name);
            QTest::qWait(300);
            QVERIFY2(box && box->isVisible(), c.name);
            QVERIFY2(press(box, "Escape"), c.name);
            QTRY_VERIFY2(!box || !box->isVisible(), c.name);
            QTest::qWait(300);
            QVERIFY2(c.untouched(), c.name);
            c.close();
        }
    }
};

QTEST_MAIN(AlertsOnDisplayTest)
#include "tst_AlertsOnDisplay.moc"
