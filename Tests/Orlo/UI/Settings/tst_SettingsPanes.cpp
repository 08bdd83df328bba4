/*
 * Drives the settings sheet and its panes through real widgets, then checks what reached the
 * stores, the workspace, the clipboard or the disk. Tests that need a window build a
 * SettingsWorld, ask it for a route and get back the sheet showing that route; a few others build
 * a single pane or form directly over the same stores. The home folder is set once, before the
 * first test, and is shared by all of them, as are the application's palette and theme, so tests
 * that switch the theme put it back at the end. With ORLO_RENDER_DIR set, many tests also save
 * pictures, which no check depends on.
 */
#include "../Window/WindowFixture.h"
#include "Support/IssueTrackerStandIn.h"

#include "Orlo/App/AppChrome.h"
#include "Orlo/App/QuitController.h"
#include "Orlo/App/SettingsWiring.h"
#include "Orlo/Environment/DevTools.h"
#include "Orlo/Environment/FeedbackServices.h"
#include "Orlo/Environment/OrloUpdater.h"
#include "OrloShell/Feedback/UsageSignalReporter.h"
#include "Orlo/UI/Chrome/GlassLadder.h"
#include "Orlo/UI/Chrome/SaveFailureNotice.h"
#include "Orlo/UI/Settings/AboutSettingsView.h"
#include "Orlo/UI/Agents/AgentsSettingsView.h"
#include "Orlo/UI/Review/ReviewerSettingsView.h"
#include "Orlo/UI/Settings/AppearanceSettingsView.h"
#include "Orlo/UI/Settings/IdentityManager.h"
#include "Orlo/UI/Settings/NotificationsSettingsView.h"
#include "Orlo/UI/Settings/OrloSettingsView.h"
#include "Orlo/UI/Settings/ProviderAccounts.h"
#include "Orlo/UI/Settings/ReleaseNotesView.h"
#include "Orlo/UI/Settings/SpacesSettingsPane.h"
#include "Orlo/UI/Sidebar/PanelRowLook.h"
#include "Orlo/UI/Skills/SkillDetailView.h"
#include "Orlo/UI/Skills/SkillsPane.h"
#include "Orlo/UI/Spaces/SpaceEssentialsForm.h"
#include "Orlo/UI/Theme/ThemeApplier.h"
#include "Orlo/UI/Theme/ThemeStore.h"
#include "Orlo/UI/Window/WindowSheets.h"
#include "OrloCore/Attention/NotificationPrefs.h"
#include "OrloCore/Skills/SkillRoots.h"
#include "OrloShell/Launch/IdentityStore.h"
#include "Support/LiveThemeSwitch.h"
#include "Support/SkillTree.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QToolButton>
#include <QPointer>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

// Saves the widget as a light and a dark picture when ORLO_RENDER_DIR names a folder, and does
// nothing otherwise. It sets the application palette directly, without going through a theme
// store, and leaves the light one in place whatever was there before, so call it after the checks
// that depend on colours.
void render(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORLO_RENDER_DIR");
    if (folder.isEmpty())
        return;
    // A pane shown on its own has no sheet to give it a size, so it gets a fixed one. Dialogs keep
    // the size they chose, and a pane inside a sheet is not a window and keeps its layout.
    if (widget->isWindow() && !qobject_cast<QDialog*>(widget))
        widget->resize(780, 480);
    for (const bool dark : {false, true}) {
        QApplication::setPalette(ThemeApplier::palette(dark));
        // Lets the widgets handle the palette change before they are grabbed; without it, styling
        // that is redone through events could still show the previous colours.
        QApplication::processEvents();
        // The name "settings-about-usage" gives settings-about-usage-light.png and
        // settings-about-usage-dark.png. The result of save() is not looked at, so a folder that
        // does not exist costs the pictures but fails no test.
        widget->grab().save(folder + QLatin1Char('/') + name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light")) + QStringLiteral(".png"));
    }
    QApplication::setPalette(ThemeApplier::palette(false));
}

// How far a label's text stands apart from the window behind it: the
// lightness of the text laid over the background at its opacity, against the
// background's.
int contrast(const QLabel* label)
{
    const QColor text = label->palette().color(QPalette::WindowText);
    const QColor ground = label->palette().color(QPalette::Window);
    const double a = text.alphaF();
    // Ordinary alpha blending on the 0 to 255 lightness scale. Black text at opacity 0.6 over a
    // ground of 240 is laid at 0.6 * 0 + 0.4 * 240 = 96, which makes a contrast of 144. Text with
    // zero opacity lands on the ground itself and gives 0.
    const double laid = a * text.lightness() + (1 - a) * ground.lightness();
    // The sign is dropped, so light on dark counts the same as dark on light. The fraction is cut
    // off, not rounded: 49.9 becomes 49 and stays under a limit of 50.
    return int(std::abs(laid - ground.lightness()));
}

// How light an icon's drawn pixels are, on average, each by its opacity.
int inkLightness(const QIcon& icon)
{
    // The loops go by the image's own width and height, since an icon may hand back a pixmap of
    // another size than the one asked for.
    const QImage image = icon.pixmap(16, 16).toImage();
    double sum = 0;
    double weight = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Weighting by opacity keeps the transparent surroundings out of the average. One
            // opaque pixel of lightness 200 and one half-opaque pixel of 80 give a sum of 240 over
            // a weight of 1.5, so 160.
            sum += pixel.alphaF() * pixel.lightness();
            weight += pixel.alphaF();
        }
    }
    // An icon with nothing drawn has no average. The -1 avoids a division by zero and also fails a
    // "lighter than 128" check, so a blank icon cannot pass as a light one.
    return weight > 0 ? int(sum / weight) : -1;
}

// The settings sheet of a real window over a real environment.
struct SettingsWorld {
    // Must stay declared before density, which is built from this fixture's settings. Members are
    // destroyed in reverse, so the density store also goes before the settings it refers to.
    WindowFixture f;
    PanelRowDensityStore density{*f.env->settings()};
    // Filled by the first open(), or set by a test that opens the window itself, in which case
    // open() uses that window.
    WorkspaceWindow* window = nullptr;

    // The adjust function is passed on to the fixture, so a test can change services such as the
    // settings path or the build information. services() runs here while density and window are
    // not yet initialised, which is why it may store this but must not read those members.
    explicit SettingsWorld(const std::function<void(AppEnvironment::Services&)>& adjust = {})
        : f(services(), false, adjust)
    {
    }
    WindowServices services()
    {
        WindowServices s;
        // The factory is looked up when a sheet is wanted, not when the services are put together,
        // because f.env and density do not exist yet at that point. The lambda keeps this, so a
        // SettingsWorld must stay where it was built and not be copied or moved.
        s.makeSettings = [this](WindowSceneModel* model, QWidget* parent) {
            return SettingsWiring::factory(*f.env, &density)(model, parent);
        };
        return s;
    }
    // Opens the window if there is none, sets the route on its model and waits up to five seconds
    // for a sheet showing that route. Returns null when none appears, so callers check the result
    // before using it.
    OrloSettingsView* open(const SettingsRoute& route)
    {
        if (!window)
            window = f.windows->open(WindowLaunchSpec{});
        window->model()->setSettingsRoute(route);
        OrloSettingsView* sheet = nullptr;
        // The surface is looked up again on each turn because a change of route may replace the
        // sheet. Comparing the route as well keeps a sheet left from an earlier call from being
        // taken for the new one.
        const bool opened = QTest::qWaitFor([&] {
            sheet = qobject_cast<OrloSettingsView*>(window->sheets()->surface(QStringLiteral("settings")));
            return sheet && sheet->route() == route;
        }, 5000);
        // After a timeout the variable may still hold a sheet with some other route, so null is
        // returned in its place.
        return opened ? sheet : nullptr;
    }
};

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name. Settings and windows belong to a test's own SettingsWorld, while whatever
// is written under the home folder stays for the tests after it.
class SettingsPanesTest : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so paths under it stay valid from the first test to the
    // last; the folder is removed when the object is destroyed.
    QTemporaryDir m_home;

