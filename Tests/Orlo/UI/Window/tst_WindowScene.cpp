// The window layer's model side over a real environment: launch values, the
// registry of two windows, selection, stepping, the sidebar walk, retiring a
// worktree with real git, and the sky view and break driven through their
// interfaces.

#include "WindowFixture.h"

#include "OrloCore/Intent/IntentStore.h"
#include "OrloCore/Intent/QueueItem.h"
#include "OrloCore/Layout/PanelViewState.h"
#include "Orlo/UI/Window/HomeActions.h"
#include "OrloShell/Git/WorktreeManager.h"
#include "Orlo/UI/Window/PanelReveal.h"
#include "Support/OrdinaryUser.h"

#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

QJsonObject object(const char* json)
{
    return QJsonDocument::fromJson(json).object();
}

InboxRow row(const QString& session)
{
    InboxRow r;
    r.kind = InboxRow::Kind::blocked;
    r.repoPath = QStringLiteral("/r");
    r.sessionId = session;
    return r;
}

} // namespace

class WindowSceneTest : public QObject {
    Q_OBJECT

private slots:
    void launchValues_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<bool>("hasProject");
        QTest::newRow("id only") << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF"})") << true << false;
        QTest::newRow("null project") << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","initialProjectId":null})") << true << false;
        QTest::newRow("project and extra key") << QByteArray(R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","initialProjectId":"P","x":1})") << true << true;
        QTest::newRow("no id") << QByteArray(R"({"initialProjectId":"P"})") << false << false;
        QTest::newRow("malformed id") << QByteArray(R"({"id":"not-a-uuid"})") << false << false;
    }

    void launchValues()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QFETCH(bool, hasProject);
        const std::optional<WindowLaunchSpec> spec = WindowLaunchSpec::fromJson(object(json.constData()));
        QCOMPARE(spec.has_value(), decodes);
        if (!spec)
            return;
        QCOMPARE(spec->initialProjectId.has_value(), hasProject);
        // Round trip; no project means no key.
        QCOMPARE(WindowLaunchSpec::fromJson(spec->toJson()), spec);
        QCOMPARE(spec->toJson().contains(QStringLiteral("initialProjectId")), hasProject);
        const WindowLaunchSpec withoutProject{spec->id, std::nullopt};
        QCOMPARE(qHash(*spec) == qHash(withoutProject), !hasProject);
    }

    void spaceSwitch()
    {
        Space a{QStringLiteral("A")};
        a.projects.append(Project{QStringLiteral("p1")});
        Space b{QStringLiteral("B")};
        b.projects.append(Project{QStringLiteral("p2")});
        const QList<Space> spaces{a, b};
        const std::optional<QString> none;
        QCOMPARE(PanelReveal::spaceSwitch(QStringLiteral("p1"), spaces, QStringLiteral("A")), none);
        QCOMPARE(PanelReveal::spaceSwitch(QStringLiteral("p2"), spaces, QStringLiteral("A")), std::optional(QStringLiteral("B")));
        QCOMPARE(PanelReveal::spaceSwitch(QStringLiteral("p1"), spaces, none), std::optional(QStringLiteral("A")));
        QCOMPARE(PanelReveal::spaceSwitch(QStringLiteral("zz"), spaces, QStringLiteral("A")), none);
    }

    // Two windows on one workspace: each registers when shown and leaves when
    // closed, the environment starts once, the fallback is the window used
    // last, and a project shown by no window falls back.
    void twoWindows()
    {
        WindowFixture f;
        WindowRegistry* registry = f.windows->registry();
        QCOMPARE(registry->fallbackWindow(), nullptr);
        QCOMPARE(registry->targetWindow(QStringLiteral("x")), nullptr);
        const Space space = f.space(QStringLiteral("Work"));
        const Project one = f.project(space.id, QStringLiteral("one"));
        const Project two = f.project(space.id, QStringLiteral("two"));

        WorkspaceWindow* first = f.windows->open(WindowLaunchSpec::make(one.id));
        WorkspaceWindow* second = f.windows->open(WindowLaunchSpec::make(two.id));
        QVERIFY(QTest::qWaitForWindowExposed(second));
        QTRY_COMPARE(f.starts, 2); // each painted window asks; the environment itself starts once
        QCOMPARE(registry->allModels().size(), 2);
        QCOMPARE(registry->targetWindow(one.id), first->model());
        QCOMPARE(registry->targetWindow(two.id), second->model());
        QCOMPARE(registry->targetWindow(std::nullopt), registry->fallbackWindow());
        // The active window first; without one, the window used last.
        QApplication::setActiveWindow(first);
        QCOMPARE(registry->fallbackWindow(), first->model());
        QApplication::setActiveWindow(second);
        QCOMPARE(registry->fallbackWindow(), second->model());
        QApplication::setActiveWindow(first);
        QApplication::setActiveWindow(nullptr);
        QCOMPARE(registry->fallbackWindow(), first->model());
        QCOMPARE(registry->targetWindow(QStringLiteral("nowhere")), first->model());

        first->model()->setSelectedProjectId(two.id);
        QCOMPARE(registry->selectedProjectIds(), QSet<QString>{two.id});
        // A window a full break covers shows nothing of its project: what
        // needs the user there is announced, so the break can show it.
        f.windows->services().makeBreakOverlay = [](WindowSceneModel*) { return new QWidget; };
        first->model()->setSelectedProjectId(one.id);
        first->model()->openBreak();
        QCOMPARE(registry->selectedProjectIds(), QSet<QString>{two.id});
        first->model()->closeBreak();
        QCOMPARE(registry->selectedProjectIds(), (QSet<QString>{one.id, two.id}));
        first->model()->setSelectedProjectId(two.id);

        // Opening the same launch value again raises the window, no second one.
        QCOMPARE(f.windows->open(WindowLaunchSpec{first->model()->id(), std::nullopt}), first);
        QCOMPARE(f.windows->openForProject(two.id)->model()->selectedProjectId(), std::optional(two.id));
        QCOMPARE(f.windows->openWindows().size(), 2);

        first->model()->setShowSearch(true);
        second->model()->setSettingsRoute(SettingsRoute{});
        second->model()->setFeedbackKind(FeedbackKind::bug);
        registry->dismissModalSurfaces();
        QVERIFY(!first->model()->showSearch());
        QVERIFY(!second->model()->settingsRoute());
        QVERIFY(second->model()->feedbackKind()); // not a modal surface of the quit

        const QUuid secondId = second->model()->id();
        second->close();
        QCOMPARE(registry->allModels(), QList<WindowSceneModel*>{first->model()});
        QCOMPARE(registry->model(secondId), nullptr);
        QCOMPARE(registry->fallbackWindow(), first->model());
    }

    void selection()
    {
        WindowFixture f;
        const Space a = f.space(QStringLiteral("A"));
        const Space b = f.space(QStringLiteral("B"));
        const Project empty = f.project(a.id, QStringLiteral("empty"));
        const Project busy = f.project(a.id, QStringLiteral("busy"));
        const Project other = f.project(b.id, QStringLiteral("other"));
        f.shell(busy.id);
        f.controller()->setActiveSpaceId(a.id);
        WindowSceneModel gone(WindowLaunchSpec::make(QStringLiteral("vanished")), *f.windows);
        QCOMPARE(gone.selectedProjectId(), std::optional(QStringLiteral("vanished")));
        QVERIFY(!gone.selectedProject());

        WindowSceneModel model(WindowLaunchSpec::make(), *f.windows);
        QCOMPARE(model.selectedProject()->id, busy.id); // the empty project is skipped
        model.setSelectedProjectId(empty.id);
        model.selectSpace(b.id);
        QCOMPARE(model.selectedProjectId(), std::nullopt);
        model.setSelectedProjectId(other.id);
        model.selectSpace(a.id); // remembers "other" for B, comes back to "empty" in A
        QCOMPARE(model.selectedProjectId(), std::optional(empty.id));
        model.selectSpace(a.id); // same space: nothing recorded, selection derived again
        QCOMPARE(model.selectedProjectId(), std::optional(empty.id));
        model.selectSpaceAt(2);
        QCOMPARE(model.selectedProjectId(), std::optional(other.id));
        QCOMPARE(*f.controller()->activeSpaceId(), b.id);
        model.selectSpaceAt(0);
        model.selectSpaceAt(3);
        QCOMPARE(*f.controller()->activeSpaceId(), b.id);
    }

    void addingProjects()
    {
        int asked = 0;
        QString chosen;
        WindowServices services;
        services.chooseFolder = [&](QWidget*) {
            ++asked;
            return chosen.isEmpty() ? std::nullopt : std::optional(chosen);
        };
        WindowFixture f(services);
        WindowSceneModel model(WindowLaunchSpec::make(), *f.windows);
        model.addProject(); // no space yet: the space sheet, no chooser
        QVERIFY(model.pendingSpaceCreation());
        QVERIFY(model.resumeAddProjectAfterSpaceCreation());
        QCOMPARE(asked, 0);
        const Space space = f.space(QStringLiteral("Work"));
        model.addProject(); // cancelled
        QCOMPARE(asked, 1);
        for (const QString& refused : {QStringLiteral("/"), f.repo + QStringLiteral("/gone")}) {
            chosen = refused;
            model.addProject();
            QVERIFY(model.retireNotice());
            QCOMPARE(model.retireNotice()->title, QStringLiteral("Couldn't add the project"));
            QVERIFY(f.controller()->activeSpace().value_or(space).projects.isEmpty());
            model.setRetireNotice(std::nullopt);
        }
        chosen = f.repo;
        model.addProject();
        const std::optional<Project> added = model.selectedProject();
        QVERIFY(added);
        QCOMPARE(added->path, f.repo);
        model.setSelectedProjectId(std::nullopt);
        model.addProject(); // the same folder again: a workstream is offered
        QCOMPARE(model.workstreamOffer()->id, added->id);
        QCOMPARE(f.controller()->activeSpace().value_or(space).projects.size(), 1);

        WindowFixture bare;
        WindowSceneModel first(WindowLaunchSpec::make(), *bare.windows);
        first.addSuggested(bare.repo);
        QCOMPARE(bare.controller()->workspace().spaces.constFirst().name, QStringLiteral("Personal"));
        QCOMPARE(first.selectedProject()->path, bare.repo);
    }

    // A folder the user may not list or enter is refused, saying why, by Add
    // Project and by a suggestion. Root opens every folder: this runs as an
    // ordinary user.
    void anUnopenableFolderIsRefused()
    {
        if (isRoot()) {
            const OrdinaryUserRun run = rerunAsOrdinaryUser(QString::fromLatin1(QTest::currentTestFunction()));
            QVERIFY2(run.passed, qPrintable(run.output));
            return;
        }
        QTemporaryDir dir;
        const QString locked = dir.filePath("locked");
        QVERIFY(QDir().mkpath(locked + "/inside"));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        const auto unlock = qScopeGuard([&] { QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        WindowServices services;
        services.chooseFolder = [&](QWidget*) { return std::optional(locked); };
        WindowFixture f(services);
        f.space(QStringLiteral("Work"));
        WindowSceneModel model(WindowLaunchSpec::make(), *f.windows);
        const QString reason = QStringLiteral("You don't have permission to open \u201c%1\u201d").arg(locked);
        for (const auto& add : {std::function<void()>([&] { model.addProject(); }),
                                std::function<void()>([&] { model.addSuggested(locked); })}) {
            add();
            QVERIFY2(model.retireNotice(), "no notice says why the folder was refused");
            QCOMPARE(model.retireNotice()->title, QStringLiteral("Couldn't add the project"));
            QVERIFY2(model.retireNotice()->message.startsWith(reason), qPrintable(model.retireNotice()->message));
            for (const Space& space : f.controller()->workspace().spaces)
                QVERIFY(space.projects.isEmpty());
            model.setRetireNotice(std::nullopt);
        }
    }

    // Showing, stepping and walking the sidebar with real panels.
    void panelsAndWalk()
    {
        WindowFixture f;
        const Space a = f.space(QStringLiteral("A"));
        const Space b = f.space(QStringLiteral("B"));
        const Project p = f.project(a.id, QStringLiteral("p"));
        const Project q = f.project(a.id, QStringLiteral("q"));
        const Project r = f.project(b.id, QStringLiteral("r"));
        const Panel p1 = f.shell(p.id);
        const Panel p2 = f.shell(p.id);
        const Panel q1 = f.shell(q.id);
        const Panel r1 = f.shell(r.id);
        f.controller()->setActiveSpaceId(a.id);
        WindowSceneModel model(WindowLaunchSpec::make(p.id), *f.windows);

        // A panel of another space switches space and records where the window was.
        model.showPanel(r1.id, r.id);
        QCOMPARE(*f.controller()->activeSpaceId(), b.id);
        QCOMPARE(model.selectedProjectId(), std::optional(r.id));
        QCOMPARE(f.controller()->workspace().spaces.constFirst().lastSelectedProjectId, std::optional(p.id));
        QCOMPARE(f.controller()->project(r.id)->activePanelId, std::optional(r1.id));
        f.controller()->setActiveSpaceId(a.id);

        struct Walk {
            const char* name;
            bool home;
            std::optional<QString> from; // shown first
            QSet<QString> collapsed;
            int delta;
            QString lands;
        };
        const QList<Walk> walks{
            {"home, forward: first", true, std::nullopt, {}, 1, p1.id},
            {"home, back: last", true, std::nullopt, {}, -1, q1.id},
            {"forward", false, p1.id, {}, 1, p2.id},
            {"forward across projects", false, p2.id, {}, 1, q1.id},
            {"wraps forward", false, q1.id, {}, 1, p1.id},
            {"wraps back", false, p1.id, {}, -1, q1.id},
            {"folded project has no stops", false, p1.id, {p.id}, 1, q1.id},
        };
        for (const Walk& walk : walks) {
            model.setCollapsedProjectIds({});
            if (walk.from)
                model.showPanel(*walk.from, f.controller()->projectId(*walk.from).value());
            model.setCollapsedProjectIds(walk.collapsed);
            model.setHomeSelected(walk.home);
            model.stepSidebar(walk.delta);
            QVERIFY2(f.controller()->projectId(walk.lands) == model.selectedProjectId(), walk.name);
            QVERIFY2(model.selectedProject()->activePanelId == walk.lands, walk.name);
            QVERIFY2(!model.homeSelected(), walk.name);
        }

        model.showPanel(p1.id, p.id);
        model.selectPanelAt(2);
        QCOMPARE(model.selectedProject()->activePanelId, std::optional(p2.id));
        model.selectPanelAt(3); // beyond the last: nothing
        QCOMPARE(model.selectedProject()->activePanelId, std::optional(p2.id));
        QCOMPARE(model.focusedNavigator(), nullptr); // a terminal panel

        // One pane: removing the active panel from view changes nothing.
        PanelViewState* state = f.env->viewState();
        const auto displayBefore = state->display(p.id);
        model.removeActivePanelFromView();
        QCOMPARE(state->display(p.id), displayBefore);

        // Stepping: without pages, grid and configuration only, both ways.
        model.step(1);
        QVERIFY(state->focusedConfigs.contains(p.id));
        model.step(1);
        QVERIFY(!state->focusedConfigs.contains(p.id));
        model.step(-1);
        QVERIFY(state->focusedConfigs.contains(p.id));
        // Moving focus gives it back to the panels.
        model.moveFocus(PaneEdge::right);
        QVERIFY(!state->focusedConfigs.contains(p.id));
    }

    void retiring()
    {
        WindowFixture f;
        WindowSceneModel model(WindowLaunchSpec::make(), *f.windows);
        std::optional<bool> told;
        model.retire(f.repo, QStringLiteral("nowhere"), [&](bool quiet) { told = quiet; });
        QTRY_VERIFY(told.has_value());
        QCOMPARE(*told, false);
        QCOMPARE(model.retireNotice()->title, QStringLiteral("Nothing to retire"));

        const QString path = WorktreeManager::worktreePath(f.repo, QStringLiteral("feature"));
        QVERIFY(GitFixture::addWorktree(f.repo, path, QStringLiteral("feature")));
        model.setRetireNotice(std::nullopt);
        told.reset();
        model.retire(f.repo, QStringLiteral("feature"), [&](bool quiet) { told = quiet; });
        QTRY_VERIFY(told.has_value());
        QCOMPARE(*told, true);
        QVERIFY(!model.retireNotice());
        QVERIFY(!QFileInfo::exists(path));

        // The completion runs even when the window went meanwhile.
        auto* gone = new WindowSceneModel(WindowLaunchSpec::make(), *f.windows);
        told.reset();
        gone->retire(f.repo, QStringLiteral("nowhere"), [&](bool quiet) { told = quiet; });
        delete gone;
        QTRY_VERIFY(told.has_value());
    }

    // The sky view and the break through their interfaces: a feed that
    // records what is asked of it, and a mini window.
    void skyAndBreak()
    {
        QStringList feedCalls;
        QUrl feedPage;
        bool feedExists = true;
        bool miniExists = false;
        QStringList focused;
        WindowServices services;
        services.makeSkyOverlay = [](WindowSceneModel*) { return new QWidget; };
        services.makeBreakOverlay = [](WindowSceneModel*) { return new QWidget; };
        services.existingBreakFeed = [&](const QUrl& url) -> std::optional<BreakFeed> {
            if (!feedExists)
                return std::nullopt;
            BreakFeed feed;
            feed.exitFullScreen = [&] { feedCalls << QStringLiteral("exit"); };
            feed.pauseMedia = [&] { feedCalls << QStringLiteral("pause"); };
            feed.resumeMedia = [&feedCalls, url] { feedCalls << QStringLiteral("resume ") + url.host(); };
            feed.load = [&](const QUrl& page) { feedCalls << QStringLiteral("load ") + page.path(); };
            feed.currentUrl = [&] { return std::optional(feedPage); };
            return feed;
        };
        services.hasBreakMini = [&] { return miniExists; };
        services.presentBreakMini = [&](WindowSceneModel*) { miniExists = true; };
        services.dismissBreakMini = [&] { miniExists = false; };
        services.focusSession = [&](const QString& id) { focused << id; };
        WindowFixture f(services);
        WindowSceneModel model(WindowLaunchSpec::make(), *f.windows);

        model.openSkyView(); // no live sessions: open without a selection
        QVERIFY(model.skyViewShowing());
        QVERIFY(!model.skySelectedPanelId());
        QCOMPARE(f.windows->skyWindow.data(), &model);
        model.skyCycle(true);
        QVERIFY(!model.skySelectedPanelId());
        model.setSkySelectedPanelId(QStringLiteral("a"));
        model.skyCommit(); // a panel no project holds: only closes
        QVERIFY(!model.skyViewShowing());
        QVERIFY(!f.windows->skyWindow);

        model.openSkyView();
        model.openBreak(); // closes the sky view first
        QVERIFY(!model.skyViewShowing());
        QVERIFY(model.breakCovering());
        QCOMPARE(f.windows->breakPresence.scene.data(), &model);
        QCOMPARE(feedCalls, QStringList{QStringLiteral("resume www.youtube.com")});
        model.openSkyView(); // not over a covering break
        QVERIFY(!model.skyViewShowing());

        // Switching to the current provider records and reloads nothing.
        feedCalls.clear();
        model.switchBreakProvider(model.breakProvider());
        QVERIFY(feedCalls.isEmpty());
        // To a provider that does not keep its place: its page is remembered
        // on leaving and loaded when it comes back.
        const BreakProvider reels = BreakProvider::instagramReels();
        model.switchBreakProvider(reels);
        feedPage = QUrl(QStringLiteral("https://www.instagram.com/reels/xyz/"));
        model.closeBreak();
        QCOMPARE(model.breakResumeURLs().value(reels.id), feedPage);
        QVERIFY(!miniExists);
        feedCalls.clear();
        model.openBreak();
        QVERIFY(feedCalls.contains(QStringLiteral("load /reels/xyz/")));
        // At its start page nothing is remembered.
        feedPage = reels.url;
        model.closeBreak();
        QVERIFY(!model.breakResumeURLs().contains(reels.id));
        model.openBreak();

        // Cards: new rows ahead, known rows once; Escape clears, then closes.
        model.breakAnnounced({row(QStringLiteral("s1"))});
        model.breakAnnounced({row(QStringLiteral("s2")), row(QStringLiteral("s1"))});
        QCOMPARE(model.breakState().cards.size(), 2);
        QCOMPARE(model.breakState().cards.constFirst().sessionId, std::optional(QStringLiteral("s2")));
        model.dismissBreakCard(row(QStringLiteral("s2")).id());
        QCOMPARE(model.breakState().cards.size(), 1);
        // A second click on a card already gone changes nothing.
        model.dismissBreakCard(row(QStringLiteral("s2")).id());
        QCOMPARE(model.breakState().cards.size(), 1);
        model.breakEscape();
        QVERIFY(model.breakShowing());
        QVERIFY(model.breakState().cards.isEmpty());
        model.breakEscape();
        QVERIFY(!model.breakShowing());

        // Shrinking needs the feed; growing closes the mini window on the next turn.
        model.openBreak();
        feedExists = false;
        model.shrinkBreak();
        QCOMPARE(model.breakMode(), BreakMode::full);
        feedExists = true;
        model.shrinkBreak();
        QCOMPARE(model.breakMode(), BreakMode::mini);
        QTRY_VERIFY(miniExists);
        model.growBreak();
        QCOMPARE(model.breakMode(), BreakMode::full);
        QTRY_VERIFY(!miniExists);

        // Return jumps to the first card's session.
        model.breakAnnounced({row(QStringLiteral("s9"))});
        model.breakCommit();
        QCOMPARE(focused, QStringList{QStringLiteral("s9")});
        QVERIFY(!model.breakShowing());
        QVERIFY(!f.windows->breakPresence.scene);
    }

    // The home screen's writes reach the real intent store; resuming a card
    // starts an agent in the card's project with the resume text.
    void homeActions()
    {
        WindowFixture f;
        WindowSceneModel model(WindowLaunchSpec::make(), *f.windows);
        IntentStore& store = *f.env->intentStore();
        HomeActions::captureNext(model, QStringLiteral("write the docs"), f.repo, QStringLiteral("main"), std::nullopt);
        QCOMPARE(store.currentNexts()->size(), 1);
        QCOMPARE(store.currentNexts()->constFirst().author, QStringLiteral("user"));
        HomeActions::dismissThread(model, f.repo, QStringLiteral("main"), std::nullopt);
        QVERIFY(store.currentNexts()->isEmpty());

        HomeActions::captureQueue(model, QStringLiteral("Later"), QStringLiteral("try the other parser"), f.repo, std::nullopt);
        const QString id = store.queueItems()->constFirst().id;
        HomeActions::dismissParked(model, QStringLiteral("t") + id); // a tangent's id: the queue item stays
        QCOMPARE(store.queueItems()->size(), 1);
        HomeActions::dismissParked(model, QStringLiteral("q") + id);
        QVERIFY(store.queueItems()->isEmpty());

        HomeActions::skipReview(model, f.repo, QStringLiteral("main"), QStringLiteral("abc123"));
        QVERIFY(store.currentReads()->constFirst().wasSkipped);

        MemoryCardRecord card;
        card.sessionId = QStringLiteral("s-1");
        card.repoPath = f.repo;
        card.branch = QStringLiteral("main");
        card.next = QStringLiteral("ship it");
        HomeActions::resumeCard(model, card); // no project holds the repository
        QVERIFY(f.controller()->workspace().spaces.isEmpty());
        const Space space = f.space(QStringLiteral("Work"));
        const Project project = *f.controller()->addProject(f.repo, space.id);
        HomeActions::resumeCard(model, card);
        const QList<Panel> panels = f.controller()->project(project.id)->panels;
        QCOMPARE(panels.size(), 1);
        QCOMPARE(model.selectedProject()->activePanelId, std::optional(panels.constFirst().id));
        // The program starts on the launch workers.
        const QString prompt = QStringLiteral("Your task: Resume the thread on main. Next: ship it");
        QTRY_VERIFY(f.controller()->launchArgs(panels.constFirst().id).value_or(QStringList()).contains(prompt));
    }
};

QTEST_MAIN(WindowSceneTest)
#include "tst_WindowScene.moc"
