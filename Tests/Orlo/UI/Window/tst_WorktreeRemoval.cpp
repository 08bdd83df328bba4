// Every way a worktree can go, through the application's own wiring over a
// real environment, a workspace window and real git, the user's git set to
// hide untracked files (status.showUntrackedFiles=no): a panel's close (the
// close menu, the hand-off close, the agent's clean exit, removing its
// project or space), the home's Retire and Accept. Modified or untracked
// files keep the worktree, the notice naming them; files git ignores alone
// are asked about by Accept and Retire (Keep It the default) and kept by a
// close, which says so and offers a Remove that asks; with nothing outside
// its commits it goes as before. A second panel working there keeps it.
//
// The agent panels run a small program that ends cleanly on a line of
// input, in place of an agent.

#include "WindowFixture.h"

#include "Orlo/App/HandoffWiring.h"
#include "Orlo/UI/Window/DetailPages.h"
#include "Orlo/UI/Window/HomeActions.h"
#include "Orlo/UI/Window/WindowSheets.h"
#include "OrloCore/Intent/ThreadBoardRow.h"
#include "OrloShell/Git/WorktreeManager.h"
#include "OrloShell/Handoff/HandoffCloseCoordinator.h"
#include "OrloShell/Launch/PanelExit.h"
#include "OrloShell/Terminal/TerminalPanelController.h"
#include "Support/RealAgentEnvironment.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;

namespace {

enum class Way { closeMenu, handoffClose, cleanExit, removeProject, removeSpace, homeRetire, accept };
enum class Holds { untracked, ignored, nothing };

bool closes(Way way) { return way != Way::homeRetire && way != Way::accept; }

QAbstractButton* button(QDialog* dialog, const QString& text)
{
    if (!dialog)
        return nullptr;
    for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QString shown(QDialog* dialog)
{
    const auto* box = qobject_cast<QMessageBox*>(dialog);
    return box ? box->text() + u'\n' + box->informativeText() : QString();
}

// A project whose worktree "feature" has a commit, the files git ignores
// there (.env and build/), and, when asked, two untracked files.
struct Setup {
    WindowFixture f;
    Space space;
    Project project;
    QString path;
    WorkspaceWindow* window = nullptr;

    bool prepare(Holds holds)
    {
        // The panels' program: ready, then a clean end on a line of input.
        writeFile(f.agentScript, "#!/bin/sh\necho agent ready\nread line\nexit 0\n");
        if (!GitFixture::git(f.repo, {"config", "--global", "status.showUntrackedFiles", "no"}))
            return false;
        space = f.space(QStringLiteral("Work"));
        f.controller()->setActiveSpaceId(space.id);
        project = *f.controller()->addProject(f.repo, space.id);
        const auto created = WorktreeManager::create(f.repo, QStringLiteral("feature"));
        if (!std::holds_alternative<QString>(created))
            return false;
        path = std::get<QString>(created);
        if (!GitFixture::writeFile(path, QStringLiteral(".gitignore"), ".env\nbuild/\n")
            || !GitFixture::writeFile(path, QStringLiteral("milk.txt"), "Remember the milk.\n")
            || !GitFixture::commitAll(path, QStringLiteral("The milk"))
            || !GitFixture::writeFile(path, QStringLiteral(".env"), "TOKEN=secret\n")
            || !GitFixture::writeFile(path, QStringLiteral("build/out.o"), "object\n"))
            return false;
        if (holds == Holds::untracked
            && (!GitFixture::writeFile(path, QStringLiteral("notes.txt"), "Ask about the milk.\n")
                || !GitFixture::writeFile(path, QStringLiteral("scratch/todo.txt"), "Buy it.\n")))
            return false;
        if (holds == Holds::nothing && !(QFile::remove(path + QStringLiteral("/.env"))
                                         && QDir(path + QStringLiteral("/build")).removeRecursively()))
            return false;
        HandoffWiring::fillWindowServices(f.windows->services(), f.env->handoffClose(), f.controller(), nullptr);
        window = f.windows->open(WindowLaunchSpec::make(project.id));
        return QTest::qWaitForWindowExposed(window);
    }

    std::optional<Panel> openAgent()
    {
        const PanelOpening opened =
            f.controller()->openAgentPanelInWorktree(project.id, path, QStringLiteral("feature"), AgentID::claudeCode);
        if (!opened || !*opened)
            return std::nullopt;
        return **opened;
    }

    WindowSceneModel* model() const { return window->model(); }
    QDialog* surface(const QString& name) const { return window->sheets()->surface(name); }
    bool branchExists() const
    {
        return !GitFixture::gitOutput(f.repo, {"branch", "--list", "feature"}).isEmpty();
    }
};

} // namespace

class WorktreeRemovalTest : public QObject {
    Q_OBJECT

private slots:
    void goesOnlyWithWhatTheUserWasShown_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<Holds>("holds");
        const QList<std::pair<const char*, Way>> ways{
            {"close menu", Way::closeMenu},       {"hand-off close", Way::handoffClose},
            {"clean exit", Way::cleanExit},       {"project removed", Way::removeProject},
            {"space removed", Way::removeSpace},  {"home's Retire", Way::homeRetire},
            {"Accept", Way::accept},
        };
        const QList<std::pair<const char*, Holds>> holdings{
            {"untracked files", Holds::untracked}, {"ignored files", Holds::ignored}, {"nothing", Holds::nothing}};
        for (const auto& [wayName, way] : ways)
            for (const auto& [holdsName, holds] : holdings)
                QTest::addRow("%s, %s", wayName, holdsName) << way << holds;
    }

