// The welcome's window over a real environment (offscreen): the coordinator's
// single window and single end, the demonstration on the real inbox and
// notch and its removal however the run ends, the agent step over real login
// shells, the space, project and theme steps, and pictures of every page in
// the light and the dark appearance.

#include "../UI/Window/WindowFixture.h"
#include "Orlo/App/OnboardingCoordinator.h"
#include "Orlo/Notch/NotchHostWindow.h"
#include "Orlo/Onboarding/AgentSetupCard.h"
#include "Orlo/Onboarding/AgentSetupModel.h"
#include "Orlo/Onboarding/AttentionStepCard.h"
#include "Orlo/Onboarding/BerthStepCard.h"
#include "Orlo/Onboarding/LiquidMetalButton.h"
#include "Orlo/Onboarding/OnboardingFlow.h"
#include "Orlo/Onboarding/OnboardingLook.h"
#include "Orlo/Onboarding/ProjectFolderChooser.h"
#include "Orlo/Onboarding/ThemeStepCard.h"
#include "Orlo/UI/Chrome/GlassLadder.h"
#include "Orlo/UI/Chrome/SaveFailureNotice.h"
#include "Orlo/UI/NewPanel/AgentInstallGuide.h"
#include "Orlo/UI/Spaces/SpaceEssentialsForm.h"
#include "Orlo/UI/Theme/ThemeStore.h"
#include "OrloCore/Attention/NotificationPrefs.h"
#include "OrloShell/Attention/InboxModel.h"
#include "OrloShell/Attention/NativeNotifier.h"
#include "OrloShell/Launch/AgentAvailability.h"
#include "OrloShell/Terminal/DesktopAppearance.h"
#include "Support/AgentHome.h"
#include "Support/OrdinaryUser.h"
#include "Support/PictureFolder.h"
#include "Support/Shell/NotificationServer.h"
#include "Support/Shell/PrivateBus.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSet>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace orlo;

namespace {

struct World {
    std::unique_ptr<test::WindowFixture> f;
    std::unique_ptr<OnboardingCoordinator> coordinator;
    QStringList chosen; // folders the fake chooser answers, in turn

    explicit World(const std::function<void(AppEnvironment::Services&)>& adjust = {})
    {
        f = std::make_unique<test::WindowFixture>(WindowServices{}, false, adjust);
        coordinator = std::make_unique<OnboardingCoordinator>(*f->env, *f->windows, [this](QWidget*) {
            return chosen.isEmpty() ? QString() : chosen.takeFirst();
        });
    }
    ~World() { coordinator.reset(); }

    AppEnvironment& env() const { return *f->env; }
    OnboardingWindow* window() const { return coordinator->window(); }
    OnboardingFlow* flow() const { return coordinator->flow(); }
    template <class Page>
    Page* page() const
    {
        return window() ? qobject_cast<Page*>(window()->page()) : nullptr;
    }
    std::optional<int> record() const { return OnboardingState(*f->env->settings()).completedVersion(); }
    void open()
    {
        coordinator->present();
        QVERIFY(window());
        window()->resize(1440, 900);
        QTRY_VERIFY(window()->isSettled());
    }
    void goTo(OnboardingStep step)
    {
        while (flow()->page() != OnboardingPage::at(step)) {
            if (!flow()->page().coldOpen && int(flow()->page().step) > int(step))
                flow()->back();
            else
                flow()->advance();
        }
        window()->settle();
    }
};

void snapshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORLO_WINDOW_SNAPSHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(30);
    widget->grab().save(folder + QStringLiteral("/onboarding-") + name + QStringLiteral(".png"));
}

} // namespace

// How many colours a picture holds, counted on a grid of every 8th pixel: a
// page that drew nothing holds one or two.
int colourCount(const QImage& picture)
{
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 8) {
        for (int x = 0; x < picture.width(); x += 8)
            colours.insert(picture.pixel(x, y));
    }
    return int(colours.size());
}

class OnboardingWindowTest : public QObject {
    Q_OBJECT

    test::PictureFolder m_pictures;

