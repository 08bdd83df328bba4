// The agents views: the settings pane over a real store, the run-with
// chooser, the Derive Next sheet over its model, and the fork sheet over real
// git repositories.

#include "Orlo/UI/Agents/AgentRunButton.h"
#include "Orlo/UI/Agents/AgentsSettingsView.h"
#include "Orlo/UI/Agents/DeriveNextSheet.h"
#include "Orlo/UI/Agents/ForkSheet.h"
#include "Orlo/UI/Sidebar/PanelRowLook.h"
#include "Orlo/UI/Theme/ThemeApplier.h"
#include "OrloShell/Accounts/AgentModelsStore.h"
#include "Support/AgentHome.h"
#include "Support/GitFixture.h"
#include "Support/ModelApiStandIn.h"
#include "Support/TestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <sys/mount.h>
#include <unistd.h>

using namespace orlo;

using Availability = QHash<orlo::AgentID, bool>;
// QTest data columns and QFETCH carry values through Qt's meta-type system, so the agent list used
// as the expected column of runWithChooser has to be known to it. The Availability alias also
// serves there, since a template type with a comma cannot be passed to a macro such as QFETCH as
// it stands.
Q_DECLARE_METATYPE(QList<orlo::AgentID>)

namespace {

// Fills in the session id and leaves the other fields at their defaults. That is enough here,
// because the derive function in deriveNextSheet ignores its input and returns a prepared answer.
DeriveNextInput inputFor(const QString& sessionId)
{
    DeriveNextInput input;
    input.sessionId = sessionId;
    return input;
}

// Saves pictures of a widget in both palettes, but only when ORLO_SHOTS names a folder; otherwise
// it returns at once and the widget is left as it was. For "fork-sheet" it writes
// fork-sheet-light.png and then fork-sheet-dark.png, so the widget keeps the dark palette
// afterwards. The result of saving is not checked, so a picture that cannot be written fails no
// test.
void shoot(QWidget& widget, const QString& name)
{
    const QString shots = qEnvironmentVariable("ORLO_SHOTS");
    if (shots.isEmpty())
        return;
    for (const bool dark : {false, true}) {
        widget.setPalette(ThemeApplier::palette(dark));
        widget.setAutoFillBackground(true);
        // Lets pending layout and palette changes take effect before the grab. Other queued events
        // are delivered here too, so a test that takes pictures may move on a little further than
        // one that does not.
        QCoreApplication::processEvents();
        widget.grab().save(shots + "/" + name + (dark ? "-dark" : "-light") + ".png");
    }
}

// The discovery as the store sees it, answered by the test.
struct Discovery {
    // Requests not yet answered, oldest first. Its size tells a test how many fetches the store
    // has started and is still waiting for, so an empty list after a refresh proves that nothing
    // was asked.
    QList<std::pair<AgentID, std::function<void(AgentModelDiscoveryOutcome)>>> pending;
    // The returned function keeps a pointer to this object, so a Discovery has to outlive the
    // store that uses it; the tests declare it first for that reason. The configuration folder and
    // the owner are ignored.
    AgentModelsStore::List list()
    {
        return [this](AgentID agent, const std::optional<QString>&, QObject*,
                      std::function<void(AgentModelDiscoveryOutcome)> done) { pending.append({agent, std::move(done)}); };
    }
    // Completes the oldest waiting request on the spot, inside this call, so a test can check the
    // result on the next line without running the event loop. At least one request must be
    // pending, as takeFirst may not be called on an empty list.
    void answer(AgentModelDiscoveryOutcome outcome)
    {
        // The request leaves the list before its callback runs. If the callback starts another
        // fetch, that one is appended to a list that no longer holds the answered request.
        auto [agent, done] = pending.takeFirst();
        (void)agent;
        done(std::move(outcome));
    }
};

// The middle option has an empty id. The store keeps all three options as they came, while the
// pane's Codex picker leaves out the one without an id.
const QList<AgentModelOption> codexModels{{"gpt-5-codex", "GPT-5 Codex", std::nullopt, true},
                                          {"", "Hidden", std::nullopt, false},
                                          {"o4-mini", "o4 mini", std::nullopt, false}};

} // namespace