    void goesOnlyWithWhatTheUserWasShown()
    {
        QFETCH(Way, way);
        QFETCH(Holds, holds);
        Setup s;
        QVERIFY(s.prepare(holds));
        WindowSceneModel* model = s.model();

        if (closes(way)) {
            const std::optional<Panel> panel = s.openAgent();
            QVERIFY(panel);
            QTRY_VERIFY2_WITH_TIMEOUT(s.f.controller()->isRunning(panel->id), "the agent panel never started", 10000);
            switch (way) {
            case Way::closeMenu:
                model->showPanel(panel->id, s.project.id);
                model->closeActivePanelWithoutHandoff();
                break;
            case Way::handoffClose:
                // Where the hand-off close ends, the agent not answering.
                s.f.env->handoffClose()->closePanel(panel->id, HandoffCloseOutcome::unanswered);
                break;
            case Way::cleanExit: {
                TerminalPanelController* terminal = s.f.controller()->controller(panel->id);
                QVERIFY(terminal);
                QTRY_VERIFY2_WITH_TIMEOUT(terminal->screenText().contains(QStringLiteral("agent ready")),
                                          "the program never said it was ready", 20000);
                // A clean end counts after two seconds of running.
                QTest::qWait(2100);
                terminal->send(QStringLiteral("\r"));
                break;
            }
            case Way::removeProject:
                QVERIFY(s.f.controller()->removeProject(s.project.id));
                break;
            case Way::removeSpace:
                QVERIFY(s.f.controller()->removeSpace(s.space.id));
                break;
            default:
                break;
            }
            QTRY_VERIFY2_WITH_TIMEOUT(!s.f.controller()->panel(panel->id), "the panel was never closed", 30000);
        } else if (way == Way::homeRetire) {
            ThreadBoardRow row;
            row.repoPath = s.f.repo;
            row.branch = QStringLiteral("feature");
            HomeActions::retireThread(*model, row);
        } else {
            // What Accept on the branch's review asks of its window.
            model->retire(s.f.repo, QStringLiteral("feature"), {}, WorktreeRetirement::Asking::always);
        }

        const auto removed = [&] { return !QFileInfo::exists(s.path); };
        const auto told = [&] { return model->retireNotice().has_value(); };
        const auto asked = [&] { return model->retireQuestion().has_value(); };

        if (holds == Holds::nothing && way != Way::accept) {
            // It goes as before: the folder at once, and its branch, which
            // holds a commit main lacks, kept by git and said so once the
            // removal has ended.
            QTRY_VERIFY2_WITH_TIMEOUT(told() || asked(), "nothing was said once the worktree went", 15000);
            QVERIFY2(told() && !asked(), "a question was asked");
            QCOMPARE(model->retireNotice()->title, QStringLiteral("Kept the branch"));
            QVERIFY2(removed(), qPrintable(model->retireNotice()->message));
            QVERIFY(s.branchExists());
            return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(told() || asked() || removed(), "nothing was said of the worktree", 15000);
        QVERIFY2(!removed(), "the worktree went without a word");

        if (holds == Holds::untracked) {
            // Kept, whatever git's settings show, its files named; never asked.
            QVERIFY(told() && !asked());
            const QString message = model->retireNotice()->message;
            QVERIFY2(message.contains(QStringLiteral("\nnotes.txt")) && message.contains(QStringLiteral("\nscratch/todo.txt")),
                     qPrintable(message));
            QVERIFY(!model->retireNotice()->offersRemoval);
            for (const char* file : {"notes.txt", "scratch/todo.txt", ".env", "build/out.o", "milk.txt"})
                QVERIFY2(QFileInfo::exists(s.path + u'/' + QLatin1String(file)), file);
            QVERIFY(s.branchExists());
            return;
        }

        if (holds == Holds::ignored && closes(way)) {
            // A close never asks: kept, the ignored files named, a Remove offered.
            QVERIFY(told() && !asked());
            QTRY_VERIFY2_WITH_TIMEOUT(s.surface(QStringLiteral("retireNotice")), "the notice never showed", 5000);
            QDialog* notice = s.surface(QStringLiteral("retireNotice"));
            QVERIFY2(shown(notice).contains(QStringLiteral("\n.env")) && shown(notice).contains(QStringLiteral("\nbuild/")),
                     qPrintable(shown(notice)));
            QVERIFY(QFileInfo::exists(s.path + QStringLiteral("/.env")));
            QAbstractButton* remove = button(notice, QStringLiteral("Remove\u2026"));
            QVERIFY(remove);
            remove->click();
        }

        // Asked, the ignored files named, Keep It the default.
        QTRY_VERIFY2_WITH_TIMEOUT(s.surface(QStringLiteral("retireQuestion")), "no question was asked", 5000);
        auto* box = qobject_cast<QMessageBox*>(s.surface(QStringLiteral("retireQuestion")));
        QVERIFY(box);
        if (holds == Holds::ignored)
            QVERIFY2(box->text().contains(QStringLiteral("\n.env\n")) && box->text().endsWith(QStringLiteral("\nbuild/")),
                     qPrintable(box->text()));
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Keep It"));
        // Only a question after an accepted review speaks of the review.
        QCOMPARE(box->text().contains(QStringLiteral("The review is recorded.")), !closes(way));
        QVERIFY(!removed());
        button(box, QStringLiteral("Remove Worktree"))->click();
        QTRY_VERIFY2_WITH_TIMEOUT(removed(), "the yes did not remove the worktree", 15000);
        QVERIFY(!asked());
    }

    // "Run it" on a review opens a second panel in the worktree: closing
    // either keeps the worktree while the other is open, running or not,
    // and the notice names it.
    void aSecondPanelKeepsTheWorktree_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("running") << true;
        QTest::newRow("stopped, as a restored panel not yet woken") << false;
    }