    // The widget as drawn, kept in the test's picture folder to look at; it
    // must have drawn something.
    void picture(QWidget* widget, const QString& name)
    {
        QTest::qWait(30);
        const QImage drawn = widget->grab().toImage();
        QVERIFY(drawn.save(m_pictures.path(QStringLiteral("onboarding-") + name + QStringLiteral(".png"))));
        QVERIFY2(colourCount(drawn) > 8, qPrintable(name + QStringLiteral(" is blank")));
    }

private slots:
    void cleanup() { m_pictures.noteResult(); }

    // One window however often it is asked for; the attention step drives
    // the real notch and inbox, ignoring live counts, and closing the window
    // there ends the run exactly as finishing does.
    void closingOnTheAttentionStepRestoresTheLiveNotch()
    {
        World w;
        NotchHostWindow* notch = w.env().notch();
        QVERIFY(notch);
        w.open();
        OnboardingWindow* window = w.window();
        QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(window->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(window->windowHandle()->property("orloOnboarding").toBool());
        w.goTo(OnboardingStep::agents);
        w.coordinator->present(true);
        QCOMPARE(w.window(), window);
        QCOMPARE(w.flow()->page(), OnboardingPage::at(OnboardingStep::agents));

        w.goTo(OnboardingStep::attention);
        QCOMPARE(w.env().inbox()->rows().size(), 3);
        QTRY_VERIFY(notch->isExpanded());
        QCOMPARE(notch->chipState().which, NotchChipState::Case::rows);
        const int shown = notch->chipState().count;
        notch->update(0, 0, {}); // live counts while the example runs: ignored
        QCOMPARE(notch->chipState().count, shown);
        QVERIFY(!w.record());

        window->close();
        QCOMPARE(w.record(), std::optional<int>(1));
        QVERIFY(!w.coordinator->isPresenting());
        QVERIFY(!w.env().inbox()->demoRows());
        QVERIFY(w.env().inbox()->rows().isEmpty());
        QVERIFY(!notch->isExpanded());
        QCOMPARE(notch->chipState().which, NotchChipState::Case::hidden);
    }

    // Start-up with the welcome's step installed: a workspace with a space
    // (even one named as an old demonstration space was) keeps it and shows
    // no welcome; an empty one with no record shows it.
    void theStartUpStep()
    {
        World w;
        const Space demo = w.f->space(QStringLiteral("Demo Harbour"));
        w.coordinator->installStartStep();
        w.env().startIfNeeded();
        QVERIFY(!w.coordinator->isPresenting());
        QCOMPARE(w.f->controller()->workspace().spaces.size(), 1);
        QCOMPARE(w.f->controller()->workspace().spaces.first().id, demo.id);

        World empty;
        empty.coordinator->installStartStep();
        empty.env().startIfNeeded();
        QVERIFY(empty.coordinator->isPresenting());
        QCOMPARE(empty.flow()->committedSpaceId, std::nullopt);
    }

    // The last step's "Next" ends the run once (the window's own dismissal
    // does not end it again); a replay opens a fresh run on the welcome,
    // adopting the active space.
    void theLastStepEndsOnceAndAReplayStartsAfresh()
    {
        World w;
        int completions = 0;
        const auto mark = w.coordinator->markCompleted;
        w.coordinator->markCompleted = [&] {
            ++completions;
            mark();
        };
        w.open();
        w.goTo(OnboardingStep::theme);
        auto* theme = w.page<ThemeStepCard>();
        QVERIFY(theme);
        theme->layoutView()->primaryButton()->click();
        QCOMPARE(completions, 1);
        QVERIFY(!w.coordinator->isPresenting());
        QCOMPARE(w.record(), std::optional<int>(1));

        const Space space = w.f->space(QStringLiteral("Work"));
        w.f->controller()->setActiveSpaceId(space.id);
        w.open();
        QCOMPARE(w.flow()->page(), OnboardingPage::welcome());
        QCOMPARE(w.flow()->committedSpaceId, std::optional(space.id));
        w.goTo(OnboardingStep::berth);
        QCOMPARE(w.page<BerthStepCard>()->form()->draft().name, QStringLiteral("Work"));
        w.goTo(OnboardingStep::agents); // back is not forward: ends nothing
        QVERIFY(w.coordinator->isPresenting());
        w.page<AgentSetupCard>()->layoutView()->secondaryButton()->click(); // "Set up later"
        QCOMPARE(completions, 2);
        QVERIFY(!w.coordinator->isPresenting());
    }

    // Demonstration rows never reach the desktop's notifications: a real
    // notifier on a private bus with a test notification server, the
    // application in the background.
    void theExampleRowsAreNoNews()
    {
        PrivateBus bus;
        if (!bus.isRunning())
            QSKIP("no dbus-daemon for a private bus");
        NotificationServer server(bus.connect(QStringLiteral("server")), {QStringLiteral("actions")});
        QVERIFY(server.isRegistered());
        const QDBusConnection client = bus.connect(QStringLiteral("client"));
        World w([client](AppEnvironment::Services& s) {
            s.isAppActive = [] { return false; };
            s.makeNotifier = [client](AlertOpened onJump) {
                return std::make_unique<NativeNotifier>(std::move(onJump), client);
            };
        });
        w.env().startIfNeeded();
        w.open();
        w.goTo(OnboardingStep::attention);
        QCOMPARE(w.env().inbox()->rows().size(), 3);
        auto* attention = w.page<AttentionStepCard>();
        attention->showChoice()->click(); // off and on again: the example is sent anew
        attention->showChoice()->click();
        attention->nextButton()->click();
        w.goTo(OnboardingStep::theme);
        w.window()->close();
        QTest::qWait(300);
        QVERIFY2(server.calls.filter(QStringLiteral("notify")).isEmpty(), qPrintable(server.calls.join(", ")));
    }

    // A settings file that cannot be written (its folder is a regular file,
    // unwritable to root too): the attention and theme choices say so on
    // their card, naming the file.
    void aChoiceTheSettingsFileRefusesIsToldOnItsCard()
    {
        QTemporaryDir dir;
        test::writeFile(dir.filePath("blocker"), "a file where a folder should be");
        const QString unwritable = dir.filePath("blocker/preferences.ini");
        World w([&unwritable](AppEnvironment::Services& s) { s.settingsPath = unwritable; });
        const QString reason = QStringLiteral("cannot write ") + unwritable;
        const auto shown = [](QWidget* card) {
            const auto notices = card->findChildren<SaveFailureNotice*>();
            const auto found = std::find_if(notices.begin(), notices.end(), [](const SaveFailureNotice* n) { return n->isVisible(); });
            return found == notices.end() ? QString() : (*found)->text();
        };
        w.open();
        w.goTo(OnboardingStep::attention);
        auto* attention = w.page<AttentionStepCard>();
        attention->quietChoice()->click();
        QCOMPARE(shown(attention), SaveFailureNotice::message(QStringLiteral("the notification settings"), reason));
        w.goTo(OnboardingStep::theme);
        auto* theme = w.page<ThemeStepCard>();
        for (ThemeOption* option : theme->options()) {
            if (option->theme() != w.f->windows->themeStore()->theme() && option->theme() != OrloTheme::glass) {
                option->click();
                break;
            }
        }
        QCOMPARE(shown(theme), SaveFailureNotice::message(QStringLiteral("the theme"), reason));
        snapshot(w.window(), QStringLiteral("theme-unsaved"));
    }

    // The two choices write the preferences at once; attention off dims
    // "Keep quiet" and sends the example with no working count.
    void theAttentionChoices()
    {
        World w;
        QStringList chips;
        w.open();
        w.goTo(OnboardingStep::attention);
        auto* card = w.page<AttentionStepCard>();
        NotificationPrefsStore* prefs = w.env().notificationPrefs();
        QCOMPARE(card->consequence()->text(), QStringLiteral("They appear up there, and Orlo pings you once."));
        QVERIFY(card->showChoice()->isOn());
        QVERIFY(!card->quietChoice()->isOn());
        snapshot(w.window(), QStringLiteral("attention-light"));

        card->quietChoice()->click();
        QVERIFY(prefs->prefs().muted);
        QCOMPARE(card->consequence()->text(), QStringLiteral("They appear up there. No sound, no banner."));
        card->showChoice()->click();
        QVERIFY(!prefs->prefs().attentionEnabled);
        QVERIFY(!card->quietChoice()->isEnabled());
        QVERIFY(!card->quietChoice()->isOn()); // shown off, stored on
        QVERIFY(prefs->prefs().muted);
        QCOMPARE(card->consequence()->text(), QStringLiteral("Nothing will reach you. Another tool is watching."));
        QTRY_VERIFY(w.env().notch()->isExpanded()); // the example shows even with attention off
        snapshot(w.window(), QStringLiteral("attention-off"));
        card->quietChoice()->click(); // disabled: nothing
        QVERIFY(prefs->prefs().muted);
        card->showChoice()->click();
        QVERIFY(card->quietChoice()->isOn());

        // Back releases the notch; the example rows stay until the end.
        w.flow()->back();
        w.window()->settle();
        QTRY_VERIFY(!w.env().notch()->isExpanded());
        QCOMPARE(w.env().inbox()->rows().size(), 3);
    }

    // Found, looking and missing rows over real login shells: nothing on the
    // path at first (the red callout and both guides), then "Check again"
    // after a .profile line puts the pinned agents on the login shell's
    // path: both found, and the environment's map says the same.
    void theAgentStepWithRealShells()
    {
        const QString claude = test::AgentHome::program(AgentID::claudeCode);
        const QString codex = test::AgentHome::program(AgentID::codex);
        if (claude.isEmpty() || codex.isEmpty())
            QSKIP("the pinned agents are not installed");
        QTemporaryDir home;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("HOME", home.path().toUtf8());
        qputenv("PATH", "/usr/bin:/bin");
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", oldHome);
            qputenv("PATH", oldPath);
        });
        World w([](AppEnvironment::Services& s) {
            s.agentLookup = [](const AgentDescriptor& agent) {
                AgentDescriptor onlyTheShell = agent;
                onlyTheShell.fallbackInstallPaths = {};
                return AgentAvailability::locate(onlyTheShell, QStringLiteral("/bin/bash"));
            };
        });
        w.open();
        w.goTo(OnboardingStep::agents);
        auto* card = w.page<AgentSetupCard>();
        // Nothing looked up yet: spinners, no callout.
        QVERIFY(card->callout()->isHidden());
        QVERIFY(w.window()->findChild<QWidget*>(QStringLiteral("agentProbing")));
        snapshot(w.window(), QStringLiteral("agents-probing"));
        QTRY_VERIFY_WITH_TIMEOUT(w.window()->agentSetup()->foundNoAgents(), 30000);
        QTRY_VERIFY(card->installGuide(AgentID::claudeCode) && card->installGuide(AgentID::codex));
        QVERIFY(!card->callout()->isHidden());
        snapshot(w.window(), QStringLiteral("agents-missing"));