// QtTest runs each private slot as a test, with initTestCase once before them and a slot ending in
// _data supplying the rows for the slot of the same name. The tests build their own settings,
// stores and widgets, so none relies on what another left behind.
class AgentsViewsTest : public QObject {
    Q_OBJECT

private slots:
    // Fusion is drawn by Qt itself from the widget palette, so sizes and positions depend less on
    // the desktop the tests run on, and the light and dark palettes set by shoot show up in the
    // pictures.
    void initTestCase() { QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion"))); }

    // Walks the store through its fetch rules with hand-given answers. Because nothing completes
    // until answer is called, the state during a fetch can be checked as well as the state after
    // it.
    void modelsStore()
    {
        Discovery discovery;
        AgentModelsStore store(discovery.list());
        // Automatic starts no fetch, not even when the refresh is forced, as it is here.
        store.refresh(CustomAgentRuntime::automatic, std::nullopt, true);
        QVERIFY(discovery.pending.isEmpty());
        store.refresh(CustomAgentRuntime::openAICodex, std::nullopt, false);
        store.refresh(CustomAgentRuntime::openAICodex, std::nullopt, true); // one under way
        QCOMPARE(discovery.pending.size(), 1);
        QVERIFY(store.loading().contains(CustomAgentRuntime::openAICodex));
        discovery.answer(codexModels);
        QCOMPARE(store.options().value(CustomAgentRuntime::openAICodex), codexModels);
        QVERIFY(store.loading().isEmpty());
        store.refresh(CustomAgentRuntime::openAICodex, std::nullopt, false); // fetched: nothing
        QVERIFY(discovery.pending.isEmpty());
        // Forced, because the list has already been fetched and an unforced refresh would ask
        // nothing. This brings about a failure after a success, where both the error and the
        // earlier list must be readable.
        store.refresh(CustomAgentRuntime::openAICodex, std::nullopt, true);
        discovery.answer(AgentModelDiscoveryError::timedOut());
        QCOMPARE(store.errors().value(CustomAgentRuntime::openAICodex), QStringLiteral("Model discovery timed out."));
        QCOMPARE(store.options().value(CustomAgentRuntime::openAICodex), codexModels); // the old list stays
        // A failure without an earlier success: the next unforced refresh asks again.
        store.refresh(CustomAgentRuntime::claude, std::nullopt, false);
        discovery.answer(AgentModelDiscoveryError::malformedResponse());
        store.refresh(CustomAgentRuntime::claude, std::nullopt, false);
        QCOMPARE(discovery.pending.size(), 1);
        QVERIFY(!store.errors().contains(CustomAgentRuntime::claude)); // cleared as the fetch starts
    }

    // The store over the real discovery: Codex's models from its real
    // app-server (offline, its home pointing at the model stand-in), Claude
    // Code's from its settings, and a program that never answers.
    void modelsStoreOverTheRealPrograms()
    {
        if (test::AgentHome::program(AgentID::codex).isEmpty())
            QSKIP(qPrintable(test::AgentHome::missingProgramMessage(AgentID::codex)));
        test::ModelApiStandIn standIn;
        QVERIFY(standIn.listen());
        test::AgentHome codex(AgentID::codex, standIn.baseUrl());
        test::AgentHome claude(AgentID::claudeCode, standIn.baseUrl());
        // The model named here is looked for later among Claude Code's options, which shows that
        // the settings in this configuration folder were really read.
        test::writeFile(claude.configDir() + "/settings.json", R"({"model": "claude-opus-4-1"})");
        QTemporaryDir dir;
        const QString silent = dir.filePath("silent-codex");
        // A program that starts but never writes a reply. With exec, sleep takes the place of the
        // shell, so ending the started process leaves no sleeping child behind. The 60 seconds are
        // well beyond the 1 second timeout used for it.
        test::writeFile(silent, "#!/bin/sh\nexec sleep 60\n");
        QFile::setPermissions(silent, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QString codexProgram = test::AgentHome::program(AgentID::codex);
        // Captures codexProgram by reference, so assigning another path to it later changes which
        // program the next fetch starts, while the store keeps the options it already has. That is
        // how one store sees first a success and then a timeout.
        const auto discovery = [&](AgentID agent, const std::optional<QString>& configDir, QObject* owner,
                                   std::function<void(AgentModelDiscoveryOutcome)> done) {
            AgentModelDiscovery::Services services = AgentModelDiscovery::defaultServices();
            // Copies the path as it stands when the fetch begins, so a later change of the
            // variable cannot affect a fetch already under way.
            services.locateCodex = [codexProgram] { return std::optional(codexProgram); };
            services.processEnvironment = agent == AgentID::codex ? codex.environment() : claude.environment();
            // Both limits lie below the waits that follow: 30 seconds against 40 for the real
            // program, 1 second against 20 for the silent one. A timeout therefore arrives as the
            // store's error before the test itself gives up waiting.
            services.codexTimeoutSeconds = codexProgram == silent ? 1 : 30;
            AgentModelDiscovery::list(agent, configDir, owner, std::move(done), services);
        };
        AgentModelsStore store(discovery);
        store.refresh(CustomAgentRuntime::openAICodex, codex.configDir(), false);
        store.refresh(CustomAgentRuntime::claude, claude.configDir(), false);
        QTRY_VERIFY_WITH_TIMEOUT(store.loading().isEmpty(), 40000);
        QVERIFY2(store.errors().isEmpty(), qPrintable(QStringList(store.errors().values()).join('\n')));
        QVERIFY(!store.options().value(CustomAgentRuntime::openAICodex).isEmpty());
        const QList<AgentModelOption> claudeOptions = store.options().value(CustomAgentRuntime::claude);
        QVERIFY(std::any_of(claudeOptions.cbegin(), claudeOptions.cend(),
                            [](const AgentModelOption& o) { return o.id == "claude-opus-4-1"; }));
        codexProgram = silent;
        // Has to be forced: the first fetch succeeded, so an unforced refresh would do nothing and
        // the silent program would never be started.
        store.refresh(CustomAgentRuntime::openAICodex, codex.configDir(), true);
        QTRY_VERIFY_WITH_TIMEOUT(store.loading().isEmpty(), 20000);
        QCOMPARE(store.errors().value(CustomAgentRuntime::openAICodex), QStringLiteral("Model discovery timed out."));
        QVERIFY(!store.options().value(CustomAgentRuntime::openAICodex).isEmpty()); // the earlier list stays
    }

    // The pane over a real store: empty, a creation request, a new agent's
    // validation and duplicate names, save, the runtime and model controls,
    // delete.
    void settingsPane()
    {
        QTemporaryDir dir;
        // The settings live in a file of the temporary folder, so the test neither reads nor
        // changes the preferences of the person running it.
        QSettings settings(dir.filePath("prefs.ini"), QSettings::IniFormat);
        CustomAgentsStore store(&settings);
        Discovery discovery;
        AgentsSettingsView pane(&store, nullptr, new AgentModelsStore(discovery.list()));
        pane.resize(860, 640);
        // Replaces the question before a delete with an immediate yes. The delete then finishes
        // within the button's click, and the checks after it need no waiting.
        pane.confirmDelete = [](std::function<void()> confirmed) { confirmed(); };
        pane.show();
        QVERIFY(!pane.showsForm());
        QCOMPARE(pane.headerTitle(), QStringLiteral("Agents"));
        QVERIFY(!pane.removeButton()->isEnabled());
        // With no agents stored, the list still shows a "Reviewer" row. It must not be selectable,
        // or a click would select something that has no agent behind it.
        QCOMPARE(pane.list()->item(1)->text(), QStringLiteral("Reviewer"));
        QVERIFY(!(pane.list()->item(1)->flags() & Qt::ItemIsSelectable));
        shoot(pane, "agents-settings-empty");

        // The request is used up as it is made: the pane opens a new draft and the flag reads
        // false again right away, so a later request is a fresh change.
        store.setCreationRequested(true);
        QVERIFY(!store.creationRequested());
        QVERIFY(pane.isEditingNew());
        QCOMPARE(pane.headerTitle(), QStringLiteral("New agent"));
        QCOMPARE(pane.instructionsField()->toPlainText(), AgentsSettingsView::defaultInstructions);
        // Pins the length of the default text. A wording change that alters the length has to
        // update this number as well.
        QCOMPARE(AgentsSettingsView::defaultInstructions.size(), 314);
        QVERIFY(!pane.modelField()->isEnabled());
        QCOMPARE(pane.modelField()->placeholderText(), QStringLiteral("Choose a runtime first"));
        QVERIFY(!pane.saveButton()->isEnabled());
        // The notice names one problem at a time, the name before the description. The
        // instructions are already filled in with the default text, so these two fields are all
        // that keeps Save off.
        QCOMPARE(pane.noticeLabel()->text(), QStringLiteral("Give this agent a name."));
        QTest::keyClicks(pane.nameField(), "Release notes");
        QCOMPARE(pane.noticeLabel()->text(), QStringLiteral("Describe when to use this agent."));
        QTest::keyClicks(pane.descriptionField(), "Writes them");
        QVERIFY(pane.saveButton()->isEnabled());
        // The picker's order is 0 Automatic, 1 Claude Code, 2 Codex, and the later steps rely on
        // it. Choosing Codex for the first time starts exactly one fetch, and its model picker
        // stays disabled until the answer comes.
        pane.runtimePicker()->setCurrentIndex(2); // Codex
        QCOMPARE(discovery.pending.size(), 1);
        QVERIFY(!pane.codexModelPicker()->isEnabled());
        QVERIFY(pane.modelProgress()->isVisible());
        discovery.answer(codexModels);
        QCOMPARE(pane.codexModelPicker()->count(), 3); // default, two with ids
        pane.codexModelPicker()->setCurrentIndex(2);
        // Changing the index from code does not send activated, which Qt keeps for a choice made
        // by the user. It is sent by hand so that the pane handles this as a picked model. Index 2
        // is o4-mini: 0 is the default, 1 is gpt-5-codex, and the option without an id takes no
        // place.
        emit pane.codexModelPicker()->activated(2);
        shoot(pane, "agents-settings-new");
        pane.saveButton()->click();
        QCOMPARE(store.agents().size(), 1);
        const CustomAgent saved = store.agents().first();
        QCOMPARE(saved.model, std::optional<QString>("o4-mini"));
        QCOMPARE(saved.preferredRuntime, CustomAgentRuntime::openAICodex);
        // After a save the pane moves from the new draft to the stored agent, so further edits
        // apply to that agent and do not create a second one.
        QCOMPARE(pane.selection(), std::optional(saved.id));
        QVERIFY(!pane.isEditingNew());

        // A second agent whose name differs only in case and blanks: refused.
        pane.addButton()->click();
        // Names are compared without outer blanks and without regard to case: "  RELEASE NOTES "
        // counts as the stored "Release notes". The draft itself keeps the text exactly as typed.
        QTest::keyClicks(pane.nameField(), "  RELEASE NOTES ");
        QTest::keyClicks(pane.descriptionField(), "d");
        QVERIFY(pane.duplicateName());
        QVERIFY(!pane.saveButton()->isEnabled());
        QVERIFY(pane.noticeLabel()->text().contains(QStringLiteral("Another agent already uses this name.")));
        // Called directly, past the disabled button, to show that save itself refuses a duplicate
        // name and does not depend on the button's state.
        pane.save();
        QCOMPARE(store.agents().size(), 1);
        // A click in the list while creating keeps the new draft.
        pane.listSelected(saved.id);
        QVERIFY(pane.isEditingNew());
        QCOMPARE(pane.draft().name, QStringLiteral("  RELEASE NOTES "));

        // Claude Code, asked for the first time: its failure shows under the
        // field with "Try again"; a typed model no runtime reports is kept.
        pane.nameField()->clear();
        // The description "d" is still in the draft from the refused attempt, so a name that is
        // free is enough to make this agent valid for the save further down.
        QTest::keyClicks(pane.nameField(), "Second");
        pane.runtimePicker()->setCurrentIndex(1);
        QVERIFY(!pane.modelsMenuButton()->isVisible()); // the progress takes its place
        discovery.answer(AgentModelDiscoveryError::server("claude: settings unreadable"));
        QCOMPARE(pane.modelError()->text(), QStringLiteral("claude: settings unreadable"));
        shoot(pane, "agents-settings-error");
        pane.tryAgainButton()->click();
        QCOMPARE(discovery.pending.size(), 1);
        discovery.answer(QList<AgentModelOption>{{"sonnet", "Sonnet", std::nullopt, true}});
        QVERIFY(pane.modelError()->text().isEmpty());
        QTest::keyClicks(pane.modelField(), "my-model");
        // Codex was listed before: no new fetch, and the typed model is an extra item.
        pane.runtimePicker()->setCurrentIndex(2);
        QVERIFY(discovery.pending.isEmpty());
        // The typed model is appended after the listed ones, so it is the last item. Without that
        // item the picker could not show the draft's value.
        QCOMPARE(pane.codexModelPicker()->itemText(pane.codexModelPicker()->count() - 1), QStringLiteral("my-model"));
        pane.runtimePicker()->setCurrentIndex(0); // Automatic empties it
        QVERIFY(pane.draft().model.isEmpty());
        pane.runtimePicker()->setCurrentIndex(1);
        // Claude Code's list arrived with the second try, so coming back to this runtime uses the
        // stored options and asks nothing.
        QVERIFY(discovery.pending.isEmpty());
        QVERIFY(pane.modelsMenuButton()->isVisible());
        // Choosing from the menu writes the model's id into the field, "sonnet", and not its
        // display name "Sonnet". The id is what gets saved.
        pane.modelsMenuButton()->menu()->actions().last()->trigger();
        QCOMPARE(pane.modelField()->text(), QStringLiteral("sonnet"));
        pane.save();
        QCOMPARE(store.agents().size(), 2);
        QCOMPARE(store.agents().last().model, std::optional<QString>("sonnet"));

        // Renaming an agent to a different case of its own name is allowed;
        // clearing the name turns the title back to "Agents".
        pane.select(store.agents().first());
        pane.nameField()->clear();
        QTest::keyClicks(pane.nameField(), "release NOTES");
        // The duplicate check leaves out the agent being edited; otherwise "release NOTES" would
        // collide with its own stored name "Release notes".
        QVERIFY(!pane.duplicateName());
        pane.nameField()->selectAll();
        QTest::keyClick(pane.nameField(), Qt::Key_Backspace);
        QCOMPARE(pane.headerTitle(), QStringLiteral("Agents"));

        // Delete: the first remaining is selected; deleting the last empties.
        pane.removeButton()->click();
        QCOMPARE(store.agents().size(), 1);
        QCOMPARE(pane.selection(), std::optional(store.agents().first().id));
        pane.removeButton()->click();
        QVERIFY(store.agents().isEmpty());
        QVERIFY(!pane.showsForm());
    }

    // A settings file that cannot be written (its folder is a regular file,
    // as unwritable to root as to anyone): Save says so, the draft stays open
    // and the list shows no agent, as a restart would.
    void aSaveTheSettingsFileRefusesKeepsTheDraft()
    {
        QTemporaryDir dir;
        test::writeFile(dir.filePath("blocker"), "a file where a folder should be");
        // The path runs through a regular file, so QSettings can neither create the folder nor
        // write there. A refusal made with file permissions would not hold for root, who may write
        // anyway.
        QSettings settings(dir.filePath("blocker/prefs.ini"), QSettings::IniFormat);
        CustomAgentsStore store(&settings);
        Discovery discovery;
        AgentsSettingsView pane(&store, nullptr, new AgentModelsStore(discovery.list()));
        pane.resize(860, 640);
        pane.show();
        pane.addButton()->click();
        QTest::keyClicks(pane.nameField(), "Release notes");
        QTest::keyClicks(pane.descriptionField(), "Writes them");
        QVERIFY(pane.saveButton()->isEnabled());
        pane.saveButton()->click();
        QVERIFY(store.agents().isEmpty());
        QVERIFY(pane.isEditingNew());
        QCOMPARE(pane.draft().name, QStringLiteral("Release notes"));
        // Beside Save, where the click was: on its row, not below the form.
        QLabel* failure = pane.writeFailureLabel();
        QVERIFY2(failure->isVisible() && failure->text().startsWith(QStringLiteral("\u26A0 Couldn't save the agent: cannot write")),
                 qPrintable(failure->text()));
        // The button and the label may have different parents, so both rectangles are brought into
        // the pane's coordinates before they are compared.
        const QRect saveAt(pane.saveButton()->mapTo(&pane, QPoint()), pane.saveButton()->size());
        const QRect failureAt(failure->mapTo(&pane, QPoint()), failure->size());
        // Same row means that the vertical ranges overlap, and the label has to end at or before
        // Save's left edge. If Save covered y 600 to 629, a label at 605 to 620 would pass, while
        // one starting at 640 would be below the row and fail.
        QVERIFY2(failureAt.bottom() >= saveAt.top() && failureAt.top() <= saveAt.bottom() && failureAt.right() <= saveAt.left(),
                 qPrintable(QStringLiteral("failure at %1,%2 %3x%4; Save at %5,%6")
                                .arg(failureAt.x()).arg(failureAt.y()).arg(failureAt.width()).arg(failureAt.height())
                                .arg(saveAt.x()).arg(saveAt.y())));
        QVERIFY(pane.list()->findItems(QStringLiteral("Release notes"), Qt::MatchContains).isEmpty());
        // Taken back in the settings object too: the next write of any key
        // would otherwise store the agent the pane said was not saved.
        QVERIFY2(!settings.contains(QLatin1String(CustomAgentsStore::preferenceKey)),
                 "the refused list is still in the settings object");
        shoot(pane, "agents-settings-unsaved");
    }

    // The settings file on a full disk (a small file system, filled): a save
    // and a delete are each refused and said beside Save. Space is freed and
    // another setting is written (the sidebar rows): the file, read as the
    // next start reads it, lists the agents as the pane said. (The refused
    // lists were left in the settings object, and that next write stored
    // the last of them: the kept agent was gone.)
    void aChangeThePaneRefusedIsNotStoredByTheNextWrite()
    {
        if (::geteuid() != 0)
            QSKIP("mounting a small file system needs root");
        QTemporaryDir dir;
        const QString disk = dir.filePath("config");
        QVERIFY(QDir().mkpath(disk));
        // The small size lets the disk be filled quickly and leaves the machine's own disks alone.
        // Root may still be refused a mount, for example inside a container, so a failure here
        // skips the test.
        if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=256k") != 0)
            QSKIP("a tmpfs cannot be mounted here");
        // Declared after the temporary folder and before the settings objects, so on leaving the
        // test the settings go first, then the mount, and the folder is removed last. MNT_DETACH
        // takes the mount away even if a file on it is still in use.
        const auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(disk).constData(), MNT_DETACH); });
        const QString file = disk + QStringLiteral("/Orlo.ini");
        CustomAgent keeper;
        keeper.id = QUuid::createUuid();
        keeper.name = QStringLiteral("Keeper");
        keeper.description = QStringLiteral("Stays");
        keeper.instructions = QStringLiteral("Keep.");
        {
            // Stores the agent while there is still room. The scope ends this settings object and
            // store before the ones under test are created.
            QSettings settings(file, QSettings::IniFormat);
            CustomAgentsStore store(&settings);
            QVERIFY(store.save(keeper));
        }