    void aSecondPanelKeepsTheWorktree()
    {
        QFETCH(bool, running);
        Setup s;
        QVERIFY(s.prepare(Holds::nothing));
        const std::optional<Panel> first = s.openAgent();
        QVERIFY(first);
        QTRY_VERIFY2_WITH_TIMEOUT(s.f.controller()->isRunning(first->id), "the first panel never started", 10000);
        bool dispatched = false;
        DetailPages::dispatchReview(s.model(), ReviewTarget{s.f.repo, QStringLiteral("feature"), s.path},
                                    QStringLiteral("Say which milk."), AgentID::claudeCode, [&] { dispatched = true; });
        QTRY_VERIFY2_WITH_TIMEOUT(dispatched, "Run it never finished", 10000);
        QList<Panel> panels = s.f.controller()->project(s.project.id)->panels;
        QCOMPARE(panels.size(), 2);
        const Panel second = panels.constLast();
        QCOMPARE(QFileInfo(second.cwd).canonicalFilePath(), QFileInfo(s.path).canonicalFilePath());
        QTRY_VERIFY2_WITH_TIMEOUT(s.f.controller()->isRunning(second.id), "the second panel never started", 10000);
        if (!running) {
            s.f.controller()->stopPanel(second.id);
            QTRY_VERIFY2_WITH_TIMEOUT(!s.f.controller()->isRunning(second.id), "the second panel never stopped", 10000);
        }

        s.model()->showPanel(first->id, s.project.id);
        s.model()->closeActivePanelWithoutHandoff();
        QTRY_VERIFY2_WITH_TIMEOUT(s.model()->retireNotice(), "nothing was said of the worktree", 15000);
        const QString message = s.model()->retireNotice()->message;
        QVERIFY2(message.contains(QStringLiteral("\u201c") + s.f.env->liveLabel(second) + QStringLiteral("\u201d still works")),
                 qPrintable(message));
        QVERIFY(QFileInfo::exists(s.path + QStringLiteral("/milk.txt")));
    }