        test::writeFile(home.filePath(".profile"), "PATH=\"" + QFileInfo(claude).absolutePath().toUtf8() + ":"
                                                       + QFileInfo(codex).absolutePath().toUtf8() + ":$PATH\"\nexport PATH\n");
        card->installGuide(AgentID::codex)->checkAgainButton()->click();
        QVERIFY(card->isRechecking());
        QTRY_VERIFY_WITH_TIMEOUT(!card->isRechecking(), 30000);
        QTRY_VERIFY(card->pathLabel(AgentID::claudeCode) && card->pathLabel(AgentID::codex));
        QCOMPARE(card->pathLabel(AgentID::claudeCode)->text(), QFileInfo(claude).absolutePath() + QStringLiteral("/claude"));
        QVERIFY(card->callout()->isHidden());
        QCOMPARE(w.env().agentPaths().value(AgentID::claudeCode), std::optional(card->pathLabel(AgentID::claudeCode)->text()));
        QCOMPARE(w.env().agentPaths().value(AgentID::codex), std::optional(card->pathLabel(AgentID::codex)->text()));
        snapshot(w.window(), QStringLiteral("agents-found"));
    }

    // The space step keeps "Next" off for a blank name and writes one space;
    // the project step adds the chosen folder once and goes on whatever
    // the chooser answers.
    void theSpaceAndProjectSteps()
    {
        World w;
        w.open();
        w.goTo(OnboardingStep::berth);
        auto* berth = w.page<BerthStepCard>();
        QCOMPARE(berth->form()->draft().name, QStringLiteral("Personal"));
        berth->form()->nameField()->setText(QStringLiteral("   "));
        QVERIFY(!berth->layoutView()->primaryButton()->isEnabled());
        berth->layoutView()->primaryButton()->click();
        QCOMPARE(w.flow()->page(), OnboardingPage::at(OnboardingStep::berth));
        berth->form()->nameField()->setText(QStringLiteral(" Work "));
        QVERIFY(berth->layoutView()->primaryButton()->isEnabled());
        snapshot(w.window(), QStringLiteral("space"));
        berth->layoutView()->primaryButton()->click();
        w.window()->settle();
        QCOMPARE(w.f->controller()->workspace().spaces.size(), 1);
        QCOMPARE(w.f->controller()->workspace().spaces.first().name, QStringLiteral("Work"));

        // The root, and a folder that is not there: nothing added, the step
        // stays and says why.
        w.chosen = {QStringLiteral("/"), w.f->repo + QStringLiteral("/gone"), w.f->repo, w.f->repo};
        auto* project = w.page<ProjectStepCard>();
        QVERIFY(project);
        QVERIFY(project->listedProjects().isEmpty());
        for (const char* refused : {"The whole file system can't be a project", "doesn't exist"}) {
            project->layoutView()->primaryButton()->click();
            w.window()->settle();
            QCOMPARE(w.flow()->page(), OnboardingPage::at(OnboardingStep::project));
            QVERIFY2(project->refusal().contains(QLatin1String(refused)), qPrintable(project->refusal()));
            QVERIFY(w.f->controller()->workspace().spaces.first().projects.isEmpty());
        }
        snapshot(w.window(), QStringLiteral("project-refused"));
        project->layoutView()->primaryButton()->click();
        w.window()->settle();
        QCOMPARE(w.flow()->page(), OnboardingPage::at(OnboardingStep::theme));
        w.flow()->back();
        w.window()->settle();
        QCOMPARE(w.page<ProjectStepCard>()->listedProjects(), QStringList{QStringLiteral("project")});
        w.page<ProjectStepCard>()->layoutView()->primaryButton()->click(); // the same folder again
        QCOMPARE(w.f->controller()->workspace().spaces.first().projects.size(), 1);
        QCOMPARE(w.flow()->page(), OnboardingPage::at(OnboardingStep::theme));
        w.flow()->back();
        w.window()->settle();
        w.page<ProjectStepCard>()->layoutView()->primaryButton()->click(); // cancelled
        QCOMPARE(w.flow()->page(), OnboardingPage::at(OnboardingStep::theme));
    }

    // The folder chooser opens above the full-screen welcome, parented to it
    // and kept on top: a modal dialog hidden behind it would leave the
    // welcome waiting.
    // A folder the user may not list or enter is refused on the project
    // step, which says why. Root opens every folder: this runs as an
    // ordinary user.
    void theProjectStepRefusesAnUnopenableFolder()
    {
        if (test::isRoot()) {
            const test::OrdinaryUserRun run = test::rerunAsOrdinaryUser(QString::fromLatin1(QTest::currentTestFunction()));
            QVERIFY2(run.passed, qPrintable(run.output));
            return;
        }
        World w;
        const QString locked = w.f->repo + QStringLiteral("/locked");
        QVERIFY(QDir().mkpath(locked + QStringLiteral("/inside")));
        QVERIFY(QFile::setPermissions(locked, QFileDevice::Permissions()));
        const auto unlock = qScopeGuard([&] { QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); });
        w.open();
        w.goTo(OnboardingStep::berth);
        w.page<BerthStepCard>()->layoutView()->primaryButton()->click();
        w.window()->settle();
        w.chosen = {locked};
        auto* project = w.page<ProjectStepCard>();
        QVERIFY2(project, "the project step does not show");
        project->layoutView()->primaryButton()->click();
        w.window()->settle();
        QCOMPARE(w.flow()->page(), OnboardingPage::at(OnboardingStep::project));
        QVERIFY2(project->refusal().startsWith(QStringLiteral("You don't have permission to open \u201c%1\u201d").arg(locked)),
                 qPrintable(project->refusal()));
        QVERIFY(w.f->controller()->workspace().spaces.first().projects.isEmpty());
    }

    void theFolderChooserIsAboveTheWelcome()
    {
        World w;
        w.open();
        w.window()->show();
        QString flags;
        QTimer::singleShot(300, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            flags = QStringLiteral("%1 %2 %3")
                        .arg(bool(dialog->windowFlags() & Qt::WindowStaysOnTopHint))
                        .arg(dialog->parentWidget() == w.window())
                        .arg(dialog->isVisible());
            dialog->reject();
        });
        QCOMPARE(ProjectFolderChooser::choose(w.window()), QString());
        QCOMPARE(flags, QStringLiteral("1 1 1"));
    }

    // Choosing Glass sets the most transparent level every time and shows
    // the ladder; another theme hides it and keeps the level.
    void theThemeStep()
    {
        World w;
        w.open();
        const Space space = w.f->space(QStringLiteral("Work"));
        w.flow()->committedSpaceId = space.id;
        w.goTo(OnboardingStep::theme);
        auto* theme = w.page<ThemeStepCard>();
        ThemeStore* store = w.f->windows->themeStore();
        GlassGraduationStore* glass = w.f->windows->glassStore();
        QCOMPARE(theme->options().size(), 4);
        QCOMPARE(theme->preview()->content(), (WorkspacePreviewContent{"Work", "orlo", true}));
        snapshot(w.window(), QStringLiteral("theme-system"));
        theme->options().at(3)->click();
        QCOMPARE(store->theme(), OrloTheme::glass);
        QCOMPARE(glass->graduation(), GlassGraduation::crazy);
        QVERIFY(theme->ladder()->isVisibleTo(theme));
        QVERIFY(!theme->preview()->treatment().isOpaque());
        snapshot(w.window(), QStringLiteral("theme-glass"));
        glass->setGraduation(GlassGraduation::tuned);
        theme->options().at(3)->click();
        QCOMPARE(glass->graduation(), GlassGraduation::crazy);
        theme->options().at(1)->click();
        QCOMPARE(store->theme(), OrloTheme::dark);
        QCOMPARE(glass->graduation(), GlassGraduation::crazy);
        QVERIFY(!theme->ladder()->isVisibleTo(theme));
        QVERIFY(theme->preview()->treatment().isOpaque());
        int selected = 0;
        for (ThemeOption* option : theme->options())
            selected += option->isSelected();
        QCOMPARE(selected, 1);
    }

    // Every page in the light and the dark appearance, and the button's
    // hover, press and Reduce Motion, as pictures to look at (in the test's
    // own folder, ORLO_RENDER_DIR when set); each has drawn something.
    void pictures()
    {
        // A theme an earlier case chose is still applied over the desktop's.
        DesktopAppearance::instance()->setOverride(std::nullopt);
        World w;
        w.open();
        for (bool dark : {false, true}) {
            DesktopAppearance::instance()->setAppearance(dark ? Appearance::dark : Appearance::light);
            QCOMPARE(w.window()->look()->dark(), dark);
            const QString tone = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
            w.window()->settle();
            picture(w.window(), QStringLiteral("cold") + tone);
            const QList<OnboardingStep> steps{OnboardingStep::agents, OnboardingStep::attention, OnboardingStep::berth,
                                              OnboardingStep::project, OnboardingStep::theme};
            for (OnboardingStep step : steps) {
                w.goTo(step);
                picture(w.window(), w.flow()->page().identity() + tone);
            }
            w.page<ThemeStepCard>()->choose(OrloTheme::glass);
            picture(w.window(), QStringLiteral("theme-glass") + tone);
            w.page<ThemeStepCard>()->choose(OrloTheme::system);
            while (w.flow()->page() != OnboardingPage::at(OnboardingStep::agents))
                w.flow()->back();
            w.window()->settle();
        }
        OnboardingLook look;
        QWidget stage;
        stage.resize(220, 80);
        stage.setStyleSheet(QStringLiteral("background: #f1ebdd;"));
        LiquidMetalButton button(QStringLiteral("Next"), LiquidMetalProminence::primary, false, &stage);
        button.resize(button.sizeHint());
        button.move(30, 10);
        stage.show();
        picture(&stage, QStringLiteral("button-rest"));
        QTest::mouseMove(&button, button.rect().center());
        QEnterEvent enter(QPointF(40, 20), QPointF(40, 20), QPointF(40, 20));
        QApplication::sendEvent(&button, &enter);
        QTest::qWait(1000);
        picture(&stage, QStringLiteral("button-hover"));
        QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(40, 20));
        QTest::qWait(500);
        picture(&stage, QStringLiteral("button-pressed"));
        button.setReduceMotion(true);
        QTest::qWait(400);
        picture(&stage, QStringLiteral("button-pressed-reduce-motion"));
        QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(40, 20));
    }
};

QTEST_MAIN(OnboardingWindowTest)
#include "tst_OnboardingWindow.moc"