private Q_SLOTS:
    // Qt Test calls this once before the first test, so HOME points at the temporary folder before
    // any environment is built and reads it.
    void initTestCase()
    {
        // Identities live under the home folder.
        qputenv("HOME", m_home.path().toUtf8());
    }

    // The expected ids are made of the pane, the skills focus and the space, joined by slashes,
    // with "-" for a part that is absent.
    void routeIds_data()
    {
        // The enums travel as plain integers and are cast back in the test. An integer column also
        // leaves room for -1, which stands for no focus.
        QTest::addColumn<int>("pane");
        QTest::addColumn<int>("focusKind"); // -1: none
        QTest::addColumn<QString>("focusValue");
        QTest::addColumn<QString>("space");
        QTest::addColumn<QString>("id");
        QTest::newRow("plain") << int(SettingsPane::spaces) << -1 << "" << "" << "spaces/-/-";
        QTest::newRow("a space") << int(SettingsPane::spaces) << -1 << "" << "S1" << "spaces/-/S1";
        QTest::newRow("skills of a space") << int(SettingsPane::skills) << int(SkillsFocus::Kind::space) << "work" << ""
                                           << "skills/space/work/-";
        // The focus value is an absolute path that brings its own leading slash, hence the double
        // slash: "skills/project/" followed by "/src/app" and then "/-" for no space.
        QTest::newRow("skills of a project") << int(SettingsPane::skills) << int(SkillsFocus::Kind::project) << "/src/app" << ""
                                             << "skills/project//src/app/-";
        // This kind of focus has no value, and the id then leaves the part out altogether instead
        // of writing an empty one or a "-".
        QTest::newRow("all skills") << int(SettingsPane::skills) << int(SkillsFocus::Kind::all) << "" << "" << "skills/all/-";
    }
    void routeIds()
    {
        QFETCH(int, pane);
        QFETCH(int, focusKind);
        QFETCH(QString, focusValue);
        QFETCH(QString, space);
        QFETCH(QString, id);
        // An empty string in the space column means no space at all, so it becomes nullopt.
        // Passing it on as an empty id would describe a different route.
        SettingsRoute route{SettingsPane(pane), std::nullopt, space.isEmpty() ? std::nullopt : std::optional<QString>(space)};
        if (focusKind >= 0)
            route.skillsFocus = SkillsFocus{SkillsFocus::Kind(focusKind), focusValue};
        QCOMPARE(route.id(), id);
        // A raw value has to lead back to the pane it came from. fromRawValue returns an optional,
        // so the expected side is wrapped to match.
        QCOMPARE(SettingsPanes::fromRawValue(SettingsPanes::rawValue(SettingsPane(pane))), std::optional<SettingsPane>(SettingsPane(pane)));
        // This number has to change along with the list whenever a pane is added or removed.
        QCOMPARE(SettingsPanes::all().size(), 8);
    }

    // Switches tabs in one open sheet and checks its size and the type of pane behind a tab. The
    // tabs are picked by position: 1 is Skills, 2 Agents, 3 Appearance and 5 Reviewer, so
    // reordering them breaks this test.
    void sheetSizesFollowTheTab()
    {
        SettingsWorld world;
        OrloSettingsView* sheet = world.open(SettingsRoute{});
        QVERIFY(sheet);
        QCOMPARE(sheet->selection(), SettingsPane::spaces);
        QCOMPARE(sheet->size(), OrloSettingsView::paneSize);
        // Skills takes a larger sheet, bounded by the screen it shows on.
        sheet->tabs()[1]->click();
        // boundedTo takes the smaller value for width and height separately, so on a small screen
        // one side may be cut while the other keeps its full measure.
        QCOMPARE(sheet->size(), OrloSettingsView::skillsSize.boundedTo(sheet->screen()->availableSize()));
        sheet->tabs()[3]->click();
        // Coming back from Skills has to shrink the sheet again; a sheet that only ever grew would
        // fail here.
        QCOMPARE(sheet->size(), OrloSettingsView::paneSize);
        QVERIFY(qobject_cast<AppearanceSettingsView*>(sheet->pane(SettingsPane::appearance)));
        sheet->tabs()[5]->click();
        QVERIFY(qobject_cast<ReviewerSettingsView*>(sheet->pane(SettingsPane::reviewer)));
        sheet->tabs()[2]->click();
        QVERIFY(qobject_cast<AgentsSettingsView*>(sheet->pane(SettingsPane::agents)));
        // Selects the panes one after another even when no pictures are wanted, so building and
        // showing them is exercised in ordinary runs too.
        for (const SettingsPane pane : SettingsPanes::all()) {
            sheet->select(pane);
            render(sheet, QStringLiteral("settings-") + SettingsPanes::rawValue(pane));
        }
        // Escape closes the sheet and clears the route.
        QTest::keyClick(sheet, Qt::Key_Escape);
        // The route and the surface are polled, because a dismissal may take further turns of the
        // event loop to reach both.
        QTRY_VERIFY(!world.window->model()->settingsRoute());
        QTRY_VERIFY(!world.window->sheets()->surface(QStringLiteral("settings")));
    }

    // Follows one space through rename, revert, refused deletion, move and real deletion. The
    // steps build on each other: later checks rely on the name and the order of spaces that
    // earlier ones left behind.
    void spacesPaneEditsThroughDrafts()
    {
        SettingsWorld world;
        const Space work = world.f.space(QStringLiteral("Work"));
        // Side is created after Work, so Work is the first space in the workspace. The lookups
        // with first() below rely on that.
        const Space side = world.f.space(QStringLiteral("Side"));
        const Project project = world.f.project(work.id, QStringLiteral("alpha"));
        OrloSettingsView* sheet = world.open(SettingsRoute{SettingsPane::spaces, std::nullopt, work.id});
        auto* pane = qobject_cast<SpacesSettingsPane*>(sheet->pane(SettingsPane::spaces));
        QVERIFY(pane);
        QTRY_COMPARE(pane->selectedSpaceId(), std::optional<QString>(work.id));
        SpaceDetailPane* detail = pane->detail();
        // A detail that has just been opened holds no edits, so there is nothing to save yet.
        QVERIFY(detail && !detail->saveButton()->isEnabled());
        // Rename, and meanwhile a panel is opened in the space: Save keeps it.
        detail->form()->nameField()->setText(QStringLiteral("Client"));
        QVERIFY(detail->saveButton()->isEnabled());
        // The title shows the stored name, not the draft, so it stays "Work" until the save has
        // gone through.
        QCOMPARE(detail->titleLabel()->text(), QStringLiteral("Work"));
        // The panel arrives after the draft was begun. If Save wrote back the whole space as it
        // was when editing started, the panel would be lost, and the panel count below would be 0
        // instead of 1.
        world.f.shell(project.id);
        detail->saveButton()->click();
        const Space saved = world.f.controller()->workspace().spaces.first();
        QCOMPARE(saved.name, QStringLiteral("Client"));
        QCOMPARE(saved.projects.value(0).panels.size(), 1);
        QTRY_COMPARE(detail->titleLabel()->text(), QStringLiteral("Client"));
        QVERIFY(!detail->saveButton()->isEnabled());
        // A blank name cannot be saved; Revert brings the stored values back.
        detail->form()->nameField()->setText(QStringLiteral("   "));
        // Three spaces count as no name, so Save is off. The text still differs from the stored
        // name, so Revert has to stay on as the way back.
        QVERIFY(!detail->saveButton()->isEnabled() && detail->revertButton()->isEnabled());
        detail->revertButton()->click();
        QCOMPARE(detail->form()->nameField()->text(), QStringLiteral("Client"));
        render(pane, QStringLiteral("settings-spaces-detail"));

        // Delete asks about the space as it is when pressed: renamed once
        // more, with an agent panel opened since.
        detail->form()->nameField()->setText(QStringLiteral("Clients"));
        detail->saveButton()->click();
        const PanelOpening agent = world.f.controller()->openAgentPanel(project.id, AgentID::claudeCode, QString());
        // The result has two layers, success and a panel that may be absent. Both are checked
        // because the id below is read through both.
        QVERIFY(agent && *agent);
        // The alert is expected to speak of work still going on, so the deletion must not be asked
        // for before the agent runs.
        QTRY_VERIFY(world.f.controller()->isRunning((*agent)->id));
        // The detail is still the same object as before the rename and the new panel. An alert
        // built from what it held at the start would therefore show here as an old name or a
        // missing agent.
        QCOMPARE(pane->detail(), detail);
        detail->deleteButton()->click();
        QVERIFY(pane->removalAlert());
        QCOMPARE(pane->removalAlert()->text(), QStringLiteral("Delete \u201cClients\u201d?"));
        QVERIFY2(pane->removalAlert()->informativeText().contains(QStringLiteral("still working")),
                 qPrintable(pane->removalAlert()->informativeText()));
        // Rejecting the alert must leave the space alone; the rename just below needs it to be
        // there still.
        pane->removalAlert()->reject();
        // The agent is stopped before the next rounds, so the deletion further down does not have
        // to deal with a running session.
        world.f.controller()->closePanel((*agent)->id, false, SessionEndCause::panelClosed);
        // Back to "Client", the name the second deletion alert is expected to ask about.
        detail->form()->nameField()->setText(QStringLiteral("Client"));
        detail->saveButton()->click();
        QCOMPARE(world.f.controller()->workspace().spaces.first().name, QStringLiteral("Client"));

        // New Space adds "New Space" with the person icon and selects it.
        pane->newSpaceButton()->click();
        // A new space goes to the end of the list, so last() finds it.
        const Space added = world.f.controller()->workspace().spaces.last();
        QCOMPARE(added.name, QStringLiteral("New Space"));
        QCOMPARE(added.icon, QStringLiteral("person"));
        QCOMPARE(pane->selectedSpaceId(), std::optional<QString>(added.id));

        // Dropping Client after Side moves it.
        pane->moveSpace(work.id, side.id, false);
        // The order was Client, Side, New Space. Putting Client after Side gives Side, Client, New
        // Space, so Client now has index 1.
        QCOMPARE(world.f.controller()->workspace().spaces.value(1).id, work.id);

        // Removing asks first, and names a running agent panel.
        pane->select(work.id);
        // The detail is asked for again here and not taken from the earlier variable, since
        // selecting other spaces in between may have replaced the widget. Waiting for the right id
        // keeps the click from hitting another space's Delete.
        QTRY_VERIFY(pane->detail() && pane->detail()->spaceId() == work.id);
        pane->detail()->deleteButton()->click();
        QMessageBox* alert = pane->removalAlert();
        QVERIFY(alert);
        QCOMPARE(alert->text(), QStringLiteral("Delete \u201cClient\u201d?"));
        QVERIFY(alert->informativeText().startsWith(QStringLiteral("Its projects and panels are removed")));
        // The button is found by its caption, so a changed wording leaves the alert unanswered and
        // the count below never drops from three to two.
        for (QAbstractButton* button : alert->buttons()) {
            if (button->text() == QLatin1String("Delete"))
                button->click();
        }
        QTRY_COMPARE(world.f.controller()->workspace().spaces.size(), 2);
        // The selection must move on to a space that still exists and not keep the id of the
        // deleted one.
        QTRY_VERIFY(pane->selectedSpaceId() && *pane->selectedSpaceId() != work.id);
    }

    // "Skills…" in the detail of a space with an account: the sheet shows
    // the skills pane of that space, the route stays on it.
    void skillsFromASpaceOpensTheSkillsPane()
    {
        SettingsWorld world;
        const Result<Identity> identity = world.f.controller()->addIdentity(QStringLiteral("Client"));
        QVERIFY(identity);
        // The space is given the new account's id, the condition under which its Skills button is
        // expected to show.
        const Space work = world.f.controller()->addSpace(QStringLiteral("Work"), QStringLiteral("folder"), identity->id, std::nullopt);
        OrloSettingsView* sheet = world.open(SettingsRoute{SettingsPane::spaces, std::nullopt, work.id});
        QVERIFY(sheet);
        auto* pane = qobject_cast<SpacesSettingsPane*>(sheet->pane(SettingsPane::spaces));
        QVERIFY(pane);
        QTRY_VERIFY(pane->detail() && pane->detail()->spaceId() == work.id);
        QTRY_VERIFY(pane->detail()->skillsButton()->isVisible());
        // The first sheet may be deleted once the second takes its place. A QPointer turns null in
        // that case, where a plain pointer would dangle.
        QPointer<OrloSettingsView> spaces = sheet;
        pane->detail()->skillsButton()->click();
        OrloSettingsView* skills = nullptr;
        // A sheet under the same surface name already exists, so waiting for any sheet would end
        // at once with the old one. The wait lasts until a different object is there.
        QTRY_VERIFY((skills = qobject_cast<OrloSettingsView*>(world.window->sheets()->surface(QStringLiteral("settings"))))
                    && skills != spaces.data());
        QCOMPARE(skills->route().pane, SettingsPane::skills);
        // Gives a late close of the first sheet time to happen. If that close cleared the route,
        // the new sheet would lose it, and the checks below would catch it.
        QTest::qWait(100);
        QVERIFY(world.window->model()->settingsRoute());
        QCOMPARE(world.window->model()->settingsRoute()->pane, SettingsPane::skills);
        QCOMPARE(world.window->sheets()->surface(QStringLiteral("settings")), skills);
        // Its own dismissal still takes the route.
        skills->reject();
        QTRY_VERIFY(!world.window->model()->settingsRoute());
    }

    // Uses the form on its own, outside the sheet, with a real controller behind it, so creating
    // an account here really adds an identity.
    void essentialsFormCreatesAccounts()
    {
        SettingsWorld world;
        SpaceEssentialsForm form(world.f.controller(), false);
        int changed = 0;
        form.onIdentitiesChanged = [&changed] { ++changed; };
        QCOMPARE(form.accountPicker()->currentText(), SpaceEssentialsForm::homeLabel);
        form.showNewAccount();
        form.newAccountName()->setText(QStringLiteral("   "));
        QVERIFY(!form.createAccountButton()->isEnabled());
        // Surrounding blanks are trimmed: "  Client  " has to appear in the picker as "Client".
        form.newAccountName()->setText(QStringLiteral("  Client  "));
        form.createAccountButton()->click();
        // One creation reports exactly one change; a second call would mean the owner refreshes
        // twice for the same account.
        QCOMPARE(changed, 1);
        QCOMPARE(form.accountPicker()->currentText(), QStringLiteral("Client"));
        // The new account is also chosen in the draft, so saving the space would use it without a
        // further pick.
        QVERIFY(form.draft().identityId.has_value());
        QVERIFY(!form.errorMessage());
        render(&form, QStringLiteral("settings-essentials-form"));
    }

    // Checks both directions: a theme set in the store has to show in the rows, and a click on a
    // row has to reach the store. Rows go by position, with theme row 2 for white, 3 for glass,
    // and density row 1 for expanded.
    void appearanceWritesTheStores()
    {
        SettingsWorld world;
        ThemeStore* themes = world.f.windows->themeStore();
        AppearanceSettingsView view(themes, &world.density, world.f.windows->glassStore());
        view.show();
        // isVisibleTo asks whether the ladder would show if the view did, so the answer does not
        // depend on the view's window already being on screen.
        const auto ladderShown = [&view] { return view.ladder()->isVisibleTo(&view); };
        themes->setTheme(OrloTheme::white);
        QVERIFY(view.themeRows()[2]->isSelected() && !ladderShown());
        view.themeRows()[3]->click();
        QCOMPARE(themes->theme(), OrloTheme::glass);
        QVERIFY(ladderShown());
        view.densityRows()[1]->click();
        QCOMPARE(world.density.density(), PanelRowDensity::expanded);
        QVERIFY(view.densityRows()[1]->isSelected());
        render(&view, QStringLiteral("settings-appearance-pane"));
        // The theme colours the whole application, not just this view, so it is put back for the
        // tests that follow.
        themes->setTheme(OrloTheme::system);
    }

    void notificationControlsLandInThePreferences()
    {
        SettingsWorld world;
        NotificationPrefsStore* store = world.f.env->notificationPrefs();
        // The display names come from a function, so the test needs no real screens. "HDMI-1" is
        // given twice on purpose, to see it listed once.
        NotificationsSettingsView view(store, [] { return QStringList{"HDMI-1", "HDMI-1", "eDP-1"}; });
        view.show();
        QVERIFY(view.notifyBox(InboxRow::Kind::errored)->isChecked());
        view.notifyBox(InboxRow::Kind::errored)->click();
        QCOMPARE(store->prefs().notify.value(InboxRow::Kind::errored), false);
        view.soundBox(InboxRow::Kind::blocked)->click();
        QCOMPARE(store->prefs().sound.value(InboxRow::Kind::blocked), false);
        // Muting quiets the kinds and the other sounds; attention off quiets everything.
        view.muteToggle()->click();
        QVERIFY(!view.kindSection()->isEnabled() && !view.otherSoundsSection()->isEnabled());
        // Muting is about sounds and notices by kind, so the notch section stays usable; it goes
        // off only with the attention switch below.
        QVERIFY(view.notchSection()->isEnabled());
        view.attentionToggle()->click();
        QVERIFY(!view.muteSection()->isEnabled() && !view.notchSection()->isEnabled());
        // Both switches are put back, so the display and size controls are tried in their enabled
        // state.
        view.attentionToggle()->click();
        view.muteToggle()->click();
        // One option per display name, a stored one that is gone at the end.
        NotificationPrefs prefs = store->prefs();
        prefs.setNotchScreenName(QStringLiteral("DP-3"));
        // Written straight to the store while the view is open, so the picker has to follow a
        // change it did not make itself.
        store->setPrefs(prefs);
        QStringList options;
        for (int i = 0; i < view.displayPicker()->count(); ++i)
            options.append(view.displayPicker()->itemText(i));
        // Follow Focus comes first, the two HDMI-1 entries collapse into one, eDP-1 follows, and
        // DP-3, stored but not among the connected names, is added last and marked.
        QCOMPARE(options, (QStringList{"Follow Focus", "HDMI-1", "eDP-1", "DP-3 (disconnected)"}));
        QCOMPARE(view.displayPicker()->currentText(), QStringLiteral("DP-3 (disconnected)"));
        view.displayPicker()->setCurrentIndex(0);
        // QComboBox emits activated for a user's choice but not for setCurrentIndex, so the signal
        // is sent by hand to act as a pick from the list.
        emit view.displayPicker()->activated(0);
        // Follow Focus is stored as no screen name at all, not as its caption.
        QVERIFY(!store->prefs().notchScreenName());
        // Nudges and their readouts; Reset size clears both.
        QVERIFY(!view.resetSizeButton()->isEnabled());
        view.widthSlider()->setValue(80);
        view.heightSlider()->setValue(-16);
        // A slider's number need not be the number of points shown: width 80 reads +80.0 pt, while
        // height -16 reads -8.0 pt.
        QCOMPARE(view.widthReadout()->text(), QStringLiteral("+80.0 pt"));
        QCOMPARE(view.heightReadout()->text(), QStringLiteral("-8.0 pt"));
        view.resetSizeButton()->click();
        // Zero is written without a sign or a decimal, unlike other nudges such as +0.5 pt.
        QCOMPARE(view.widthReadout()->text(), QStringLiteral("0 pt"));
        QCOMPARE(store->prefs().notchHeightNudge(), 0.0);
        render(&view, QStringLiteral("settings-notifications-pane"));
        QCOMPARE(NotificationsSettingsView::nudgeReadout(0.5), QStringLiteral("+0.5 pt"));
    }

    // The settings file cannot be written (its folder is a regular file, as
    // unwritable to root as to anyone): each pane of the real sheet says so
    // at the change, naming the file.
    void aChangeTheSettingsFileRefusesIsToldInItsPane()
    {
        // Started before the world, since its origin goes into the build information below. Being
        // declared first, it also outlives the world that talks to it.
        IssueTrackerStandIn usage;
        QVERIFY(usage.start());
        QTemporaryDir dir;
        // With a regular file named "blocker" in place, "blocker/preferences.ini" can be neither
        // created nor opened. Removing write permission instead would not stop a run as root.
        test::writeFile(dir.filePath("blocker"), "a file where a folder should be");
        const QString unwritable = dir.filePath("blocker/preferences.ini");
        SettingsWorld world([&](AppEnvironment::Services& s) {
            s.settingsPath = unwritable;
            s.buildInfo = QVariantMap{{"CFBundleShortVersionString", "0.1.0"},
                                      {"CFBundleIdentifier", "com.tovin.orlo"},
                                      {"OrloSupabaseURL", usage.origin()},
                                      {"OrloSupabaseKey", "key"}};
        });
        // One change to try: the pane it is made in, the action on that pane, and the words the
        // notice is expected to use for what was not saved.
        struct Case {
            const char* name;
            SettingsPane pane;
            std::function<void(QWidget* pane)> change;
            QString what;
        };
        const QList<Case> cases{
            {"theme", SettingsPane::appearance,
             [](QWidget* pane) { pane->findChild<AppearanceChoiceRow*>(QStringLiteral("theme-dark"))->click(); },
             QStringLiteral("the theme")},
            {"sidebar rows", SettingsPane::appearance,
             [](QWidget* pane) { pane->findChild<AppearanceChoiceRow*>(QStringLiteral("density-expanded"))->click(); },
             QStringLiteral("the sidebar rows")},
            {"glass level", SettingsPane::appearance,
             [](QWidget* pane) {
                 // The slider must move to a value it does not already have, since setting the
                 // same one emits no change and nothing would be written. From 0 it goes to 1,
                 // from anything else to 0.
                 QSlider* slider = pane->findChild<GlassLadder*>()->slider();
                 slider->setValue(slider->value() == 0 ? 1 : 0);
             },
             QStringLiteral("the glass level")},
            {"notifications", SettingsPane::notifications,
             [](QWidget* pane) { qobject_cast<NotificationsSettingsView*>(pane)->attentionToggle()->click(); },
             QStringLiteral("the notification settings")},
            {"reviewer", SettingsPane::reviewer,
             [](QWidget* pane) {
                 QComboBox* picker = qobject_cast<ReviewerSettingsView*>(pane)->agentPicker();
                 // Picks an entry other than the current one: 2 when 1 is chosen, otherwise 1. The
                 // activated signal is then sent by hand, as setCurrentIndex does not emit it.
                 const int other = picker->currentIndex() == 1 ? 2 : 1;
                 picker->setCurrentIndex(other);
                 emit picker->activated(other);
             },
             QStringLiteral("the reviewer")},
            {"usage counts", SettingsPane::about,
             [](QWidget* pane) { pane->findChild<QCheckBox*>(QStringLiteral("shareUsageCounts"))->click(); },
             QStringLiteral("the usage choice")},
        };
        // All cases run in the same world and window, so the sheet moves from route to route and
        // the settings file stays unwritable throughout.
        for (const Case& c : cases) {
            OrloSettingsView* sheet = world.open(SettingsRoute{c.pane});
            QVERIFY2(sheet, c.name);
            QWidget* pane = sheet->pane(c.pane);
            QVERIFY2(pane, c.name);
            c.change(pane);
            const auto notices = pane->findChildren<SaveFailureNotice*>();
            // A pane may hold several notices, and hidden ones exist before anything has failed,
            // so being present is not enough; one has to be visible.
            const auto shown = std::find_if(notices.begin(), notices.end(), [](const SaveFailureNotice* n) { return n->isVisible(); });
            QVERIFY2(shown != notices.end(), c.name);
            // The whole text is compared. The first three cases share the Appearance pane, and a
            // notice still up from the theme must not pass for one about the sidebar rows.
            QVERIFY2((*shown)->text() == SaveFailureNotice::message(c.what, QStringLiteral("cannot write ") + unwritable),
                     qPrintable(QStringLiteral("%1: %2").arg(c.name, (*shown)->text())));
            // A visible widget can still be squeezed to nothing or lie below the pane's lower
            // edge, so its height and position are checked too.
            QVERIFY2((*shown)->geometry().bottom() <= pane->height() && (*shown)->height() > 0, c.name);
            render(sheet, QStringLiteral("settings-unsaved-") + QString::fromLatin1(c.name).replace(u' ', u'-'));
        }
    }

    // Prepares two agent folders on disk, one signed in and one missing, and checks that the cards
    // report what is there. The folders have to be in this state before the pane is shown and
    // reads them.
    void accountCardsFollowTheDisk()
    {
        SettingsWorld world;
        const QString root = world.f.controller()->identitiesRoot();
        // An identity provisioned for Claude Code with a signed-in account;
        // its Codex folder is not set up.
        const Result<Identity> client = world.f.controller()->addIdentity(QStringLiteral("Client"));
        QVERIFY2(client.ok(), qPrintable(client.reason()));
        const QString claudeDir = *IdentityAgentDirs::configDir(*client, AgentID::claudeCode, root);
        QVERIFY(QDir().mkpath(claudeDir));
        // The signed-in card takes its e-mail address from this file, so the same address is
        // expected on the card below.
        writeFile(claudeDir + QStringLiteral("/.claude.json"), R"({"oauthAccount":{"emailAddress":"ann@example.com"}})");
        const QString codexDir = *IdentityAgentDirs::configDir(*client, AgentID::codex, root);
        // Removes whatever adding the identity may have created for Codex, so that its card starts
        // from "Not set up".
        QDir(codexDir).removeRecursively();
        IdentityManager pane(world.f.controller(), [] {});
        // The spy is attached before show(), or a load that finishes quickly could emit the signal
        // unseen.
        QSignalSpy shown(&pane, &IdentityManager::cardsShown);
        pane.show();
        QVERIFY(shown.wait(10000));
        // Section 0 is the plain home login and section 1 the Client identity. Within a section,
        // card 0 is Claude Code and card 1 is Codex.
        QCOMPARE(pane.sections().size(), 2);
        const IdentityAgentCard home = pane.sections()[0].cards[0];
        QCOMPARE(home.status(), QStringLiteral("CLI's own login"));
        QCOMPARE(home.action(), IdentityAgentCard::Action::none);
        const IdentityAgentCard signedIn = pane.sections()[1].cards[0];
        QCOMPARE(signedIn.email, std::optional<QString>(QStringLiteral("ann@example.com")));
        QCOMPARE(signedIn.status(), QStringLiteral("Signed in"));
        QCOMPARE(signedIn.action(), IdentityAgentCard::Action::repair);
        const IdentityAgentCard missing = pane.sections()[1].cards[1];
        QCOMPARE(missing.status(), QStringLiteral("Not set up"));
        QCOMPARE(missing.action(), IdentityAgentCard::Action::setUp);
        render(&pane, QStringLiteral("settings-accounts-pane"));
        // Set up makes the folder; the card reads it again.
        pane.provision(missing);
        // Waits for the cards to be shown once more, so the section read next comes from the
        // reload and not from before the set-up.
        QVERIFY(shown.wait(10000));
        // Read anew from the pane, because the missing variable is a copy and keeps its old state.
        const IdentityAgentCard made = pane.sections()[1].cards[1];
        QVERIFY(made.isProvisioned);
        QCOMPARE(made.status(), QStringLiteral("Set up \u2014 not signed in yet"));
        QCOMPARE(made.action(), IdentityAgentCard::Action::repair);
        // Sign in again with no space using the identity: the command is on the clipboard.
        IdentityAgentCard expired = signedIn;
        // Status and action follow from the card's own fields, so setting the flag on a copy is
        // enough to get an expired card; nothing on disk is touched.
        expired.loginExpired = true;
        QCOMPARE(expired.status(), QStringLiteral("Sign-in expired"));
        QCOMPARE(expired.action(), IdentityAgentCard::Action::signInAgain);
        pane.signInAgain(expired);
        // No space uses the identity, so there is no project to run the sign-in in. The pane says
        // so and leaves the command on the clipboard, with the agent's folder in it.
        QCOMPARE(pane.failure()->text, IdentityManager::noProjectText);
        QVERIFY(QGuiApplication::clipboard()->text().contains(claudeDir));
    }

    // An unknown state gives no row at all, while signed out gives a row with a link to sign in.
    // The two must stay apart, or a service that has not answered yet would look like one that
    // needs a login.
    void providerRows()
    {
        QVERIFY(ProviderAccounts::rows(OllamaSignInState::unknown()).isEmpty());
        const auto out = ProviderAccounts::ollamaRow(OllamaSignInState::signedOut(QUrl(QStringLiteral("https://ollama.com/connect"))));
        QCOMPARE(out->statusLine, QStringLiteral("Signed out \u2014 cloud models will fail"));
        QCOMPARE(out->signInURL, std::optional<QUrl>(QUrl(QStringLiteral("https://ollama.com/connect"))));
        const auto in = ProviderAccounts::ollamaRow(OllamaSignInState::signedIn({QStringLiteral("ann"), QStringLiteral("a@x"), QStringLiteral("pro")}));
        // The plan is added after a middle dot when there is one; without it the line is just
        // "Signed in", with no dangling separator.
        QCOMPARE(in->statusLine, QStringLiteral("Signed in \u00b7 pro"));
        QVERIFY(!in->signInURL);
        QCOMPARE(ProviderAccounts::ollamaRow(OllamaSignInState::signedIn({QStringLiteral("ann"), std::nullopt, std::nullopt}))->statusLine,
                 QStringLiteral("Signed in"));
    }

    void releaseNotesSheet()
    {
        const QList<ReleaseNote> notes{
            {QStringLiteral("0.3.0"), 3, QStringLiteral("2026-03-01"),
             {{QStringLiteral("Features"), {QStringLiteral("A long item that wraps onto several lines inside the sheet because it keeps going.")}},
              {QStringLiteral("Fixes"), {QStringLiteral("One")}}}},
            {QStringLiteral("0.2.0"), 2, QStringLiteral("2026-02-01"), {{QStringLiteral("Fixes"), {QStringLiteral("Two")}}}},
            {QStringLiteral("0.1.5"), 2, QStringLiteral("2026-01-15"), {}}};
        // All three releases lie between 0.1.0 and 0.3.0. 0.1.5 has no categories, which is why
        // two are expected below and not three.
        ReleaseNotesView announced(notes, QStringLiteral("0.3.0"), QStringLiteral("0.1.0"), std::nullopt, {});
        QStringList shown;
        for (const ReleaseNote& note : announced.shown())
            shown.append(note.version);
        QCOMPARE(shown, (QStringList{"0.3.0", "0.2.0"})); // newest first, without empty releases
        // Folding goes by version and category together: folding Fixes in 0.3.0 leaves the Fixes
        // of 0.2.0 open.
        announced.toggle(QStringLiteral("0.3.0"), QStringLiteral("Fixes"));
        QVERIFY(announced.isFolded(QStringLiteral("0.3.0"), QStringLiteral("Fixes")));
        QVERIFY(!announced.isFolded(QStringLiteral("0.2.0"), QStringLiteral("Fixes")));
        // No link was passed to this view, so it has no button for one; the next view gets a link
        // and does show it.
        QVERIFY(!announced.findChild<QPushButton*>(QStringLiteral("viewAllVersions")));
        render(&announced, QStringLiteral("settings-release-notes"));
        // No release matches 9.9, so the view falls back to its empty label but still offers the
        // link.
        ReleaseNotesView empty(notes, QStringLiteral("9.9"), std::nullopt, QUrl(QStringLiteral("https://example.org/changelog")), {});
        QVERIFY(empty.findChild<QLabel*>(QStringLiteral("releaseNotesEmpty")));
        QVERIFY(empty.findChild<QPushButton*>(QStringLiteral("viewAllVersions")));
        QCOMPARE(ReleaseNotesView::categorySymbol(QStringLiteral("Chores")), QStringLiteral("circle"));
        // A long span: the first screenful at once, the rest on the following turns.
        QList<ReleaseNote> many;
        // Makes 1.40 down to 1.1, newest first, all of them above the starting version 1.0, so all
        // 40 belong to the span.
        for (int i = 40; i > 0; --i)
            many.append({QStringLiteral("1.%1").arg(i), i, {}, {{QStringLiteral("Fixes"), {QStringLiteral("Fix %1").arg(i)}}}});
        ReleaseNotesView longSpan(many, QStringLiteral("1.40"), QStringLiteral("1.0"), std::nullopt, {});
        // Read before the event loop has run again, so it sees just the first batch. The polling
        // line after it runs the loop, which lets the remaining batches be built.
        QCOMPARE(longSpan.builtReleases(), ReleaseNotesView::releasesPerBatch);
        QTRY_COMPARE(longSpan.builtReleases(), 40);
        // 1.1 is the oldest release and the last in the list, so its button shows that the later
        // batches really put their rows in place.
        QVERIFY(longSpan.findChild<QPushButton*>(QStringLiteral("category-1.1-Fixes")));
        // The shipped file lists the running version, and offers nothing this
        // build cannot do: without a tracker, no reporting.
        QVERIFY(ReleaseNote::matching(BuildInfo::dictionary().value(QStringLiteral("CFBundleShortVersionString")).toString(),
                                      ReleaseNotesView::bundledNotes())
                    .has_value());
        // A build with a tracker may well mention reporting, so the bundled text is searched only
        // when there is none.
        if (!FeedbackEndpoints::from(BuildInfo::dictionary()).hasTracker()) {
            for (const ReleaseNote& release : ReleaseNotesView::bundledNotes()) {
                for (const auto& category : release.categories) {
                    for (const QString& line : category.items)
                        QVERIFY2(!line.contains(QStringLiteral("Report a bug")), qPrintable(line));
                }
            }
        }
    }

    void aboutPaneWithAndWithoutServices()
    {
        IssueTrackerStandIn usage;
        QVERIFY(usage.start());
        // The build information names a usage service but no issue tracker, so one pane shows a
        // service that works beside one that is unavailable.
        SettingsWorld world([&usage](AppEnvironment::Services& s) {
            s.buildInfo = QVariantMap{{"CFBundleShortVersionString", "0.1.0"},
                                      {"CFBundleIdentifier", "com.tovin.orlo"},
                                      {"OrloSupabaseURL", usage.origin()},
                                      {"OrloSupabaseKey", "key"}};
        });
        OrloSettingsView* sheet = world.open(SettingsRoute{SettingsPane::about});
        auto* about = qobject_cast<AboutSettingsView*>(sheet->pane(SettingsPane::about));
        QVERIFY(about);
        QVERIFY(!about->checkForUpdatesButton()->isEnabled());
        QVERIFY(!about->reportBugButton()->isEnabled()); // no tracker in this build
        QVERIFY(about->findChild<QLabel*>(QStringLiteral("updatesUnavailable")));
        auto* noReporting = about->findChild<QLabel*>(QStringLiteral("reportingUnavailable"));
        QVERIFY(noReporting);
        QCOMPARE(noReporting->text(), QStringLiteral("Reporting is unavailable in this build."));
        auto* share = about->findChild<QCheckBox*>(QStringLiteral("shareUsageCounts"));
        QVERIFY(share);
        // Sharing is off until the user turns it on, so the click below is the first consent.
        QVERIFY(!share->isChecked());
        share->click();
        // The request travels over a real connection, so its arrival is polled for instead of
        // being expected right after the click.
        QTRY_VERIFY(!usage.requests.isEmpty()); // first_launch once switched on
        QVERIFY(world.f.env->feedback()->usageReporter()->isEnabled());
        world.f.env->updater()->setAvailableUpdateVersion(QStringLiteral("9.0"));
        world.f.env->updater()->setAvailableUpdateVersion(std::nullopt);
        render(sheet, QStringLiteral("settings-about-usage"));
    }

    // The theme switched while the sheet shows the Skills, Agents or
    // Reviewer pane: every text of the pane stands apart from the new
    // background as in a sheet opened in that theme, and the Agents pane's
    // symbols are drawn light on the dark background.
    void themeSwitchWithTheSheetOpen_data()
    {
        QTest::addColumn<int>("paneNumber");
        QTest::newRow("skills") << int(SettingsPane::skills);
        QTest::newRow("agents") << int(SettingsPane::agents);
        QTest::newRow("reviewer") << int(SettingsPane::reviewer);
    }

    void themeSwitchWithTheSheetOpen()
    {
        QFETCH(int, paneNumber);
        const auto pane = SettingsPane(paneNumber);
        // Written before the environment is built, so the Skills pane has one skill to list and
        // choose. It lies in the shared home folder and stays there for later tests.
        test::SkillTree::writeSkill(SkillRoots::under(m_home.path()).library + QStringLiteral("/tidy"), QStringLiteral("tidy"),
                                    QStringLiteral("Keeps the desk tidy"));
        SettingsWorld world;
        ThemeStore* themes = world.f.windows->themeStore();
        // Starts from a known light theme, so the later change to Dark is a real switch whatever
        // the system prefers.
        themes->setTheme(OrloTheme::white);
        QTRY_VERIFY(QApplication::palette().color(QPalette::Window).lightness() > 128);
        OrloSettingsView* sheet = world.open(SettingsRoute{pane});
        QVERIFY(sheet);
        QWidget* shown = sheet->pane(pane);
        QVERIFY(shown);
        if (auto* skills = qobject_cast<SkillsPane*>(shown)) {
            QTRY_VERIFY(!skills->visibleSkills().isEmpty());
            // The detail beside the list has texts of its own; choosing the skill brings them up
            // so that they are checked as well.
            skills->setSelectedSkillName(QStringLiteral("tidy"));
            QTRY_VERIFY(skills->detailView()->findChild<QLabel*>());
        }
        // Collects the visible, non-blank labels whose contrast is under 50, each with its value.
        // An empty list is a pass, and a failure prints which texts are too faint and by how much.
        const auto texts = [&] {
            QStringList dim;
            for (const QLabel* label : shown->findChildren<QLabel*>()) {
                if (label->isVisibleTo(shown) && !label->text().trimmed().isEmpty() && contrast(label) < 50)
                    dim.append(QStringLiteral("%1 (%2)").arg(label->text().left(30)).arg(contrast(label)));
            }
            return dim;
        };
        // The light theme is checked first, so a failure after the switch points to the switch and
        // not to a label that was faint all along.
        QCOMPARE(texts(), QStringList());

        themes->setTheme(OrloTheme::dark);
        QTRY_VERIFY(QApplication::palette().color(QPalette::Window).lightness() < 128);
        // The palette changes before all widgets have restyled themselves; this short wait lets
        // them catch up before colours are read.
        QTest::qWait(50);
        QCOMPARE(texts(), QStringList());
        if (auto* agents = qobject_cast<AgentsSettingsView*>(shown)) {
            QListWidget* list = agents->findChild<QListWidget*>();
            for (int row = 0; row < list->count(); ++row) {
                // Rows without a symbol are passed over; inkLightness would give -1 for them and
                // fail the check for no reason.
                if (!list->item(row)->icon().isNull())
                    QVERIFY2(inkLightness(list->item(row)->icon()) > 128, qPrintable(list->item(row)->text()));
            }
            for (const QToolButton* button : agents->findChildren<QToolButton*>()) {
                if (!button->icon().isNull())
                    QVERIFY2(inkLightness(button->icon()) > 128, qPrintable(button->toolTip()));
            }
        }
        // The row's tag goes into the file name, so the pictures of the three panes do not
        // overwrite each other.
        if (const QString folder = qEnvironmentVariable("ORLO_RENDER_DIR"); !folder.isEmpty())
            sheet->grab().save(folder + QStringLiteral("/settings-theme-switched-") + QString::fromUtf8(QTest::currentDataTag())
                               + QStringLiteral(".png"));
        themes->setTheme(OrloTheme::system);
    }

    // Each pane of the sheet, open while the theme switches to Dark (and
    // back), looks as in a sheet opened afresh in that theme: a space with a
    // project, a skill chosen, an account's cards, a new agent begun.
    void aLiveThemeSwitchLooksAsAFreshSheet_data()
    {
        QTest::addColumn<int>("paneNumber");
        QTest::addColumn<bool>("newAgent");
        for (const SettingsPane pane : SettingsPanes::all())
            QTest::newRow(qPrintable(SettingsPanes::rawValue(pane))) << int(pane) << false;
        // A new agent brings up an editor that the plain Agents row may not show, so that state
        // gets a row of its own.
        QTest::newRow("agents, a new one begun") << int(SettingsPane::agents) << true;
    }

    void aLiveThemeSwitchLooksAsAFreshSheet()
    {
        QFETCH(int, paneNumber);
        QFETCH(bool, newAgent);
        const auto pane = SettingsPane(paneNumber);
        test::SkillTree::writeSkill(SkillRoots::under(m_home.path()).library + QStringLiteral("/tidy"), QStringLiteral("tidy"),
                                    QStringLiteral("Keeps the desk tidy"));
        SettingsWorld world;
        const Space work = world.f.space(QStringLiteral("Work"));
        world.f.project(work.id, QStringLiteral("alpha"));
        // With this account the Accounts pane has two sections, the home login and Client, which
        // is the number ready() waits for.
        const Result<Identity> client = world.f.controller()->addIdentity(QStringLiteral("Client"));
        QVERIFY2(client.ok(), qPrintable(client.reason()));
        test::LiveThemeSwitch themes;
        const SettingsRoute route{pane, std::nullopt, work.id};
        // The pane with what it reads shown.
        const auto ready = [pane, newAgent](OrloSettingsView* sheet) {
            QWidget* shown = sheet->pane(pane);
            if (!shown)
                return false;
            if (auto* agents = qobject_cast<AgentsSettingsView*>(shown); agents && newAgent)
                agents->beginNew();
            if (auto* skills = qobject_cast<SkillsPane*>(shown)) {
                if (!QTest::qWaitFor([&] { return !skills->visibleSkills().isEmpty(); }, 10000))
                    return false;
                skills->setSelectedSkillName(QStringLiteral("tidy"));
                return QTest::qWaitFor([&] { return skills->detailView()->findChild<QLabel*>() != nullptr; }, 10000);
            }
            if (auto* accounts = qobject_cast<IdentityManager*>(shown))
                return QTest::qWaitFor([&] { return accounts->sections().size() == 2; }, 10000);
            if (auto* spaces = qobject_cast<SpacesSettingsPane*>(shown))
                return QTest::qWaitFor([&] { return spaces->selectedSpaceId().has_value(); }, 10000);
            // The remaining panes have nothing to wait for and count as ready at once.
            return true;
        };
        OrloSettingsView* live = world.open(route);
        QVERIFY(live);
        QVERIFY2(ready(live), "the pane showed what it reads");
        // Builds a second sheet with the same factory and the same window model, hence the same
        // route, but without a parent. The caller owns it, and a null return means it could not be
        // brought to the ready state.
        const auto open = [&]() -> std::unique_ptr<QWidget> {
            std::unique_ptr<QDialog> made(SettingsWiring::factory(*world.f.env, &world.density)(world.window->model(), nullptr));
            auto* sheet = qobject_cast<OrloSettingsView*>(made.get());
            if (!sheet)
                return nullptr;
            // Both sheets must have the same size, or a different layout would be reported as a
            // difference in theme.
            sheet->resize(live->size());
            sheet->show();
            if (!QTest::qWaitForWindowExposed(sheet) || !ready(sheet))
                return nullptr;
            return made;
        };
        const QString differences = themes.differences(*live, open);
        QVERIFY2(differences.isEmpty(), qPrintable(differences));
    }

    // The sheet at its size, 780 by 540, in Dark: the reviewer's notes stay
    // clear of the prompt (the pane scrolls), a long agent name leaves Save
    // on screen, and the notch's chosen chip stands out from the other.
    void sheetAtItsSize()
    {
        // Held by pointer so that each pane gets a world of its own. The sheet belongs to the
        // current world, so it is invalid from the reset in open() until the result is assigned.
        std::unique_ptr<SettingsWorld> world;
        OrloSettingsView* sheet = nullptr;
        // Each pane as drawn, to look at.
        const auto picture = [&](const QString& name) {
            if (const QString folder = qEnvironmentVariable("ORLO_RENDER_DIR"); !folder.isEmpty())
                sheet->grab().save(folder + QStringLiteral("/settings-small-") + name + QStringLiteral("-dark.png"));
        };
        const auto open = [&](SettingsPane pane) {
            // The old world is torn down before the new one is built. Assigning alone would
            // construct the second while the first still had its window and stores open.
            world.reset();
            world = std::make_unique<SettingsWorld>();
            world->f.windows->themeStore()->setTheme(OrloTheme::dark);
            return world->open(SettingsRoute{pane});
        };
        sheet = open(SettingsPane::reviewer);
        QVERIFY(sheet);
        QTRY_VERIFY(QApplication::palette().color(QPalette::Window).lightness() < 128);
        QCOMPARE(sheet->size(), OrloSettingsView::paneSize);
        QWidget* reviewer = sheet->pane(SettingsPane::reviewer);
        // Gives a widget's rectangle in the coordinates of a common ancestor. Label and prompt may
        // have different parents, so their own geometries could not be compared.
        const auto placeIn = [](QWidget* root, const QWidget* part) { return QRect(part->mapTo(root, QPoint(0, 0)), part->size()); };
        auto* prompt = reviewer->findChild<QPlainTextEdit*>(QStringLiteral("reviewerPrompt"));
        QTRY_VERIFY(prompt->isVisible());
        for (const QLabel* label : reviewer->findChildren<QLabel*>()) {
            if (label->isVisibleTo(reviewer) && !label->text().isEmpty())
                QVERIFY2(!placeIn(reviewer, label).intersects(placeIn(reviewer, prompt)), qPrintable(label->text().left(40)));
        }
        // What does not fit is reached by scrolling.
        auto* scroll = reviewer->findChild<QScrollArea*>(QStringLiteral("reviewerScroll"));
        // A scroll bar's maximum is above 0 only when the content is taller than the viewport, so
        // this proves there is something to scroll to.
        QVERIFY(scroll && scroll->verticalScrollBar()->maximum() > 0);
        picture(QStringLiteral("reviewer"));

        sheet = open(SettingsPane::agents);
        QVERIFY(sheet);
        auto* agents = qobject_cast<AgentsSettingsView*>(sheet->pane(SettingsPane::agents));
        QVERIFY(agents);
        agents->beginNew();
        QTest::keyClicks(agents->nameField(), QStringLiteral("A reviewer of every migration the payments team writes, all of them"));
        QTest::keyClicks(agents->descriptionField(), QStringLiteral("Reads migrations"));
        // Saving makes the long name the header's title, and it is the header that could push the
        // Save button out of the sheet.
        agents->save();
        QTRY_COMPARE(agents->headerTitle(), agents->nameField()->text());
        QTest::qWait(50);
        const QRect save = placeIn(sheet, agents->saveButton());
        // contains() needs the whole button inside the sheet; one cut off at the right edge is
        // visible to Qt but still fails here.
        QVERIFY2(agents->saveButton()->isVisible() && sheet->rect().contains(save),
                 qPrintable(QStringLiteral("Save at %1..%2 of %3").arg(save.left()).arg(save.right()).arg(sheet->width())));
        picture(QStringLiteral("agents"));

        sheet = open(SettingsPane::notifications);
        QVERIFY(sheet);
        auto* notifications = qobject_cast<NotificationsSettingsView*>(sheet->pane(SettingsPane::notifications));
        QVERIFY(notifications);
        const QList<QToolButton*> chips = notifications->detailButtons();
        QCOMPARE(chips.size(), 2);
        const auto fill = [](QToolButton* chip) {
            // The button's commonest colour: its face.
            const QImage drawn = chip->grab().toImage();
            QHash<QRgb, int> counts;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    ++counts[drawn.pixel(x, y)];
            // A QHash iterator dereferences to the value, so max_element compares the counts, and
            // key() then gives the colour that was counted most often.
            return QColor(std::max_element(counts.cbegin(), counts.cend()).key());
        };
        // Exactly one of the two chips may be chosen, and the lines below rely on it to tell the
        // chosen one from the other.
        QTRY_VERIFY(chips[0]->isChecked() != chips[1]->isChecked());
        const QColor on = fill(chips[0]->isChecked() ? chips[0] : chips[1]);
        const QColor off = fill(chips[0]->isChecked() ? chips[1] : chips[0]);
        // Sums the differences of the three channels, from 0 for equal colours to 765 for black
        // against white. #3060c0 against #303030 gives 0 + 48 + 144 = 192 and passes the limit of
        // 120.
        const int apart = std::abs(on.red() - off.red()) + std::abs(on.green() - off.green()) + std::abs(on.blue() - off.blue());
        QVERIFY2(apart > 120, qPrintable(on.name() + QStringLiteral(" against ") + off.name()));
        picture(QStringLiteral("notifications"));
        world->f.windows->themeStore()->setTheme(OrloTheme::system);
    }

    // "Settings…" from the window's menu opens the sheet; a rename reaches the workspace.
    void settingsFromTheMenu()
    {
        SettingsWorld world;
        const Space work = world.f.space(QStringLiteral("Work"));
        QuitController quit;
        AppChrome chrome(*world.f.env, *world.f.windows, quit, [] {});
        // Opened here and stored by hand, because the sheet is to come from the menu and not from
        // open(), which would set the route itself.
        world.window = world.f.windows->open(WindowLaunchSpec{});
        QAction* settings = nullptr;
        for (QAction* top : world.window->findChild<QMenuBar*>()->actions()) {
            // An entry of the menu bar need not have a menu; an empty list then skips it without
            // touching a null pointer.
            for (QAction* item : top->menu() ? top->menu()->actions() : QList<QAction*>()) {
                // Compared by its beginning, so the ellipsis at the end of the caption does not
                // matter.
                if (item->text().startsWith(QStringLiteral("Settings")))
                    settings = item;
            }
        }
        QVERIFY(settings && settings->isEnabled());
        settings->trigger();
        OrloSettingsView* sheet = nullptr;
        QTRY_VERIFY((sheet = qobject_cast<OrloSettingsView*>(world.window->sheets()->surface(QStringLiteral("settings")))));
        QCOMPARE(sheet->size(), OrloSettingsView::paneSize);
        auto* pane = qobject_cast<SpacesSettingsPane*>(sheet->pane(SettingsPane::spaces));
        QTRY_VERIFY(pane->detail());
        pane->detail()->form()->nameField()->setText(QStringLiteral("Client"));
        pane->detail()->saveButton()->click();
        QCOMPARE(world.f.controller()->workspace().spaces.first().name, QStringLiteral("Client"));
        // Writes the workspace at once, so the file can be read on the next line without waiting
        // for a later save.
        world.f.controller()->saveNow();
        // The quotes are part of the search, so the name has to stand as a complete JSON string
        // and not as part of a longer one.
        QVERIFY(readFile(world.f.git.path(QStringLiteral("support/workspace.json"))).contains("\"Client\""));
        Q_UNUSED(work);
    }
};

// Supplies main() with the application object and runs the slots. The moc file is included because
// a class with Q_OBJECT is declared in a .cpp, and its meta-object code has to be compiled
// together with it.
QTEST_MAIN(SettingsPanesTest)
#include "tst_SettingsPanes.moc"