    // The real Claude Code on the model stand-in, in a worktree panel of a
    // window: it ends by its own /exit, or is closed with its hand-off
    // note. The untracked files beside its commit keep the worktree, named in
    // the notice, the ignored ones with them.
    void theRealAgentsEndKeepsItsFiles_data()
    {
        QTest::addColumn<bool>("exits");
        QTest::newRow("/exit") << true;
        QTest::newRow("hand-off close") << false;
    }

    void theRealAgentsEndKeepsItsFiles()
    {
        QFETCH(bool, exits);
        QVERIFY2(!AgentHome::program(AgentID::claudeCode).isEmpty(),
                 qPrintable(AgentHome::missingProgramMessage(AgentID::claudeCode)));
        GitFixture git;
        const QString repo = git.createRepository(QStringLiteral("project"));
        QVERIFY(GitFixture::git(repo, {"config", "--global", "status.showUntrackedFiles", "no"}));
        const auto created = WorktreeManager::create(repo, QStringLiteral("feature"));
        QVERIFY(std::holds_alternative<QString>(created));
        const QString path = std::get<QString>(created);
        QVERIFY(GitFixture::writeFile(path, QStringLiteral(".gitignore"), ".env\nbuild/\n"));
        QVERIFY(GitFixture::writeFile(path, QStringLiteral("milk.txt"), "Remember the milk.\n"));
        QVERIFY(GitFixture::commitAll(path, QStringLiteral("The milk")));
        for (const char* file : {".env", "build/out.o", "notes.txt", "scratch/todo.txt"})
            QVERIFY(GitFixture::writeFile(path, QLatin1String(file), "x\n"));

        ModelApiStandIn model;
        QVERIFY(model.listen());
        AgentHome home(AgentID::claudeCode, model.baseUrl(), path);
        QVERIFY(home.isValid());
        const QMap<QString, QString> agentEnvironment = home.environment();
        AppEnvironment environment(environmentServices(git.root(), home.home(), realAgents(),
                                                       [agentEnvironment] { return agentEnvironment; }));
        environment.startIfNeeded();
        WorkspaceController* workspace = environment.workspace();
        auto windows = std::make_unique<WorkspaceWindows>(&environment);
        windows->startEnvironment = [] {};
        HandoffWiring::fillWindowServices(windows->services(), environment.handoffClose(), workspace, nullptr);
        const Space space = workspace->addSpace(QStringLiteral("Work"), QStringLiteral("folder"), std::nullopt, std::nullopt);
        workspace->setActiveSpaceId(space.id);
        const Project project = *workspace->addProject(repo, space.id);
        WorkspaceWindow* window = windows->open(WindowLaunchSpec::make(project.id));
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const auto cleanup = qScopeGuard([&] {
            windows.reset();
            workspace->terminateAll();
            QTRY_COMPARE_WITH_TIMEOUT(workspace->exitingProcessCount(), 0, patience);
        });

        model.reply(Reply::message(QStringLiteral("Noted the milk.")));
        // How long the agent has run, counted from its start.
        QElapsedTimer running;
        const QMetaObject::Connection started =
            QObject::connect(workspace, &WorkspaceController::agentProcessStarted, workspace, [&running] {
                if (!running.isValid())
                    running.start();
            });
        const auto forget = qScopeGuard([started] { QObject::disconnect(started); });
        const PanelOpening opened = workspace->openAgentPanelInWorktree(project.id, path, QStringLiteral("feature"),
                                                                        AgentID::claudeCode, QStringLiteral("Read milk.txt."));
        QVERIFY(opened && *opened);
        const Panel panel = **opened;
        QTRY_VERIFY2_WITH_TIMEOUT(running.isValid(), "Claude Code never started", patience);
        QVERIFY2(model.waitForConversationRequests(1, patience), "Claude Code never asked the model");
        QTRY_VERIFY2_WITH_TIMEOUT(workspace->controller(panel.id)
                                      && workspace->controller(panel.id)->screenText().contains(QStringLiteral("Noted the milk.")),
                                  "Claude Code never showed its answer", patience);
        if (exits) {
            // An agent that ends within its first two seconds keeps its
            // panel, whatever its code: /exit is typed once it has run that
            // long (the stand-in answers well within it).
            const qint64 intentional = qint64(PanelExit::minimumIntentionalRun * 1000);
            QTest::qWait(int(std::max<qint64>(0, intentional - running.elapsed())));
            workspace->typeAndSubmit(panel.id, QStringLiteral("/exit"));
        } else {
            model.reply(capture({{"title", "Milk"}, {"next", "buy it"}}, QStringLiteral("Filed.")));
            environment.handoffClose()->closeAskingForHandoff(*workspace->panel(panel.id), *workspace, nullptr);
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                             environment.tick();
                             return environment.handoffClose()->sealing(panel.id).has_value();
                         },
                         patience),
                     "the hand-off note never came");
            environment.handoffClose()->finishSealing(panel.id);
        }
        const auto screen = [&] {
            const TerminalPanelController* terminal = workspace->controller(panel.id);
            return QStringLiteral("the panel never closed (its agent %1); its screen:\n")
                       .arg(workspace->isRunning(panel.id) ? QStringLiteral("running") : QStringLiteral("ended"))
                + (terminal ? terminal->screenText() : QStringLiteral("(no terminal)"))
                + QStringLiteral("\nthe agent's processes:\n") + home.processReport();
        };
        QTRY_VERIFY2_WITH_TIMEOUT(!workspace->panel(panel.id), qPrintable(screen()), patience);
        QTRY_VERIFY2_WITH_TIMEOUT(window->model()->retireNotice(), "nothing was said of the worktree", 20000);
        const QString message = window->model()->retireNotice()->message;
        QVERIFY2(message.contains(QStringLiteral("\nnotes.txt")) && message.contains(QStringLiteral("\nscratch/todo.txt")),
                 qPrintable(message));
        for (const char* file : {".env", "build/out.o", "notes.txt", "scratch/todo.txt", "milk.txt"})
            QVERIFY2(QFileInfo::exists(path + u'/' + QLatin1String(file)), file);
        QVERIFY(!GitFixture::gitOutput(repo, {"branch", "--list", "feature"}).isEmpty());
    }
};

QTEST_MAIN(WorktreeRemovalTest)
#include "tst_WorktreeRemoval.moc"