        QSettings settings(file, QSettings::IniFormat);
        CustomAgentsStore store(&settings);
        // Works on the same settings object as the agents store. Its write therefore also sends
        // out whatever agent list that object still holds, which is what the last part of the test
        // depends on.
        PanelRowDensityStore rows(settings);
        Discovery discovery;
        AgentsSettingsView pane(&store, nullptr, new AgentModelsStore(discovery.list()));
        pane.confirmDelete = [](const std::function<void()>& confirmed) { confirmed(); };
        pane.resize(860, 640);
        pane.show();

        // The disk fills up.
        const QString filler = disk + QStringLiteral("/filler");
        {
            QFile fill(filler);
            QVERIFY(fill.open(QIODevice::WriteOnly));
            const QByteArray block(4096, 'x');
            // Flushes after each block because QFile buffers its writes, and a full disk may only
            // show when the buffer is written out. The loop ends at the first short write or
            // failed flush, after at most 64 blocks, since 256 KiB divided by 4096 bytes is 64.
            // The scope then closes the file, so that removing it later really frees the space.
            while (fill.write(block) == block.size() && fill.flush()) {
            }
        }

        const QList<QListWidgetItem*> kept = pane.list()->findItems(QStringLiteral("Keeper"), Qt::MatchContains);
        QCOMPARE(kept.size(), 1);
        // Selecting the row loads the agent into the draft, which makes it the one that the remove
        // button acts on.
        pane.list()->setCurrentItem(kept.first());
        QCOMPARE(pane.draft().name, QStringLiteral("Keeper"));
        pane.removeButton()->click();
        QVERIFY2(pane.writeFailureLabel()->isVisible()
                     && pane.writeFailureLabel()->text().startsWith(QStringLiteral("\u26A0 Couldn't delete the agent")),
                 qPrintable(pane.writeFailureLabel()->text()));
        // Follows the refused delete on purpose: the second refusal has to start from a list that
        // still holds Keeper, and its message has to replace the one about deleting.
        pane.addButton()->click();
        QTest::keyClicks(pane.nameField(), "Refused");
        QTest::keyClicks(pane.descriptionField(), "Never kept");
        pane.saveButton()->click();
        QVERIFY2(pane.writeFailureLabel()->isVisible()
                     && pane.writeFailureLabel()->text().startsWith(QStringLiteral("\u26A0 Couldn't save the agent")),
                 qPrintable(pane.writeFailureLabel()->text()));

        // Both refused changes are undone in the store. A delete that stuck would leave an empty
        // list, and a save that stuck would add "Refused" beside Keeper.
        QCOMPARE(store.agents(), QList<CustomAgent>{keeper});

        // Space again, and another setting written.
        QVERIFY(QFile::remove(filler));
        // Has to come after the filler is removed, because it needs room to succeed. It changes
        // only the row density, yet it writes the settings object that both refused changes went
        // through.
        QVERIFY(rows.setDensity(PanelRowDensity::expanded));

        QSettings again(file, QSettings::IniFormat);
        CustomAgentsStore restarted(&again);
        QCOMPARE(restarted.agents(), QList<CustomAgent>{keeper});
        // Confirms that the density write took effect, so the agent list compared above is the one
        // left after that write.
        QCOMPARE(again.value(QLatin1String(PanelRowDensityStore::key)).toString(), QStringLiteral("expanded"));
    }

    // The rows fix the rule: an agent is left out only when it is known to be missing. With only
    // Codex known, Claude Code has no entry and is still offered, ahead of Codex. If both are
    // known to be missing, the answer is Claude Code alone, so the list is never empty in these
    // cases.
    void runWithChooser_data()
    {
        QTest::addColumn<Availability>("availability");
        QTest::addColumn<QList<AgentID>>("expected");
        QTest::newRow("both missing") << Availability{{AgentID::claudeCode, false}, {AgentID::codex, false}}
                                      << QList<AgentID>{AgentID::claudeCode};
        QTest::newRow("unknown") << Availability{} << QList<AgentID>{AgentID::claudeCode, AgentID::codex};
        QTest::newRow("Claude Code missing") << Availability{{AgentID::claudeCode, false}}
                                             << QList<AgentID>{AgentID::codex};
        QTest::newRow("only Codex known") << Availability{{AgentID::codex, true}}
                                          << QList<AgentID>{AgentID::claudeCode, AgentID::codex};
    }

    void runWithChooser()
    {
        QFETCH(Availability, availability);
        QFETCH(QList<AgentID>, expected);
        QCOMPARE(AgentChoices::available(availability), expected);
    }

    void runButton()
    {
        QList<AgentID> ran;
        QWidget host;
        // A button without choices still runs something when clicked: Claude Code, the same
        // fallback as in the chooser's "both missing" row.
        auto* none = new AgentRunButton("Run", {}, QColor("#e07b39"), [&](AgentID a) { ran << a; }, &host);
        auto* one = new AgentRunButton("Run", {AgentID::codex}, QColor("#e07b39"), [&](AgentID a) { ran << a; }, &host);
        auto* two = new AgentRunButton("Run", {AgentID::claudeCode, AgentID::codex}, QColor("#e07b39"),
                                       [&](AgentID a) { ran << a; }, &host);
        host.show();
        QVERIFY(!none->showsChevron() && !one->showsChevron() && two->showsChevron());
        none->click();
        one->click();
        QCOMPARE(ran, (QList<AgentID>{AgentID::claudeCode, AgentID::codex}));
        // With a single choice the click runs the agent directly, and no popover is created for
        // it.
        QVERIFY(!one->popover());
        two->click();
        QVERIFY(two->isChoosing());
        // Opening the chooser runs nothing, so the count stays at the two earlier clicks until a
        // row is picked.
        QCOMPARE(ran.size(), 2);
        shoot(*two->popover(), "run-with-popover");
        two->choiceRows().last()->click();
        QCOMPARE(ran.last(), AgentID::codex);
        QCOMPARE(ran.size(), 3);
        // The popover may close only after the event loop has run, so this waits for it, while the
        // run itself is checked immediately above.
        QTRY_VERIFY(!two->isChoosing());
        two->setEnabled(false);
        two->click();
        QVERIFY(!two->isChoosing());
        QCOMPARE(ran.size(), 3);
        shoot(host, "run-with-buttons");
    }

    // The sheet follows its model: progress, failure (Retry only for a
    // derived pass), one proposal (no list), three proposals (a list); the
    // buttons hand the trimmed title and the untouched content on.
    void deriveNextSheet()
    {
        // Holds each derive pass until the test releases it, which keeps the sheet in its running
        // state long enough to be checked. One release lets one pass through.
        QSemaphore gate;
        DeriveNextResult answer{DeriveNextResult::Failed{"Couldn't read this conversation."}};
        // The model has to call this off the test's thread, as acquire would otherwise block the
        // very code that releases the gate. The answer is read after the acquire and is changed
        // only between passes, so the two threads do not use it at the same time.
        DeriveNextModel model([&](const DeriveNextInput&) {
            gate.acquire();
            return answer;
        });
        DeriveNextSheet sheet(&model, {DeriveNextProvenance::Derived{"Claude Code"}}, true);
        QSignalSpy retries(&sheet, &DeriveNextSheet::retry);
        QSignalSpy added(&sheet, &DeriveNextSheet::addAsNext);
        QSignalSpy runs(&sheet, &DeriveNextSheet::run);
        sheet.show();
        QCOMPARE(sheet.heading()->text(), QStringLiteral("Derive Next"));
        QVERIFY(sheet.statusLine()->isVisible());
        model.start(inputFor("s"));
        shoot(sheet, "derive-next-running");
        gate.release();
        QTRY_VERIFY(sheet.retryButton()->isVisible());
        shoot(sheet, "derive-next-failed");
        // Retry is checked as a signal from the sheet. The test starts the next pass itself, after
        // setting a different answer.
        sheet.retryButton()->click();
        QCOMPARE(retries.size(), 1);

        using Kind = DeriveNextSuggestion::Kind;
        answer = {DeriveNextResult::Ready{{{Kind::mainThread, "Finish the parser", {}},
                                           {Kind::tangent, "Rename the flag", {}},
                                           {Kind::tangent, "Document the format in the README so that others know", {}}}}};
        model.start(inputFor("s"));
        gate.release();
        QTRY_COMPARE(sheet.rows().size(), 3);
        // The list is tall enough to show its rows.
        QTRY_VERIFY(!sheet.rows().constFirst()->visibleRegion().isEmpty());
        QCOMPARE(sheet.titleField()->text(), QStringLiteral("Finish the parser"));
        // A proposal is identified by its kind and title joined with a hyphen, and the first one
        // is selected as soon as the list arrives.
        QCOMPARE(sheet.selected(), std::optional<QString>("mainThread-Finish the parser"));
        shoot(sheet, "derive-next-three");
        // Counts from zero, so this is the third proposal. It carries no content, and the content
        // field must be empty rather than keep text from another proposal.
        sheet.choose(2);
        QCOMPARE(sheet.titleField()->text(), QStringLiteral("Document the format in the README so that others know"));
        QCOMPARE(sheet.contentField()->toPlainText(), QString());
        sheet.titleField()->setText("  Ship it  ");
        sheet.contentField()->setPlainText("  keep\nthis  ");
        sheet.runButton()->click();
        // The title loses its outer blanks, "  Ship it  " becoming "Ship it", while the content
        // keeps its blanks and its line break, since they may matter in the text.
        QCOMPARE(runs.first(), (QList<QVariant>{QStringLiteral("Ship it"), QStringLiteral("  keep\nthis  ")}));
        // A title made only of blanks is empty once trimmed, so it must not be possible to add it.
        sheet.titleField()->setText("   ");
        QVERIFY(!sheet.addButton()->isEnabled() && !sheet.discardButton()->isEnabled());

        // One proposal: no heading, no list.
        model.present({Kind::mainThread, "Only one", QStringLiteral("known")});
        QVERIFY(sheet.rows().isEmpty());
        QCOMPARE(sheet.titleField()->text(), QStringLiteral("Only one"));
        QCOMPARE(sheet.contentField()->toPlainText(), QStringLiteral("known"));
        sheet.addButton()->click();
        QCOMPARE(added.size(), 1);
    }

    // The home screen's manual step: an empty step presented, no Run, and
    // nothing enabled until a title is typed.
    void manualNextStep()
    {
        // No derive function is needed, because this step is only presented. It is presented
        // before the sheet exists, so the sheet has to take up the model's current state when it
        // is built and not only react to later changes.
        DeriveNextModel model;
        model.present({DeriveNextSuggestion::Kind::mainThread, QString(), std::nullopt});
        DeriveNextSheet sheet(&model, {}, false);
        sheet.show();
        QCOMPARE(sheet.heading()->text(), QStringLiteral("Add to Next"));
        QCOMPARE(sheet.subtitle()->text(), QStringLiteral("Nothing is saved until you add it."));
        QVERIFY(!sheet.runButton()->isVisible());
        QVERIFY(!sheet.addButton()->isEnabled() && !sheet.discardButton()->isEnabled());
        QTest::keyClicks(sheet.titleField(), "Write it down");
        QVERIFY(sheet.addButton()->isEnabled());
        // As the default button, Add is pressed by Return in the dialog, so a typed step can be
        // added without the mouse.
        QVERIFY(sheet.addButton()->isDefault());
        shoot(sheet, "derive-next-manual");
    }

    void forkPresentation()
    {
        // The two lists are merged, sorted and freed of duplicates: "main" is in both but appears
        // once.
        QCOMPARE(ForkPresentation::branchChoices({"claude/3", "main"}, {"main", "claude/1"}),
                 (QStringList{"claude/1", "claude/3", "main"}));
        using State = ForkPresentation::PlacementState;
        // The suggestion takes the lowest free number, not one past the highest: with 1 and 3 in
        // use it is claude/2, and with no branches at all it is claude/1.
        QCOMPARE(ForkPresentation::placementState(ForkPlacement::worktree, true, {"claude/1", "claude/3"}),
                 State{State::Branch{"claude/2"}});
        QCOMPARE(ForkPresentation::placementState(ForkPlacement::worktree, true, {}), State{State::Branch{"claude/1"}});
        QCOMPARE(ForkPresentation::placementState(ForkPlacement::worktree, false, {}),
                 State{State::Notice{ForkPresentation::notARepository}});
        // Sharing the checkout needs no branch, so the state is a notice without text.
        QCOMPARE(ForkPresentation::placementState(ForkPlacement::checkout, true, {}), State{State::Notice{}});
        struct Case {
            bool facts;
            QString brief;
            ForkPlacement placement;
            bool repo;
            QString branch;
            bool can;
        };
        // Sharing needs neither a repository nor a branch, but it does need the facts and a brief
        // that is more than blanks. A worktree also needs a repository and a branch. The branch
        // check treats spaces and tabs as empty but not a line break, so "  \t" is refused and
        // "\n" passes, whereas a brief of " \n\t" counts as empty.
        const QList<Case> cases{{true, "do it", ForkPlacement::checkout, false, "", true},
                                {false, "do it", ForkPlacement::checkout, true, "", false},
                                {true, " \n\t", ForkPlacement::checkout, true, "", false},
                                {true, "do it", ForkPlacement::worktree, true, "  \t", false},
                                {true, "do it", ForkPlacement::worktree, true, "\n", true},
                                {true, "do it", ForkPlacement::worktree, false, "b", false},
                                {true, "do it", ForkPlacement::worktree, true, "claude/1", true}};
        for (const Case& c : cases)
            QCOMPARE(ForkPresentation::canConfirm(c.facts, c.brief, c.placement, c.repo, c.branch), c.can);
    }

    // The sheet over real folders: a repository with claude/1 and claude/3,
    // a folder that is no repository; it answers once.
    void forkSheet()
    {
        test::GitFixture git;
        const QString repo = git.createRepository("api");
        // Together with claude/3 this leaves a gap at 2, so the sheet's suggested branch shows
        // whether the real branches of the folder were read.
        QVERIFY(test::GitFixture::git(repo, {"branch", "claude/1"}));
        QVERIFY(test::GitFixture::git(repo, {"branch", "claude/3"}));
        const QString plain = git.path("notes");
        QVERIFY(QDir().mkpath(plain));
        Space space;
        space.name = "Work";
        Project api;
        api.id = "api";
        api.name = "api";
        api.path = repo;
        Project notes;
        notes.id = "notes";
        notes.name = "notes";
        notes.path = plain;
        space.projects = {api, notes};

        // Records each answer of the sheets in order. Its size is what proves that a sheet answers
        // once, whichever way it is closed.
        QStringList answers;
        // Created on the heap so that the test can destroy it at a chosen moment and see whether
        // the destruction adds another answer.
        auto* sheet = new ForkSheet(
            {"Parser work", {space}, "api", "  Rename the flag  ", ForkPlacement::worktree},
            [&](const QString& id, const QString& brief, ForkPlacement placement, const QString& branch) {
                answers << "confirm|" + id + "|" + brief + "|" + rawValue(placement) + "|" + branch;
            },
            [&] { answers << "decline"; });
        sheet->show();
        QVERIFY(sheet->checkingLine()->isVisible());
        QVERIFY(!sheet->confirmButton()->isEnabled());
        // The folder's facts arrive only once the event loop runs. Until then the sheet shows its
        // checking line and Confirm stays off, as checked just above.
        QTRY_VERIFY(sheet->facts());
        QCOMPARE(sheet->branchField()->text(), QStringLiteral("claude/2"));
        QVERIFY(sheet->confirmButton()->isEnabled());
        shoot(*sheet, "fork-sheet");
        // A branch typed key by key where the keyboard is arrives whole, the
        // field keeping the keyboard.
        sheet->activateWindow();
        // QApplication reports a focus widget only while one of its windows is active, so typing
        // before this would find no field to send the keys to.
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        sheet->branchField()->setFocus();
        sheet->branchField()->selectAll();
        // Each key goes to whatever holds the focus at that moment and not straight to the field.
        // If handling a character moved the focus away, the next round would fail and name the
        // widget that took it.
        for (const QChar c : QStringLiteral("fix/parser-flag")) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus == sheet->branchField(), focus ? focus->metaObject()->className() : "nothing");
            QTest::keyClick(focus, c.toLatin1());
        }
        QCOMPARE(sheet->branchField()->text(), QStringLiteral("fix/parser-flag"));
        sheet->branchField()->setText(QStringLiteral("claude/2"));
        // Sharing, then back: an empty field is filled, a typed one stays.
        sheet->setPlacement(ForkPlacement::checkout);
        QCOMPARE(sheet->shareSegment()->text(), QStringLiteral("Share api"));
        // Emptied while sharing is chosen, so the return to a worktree has to fill in the
        // suggestion again. The same round trip with "mine" must leave the text alone.
        sheet->branchField()->clear();
        sheet->setPlacement(ForkPlacement::worktree);
        QCOMPARE(sheet->branchField()->text(), QStringLiteral("claude/2"));
        sheet->branchField()->setText("mine");
        sheet->setPlacement(ForkPlacement::checkout);
        sheet->setPlacement(ForkPlacement::worktree);
        QCOMPARE(sheet->branchField()->text(), QStringLiteral("mine"));
        // Another project: not a repository.
        sheet->selectProject("notes");
        // Switching the project clears the branch at once, even one that was typed, because it
        // belonged to the repository chosen before.
        QVERIFY(sheet->branchField()->text().isEmpty());
        QTRY_VERIFY(sheet->facts());
        QCOMPARE(sheet->noticeLine()->text(), ForkPresentation::notARepository);
        QVERIFY(!sheet->confirmButton()->isEnabled());
        // A plain folder cannot hold a worktree but can be shared, so changing the placement alone
        // turns Confirm on.
        sheet->setPlacement(ForkPlacement::checkout);
        QVERIFY(sheet->confirmButton()->isEnabled());
        sheet->confirmButton()->click();
        // The brief is handed on with its blanks untouched, and the branch is empty because
        // sharing uses none.
        QCOMPARE(answers, QStringList{"confirm|notes|  Rename the flag  |checkout|"});
        delete sheet;
        QCOMPARE(answers.size(), 1); // confirmed: never declined

        // A request naming a deleted project, taken away by its presenter.
        auto* orphan = new ForkSheet({"Parser work", {space}, "gone", "brief", ForkPlacement::worktree},
                                     [&](const QString&, const QString&, ForkPlacement, const QString&) { answers << "confirm"; },
                                     [&] { answers << "decline"; });
        orphan->show();
        QCOMPARE(orphan->shareSegment()->text(), QStringLiteral("Share project"));
        QVERIFY(orphan->checkingLine()->isVisible());
        QVERIFY(!orphan->confirmButton()->isEnabled());
        // Destroying a sheet that has not been answered counts as declining, so whoever asked gets
        // an answer even when the sheet is simply taken away.
        delete orphan;
        QCOMPARE(answers.last(), QStringLiteral("decline"));
        QCOMPARE(answers.size(), 2);
        // Not now: declined once.
        ForkSheet third({"Parser work", {space}, "api", "b", ForkPlacement::checkout}, {}, [&] { answers << "decline"; });
        third.show();
        third.notNowButton()->click();
        QCOMPARE(answers.size(), 3);
    }
};

// Provides the main function, which creates the application object and runs the class's slots. The
// class is declared in a .cpp file, so the generated meta-object code that lists those slots has
// to be included after it.
QTEST_MAIN(AgentsViewsTest)
#include "tst_AgentsViews.moc"
