// Moving an agent's conversation to another account: which panels drifted,
// the first prompt of a continued thread, and the move itself with the real
// Claude Code, its real transcript and the session index.

#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloShell/Handoff/AccountDrift.h"
#include "Support/RealAgentEnvironment.h"

#include <QtTest>

using namespace orlo;
using namespace orlo::test;
using Reply = ModelApiStandIn::Reply;
using Outcome = AccountMigration::Outcome;

// Compares a panel's account folder with the identity its space uses, builds the opening prompt of
// a continued thread, and moves a live conversation between account folders. The drift and prompt
// tests call static functions on values made in place. The migration test starts a whole
// environment and asks for three moves in a fixed order: one refused for lack of a session, one
// refused because the target is occupied, and one that succeeds. The metatype declaration lets
// optional strings travel through data columns, where an unset value stands for the home account.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Passed to the drift check as its root and used by work() to build its folder, so both sides of a
// comparison share one prefix.
const QString root = QStringLiteral("/ids");

Identity work() { return {QStringLiteral("w"), QStringLiteral("Work"), root + QStringLiteral("/work/claude-code")}; }

// Leaves sessionId unset, which the first refusal in the migration test depends on. An unset
// configDir means the home account.
Panel agent(std::optional<QString> configDir)
{
    Panel panel;
    panel.id = QStringLiteral("P");
    panel.kind = PanelKind::agent;
    panel.configDir = configDir;
    return panel;
}

// Turns the callback into a return value. Waiting runs the event loop, so the outcome may arrive
// during the call or later.
Outcome migrate(AccountMigration& migration, const Panel& panel, const std::optional<QString>& to)
{
    std::optional<Outcome> outcome;
    migration.migrate(panel, to, [&](Outcome result) { outcome = result; });
    // No outcome in time reads as a failure the test reports.
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, patience))
        return Outcome{AccountMigration::Failed{"no outcome"}};
    return *outcome;
}

} // namespace

class AccountMigrationTest : public QObject {
    Q_OBJECT

private slots:
    void drifts_data()
    {
        QTest::addColumn<std::optional<QString>>("spaceIdentity");
        QTest::addColumn<std::optional<QString>>("panelDir");
        QTest::addColumn<QString>("runningAs"); // empty: no drift
        QTest::addColumn<std::optional<QString>>("destination");
        const std::optional<QString> none;
        const std::optional<QString> workDir = work().configDir;
        QTest::newRow("home, home") << none << none << "" << none;
        QTest::newRow("work, work") << std::optional<QString>("w") << workDir << "" << none;
        // The space wants w but the panel has no folder, so it runs as Home and would move to
        // /ids/work/claude-code.
        QTest::newRow("work, home") << std::optional<QString>("w") << none << "Home" << workDir;
        // The reverse case: the drift is real although its destination is unset, because unset is
        // how the home account is written.
        QTest::newRow("home, work") << std::optional<QString>("home") << workDir << "Work" << none;
        // With no identity to name the folder, the label is its last path component, so
        // /elsewhere/mine reads as mine.
        QTest::newRow("a folder no identity claims") << none << std::optional<QString>("/elsewhere/mine") << "mine" << none;
        // The id gone matches nothing in the identity list, so there is no account to compare with
        // and a home panel counts as settled.
        QTest::newRow("an identity that is gone") << std::optional<QString>("gone") << none << "" << none;
    }
    void drifts()
    {
        QFETCH(std::optional<QString>, spaceIdentity);
        QFETCH(std::optional<QString>, panelDir);
        QFETCH(QString, runningAs);
        QFETCH(std::optional<QString>, destination);
        Space space;
        space.identityId = spaceIdentity;
        Project project;
        Panel shell;
        shell.kind = PanelKind::shell;
        // The shell has no folder either, just like the agent in the "work, home" row, yet the
        // expected count stays 1: only the agent may be counted.
        project.panels = {shell, agent(panelDir)};
        space.projects = {project};
        const auto drift = AccountDriftCheck::drift(agent(panelDir), space, {work()}, std::nullopt, root);
        QCOMPARE(AccountDriftCheck::drifted(space, {work()}, root).size(), runningAs.isEmpty() ? 0 : 1);
        if (runningAs.isEmpty()) {
            QVERIFY(!drift);
            return;
        }
        QVERIFY(drift);
        QCOMPARE(drift->runningAs, runningAs);
        QCOMPARE(drift->destinationConfigDir, destination);
    }

    // A browser is judged by the fourth argument, not by a folder. Unset or equal to the space's w
    // means no drift; old is in no identity list, so it is named as a deleted account.
    void browserDrifts()
    {
        Space space;
        space.identityId = QStringLiteral("w");
        Panel browser;
        browser.kind = PanelKind::browser;
        QVERIFY(!AccountDriftCheck::drift(browser, space, {work()}, std::nullopt, root));
        QVERIFY(!AccountDriftCheck::drift(browser, space, {work()}, QStringLiteral("w"), root));
        QCOMPARE(AccountDriftCheck::drift(browser, space, {work()}, QStringLiteral("old"), root)->runningAs,
                 QStringLiteral("a deleted account"));
    }

    void switchPrompts()
    {
        ThreadNextRecord note;
        note.next = QStringLiteral("ship it");
        // An empty status must leave out its whole line, so Next follows the introduction
        // directly. The empty card passed below is dropped in the same way.
        note.status = QString();
        QCOMPARE(AccountSwitchPrompt::make(QString(), note),
                 std::optional<QString>("Picking up a thread from a session that ran under a different account, so this "
                                        "is a fresh conversation.\nNext: ship it"));
        note.status = QStringLiteral("green");
        QVERIFY(AccountSwitchPrompt::make(std::nullopt, note)->contains("\nStatus: green\nNext: ship it"));
        QVERIFY(AccountSwitchPrompt::make("# Card", note)->contains("\n\n# Card\n\nContinue from the Next step."));
        // With neither a card nor a note there is nothing to continue from, so no prompt is made,
        // not even the introduction.
        QVERIFY(!AccountSwitchPrompt::make(std::nullopt, std::nullopt));
    }

    // The move with the real agent: refusals come while it still runs; the
    // move itself leaves it running on the same session under the new folder.
    void movesTheConversation()
    {
        RealAgentEnvironment setup;
        QVERIFY(setup.start());
        AccountMigration& migration = *setup.environment->accountMigration();
        QCOMPARE(std::get<AccountMigration::Failed>(migrate(migration, agent(std::nullopt), std::nullopt)).reason,
                 QStringLiteral("this panel has no session to move"));

        // Scripted before the panel opens, since the real agent sends its first request as soon as
        // it has the prompt.
        setup.model.reply(Reply::message("Hello."));
        setup.model.setFallback(Reply::message("Back."));
        const Panel panel = setup.open("Say hello");
        QVERIFY(setup.model.waitForConversationRequests(1, patience));
        QVERIFY(setup.atRest(panel.id));
        const QString sessionId = *panel.sessionId;
        // The index picks the session up in its own time. The lookup result wraps a second value
        // that may also be unset, so both layers are checked before the code below dereferences
        // them.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const auto record = setup.environment->index()->session(sessionId, QDateTime::currentDateTimeUtc());
                return record && *record;
            },
            patience));
        const auto record = *setup.environment->index()->session(sessionId, QDateTime::currentDateTimeUtc());
        const QString source = record->projectPath + "/" + sessionId + ".jsonl";
        QVERIFY(QFile::exists(source));
        const QString destination = setup.git.path("identities/work/claude-code");
        // Only the account folder changes: the project folder's name and the session's file name
        // are carried over unchanged.
        const QString moved = destination + "/projects/" + QFileInfo(record->projectPath).fileName() + "/" + sessionId + ".jsonl";

        // Occupied: refused before the agent is stopped.
        QVERIFY(QDir().mkpath(QFileInfo(moved).absolutePath()));
        // An empty file is enough to occupy the place, as the refusal depends on the name being
        // taken and not on the content.
        QFile occupant(moved);
        QVERIFY(occupant.open(QIODevice::WriteOnly));
        occupant.close();
        // The panel is read from the workspace again, because the local one is a copy from when it
        // was opened.
        QCOMPARE(std::get<AccountMigration::Failed>(migrate(migration, *setup.workspace()->panel(panel.id), destination)).reason,
                 QStringLiteral("a session with this id already exists under that account"));
        QVERIFY(setup.workspace()->isRunning(panel.id));
        // Without this the next move would be refused for the same reason.
        QVERIFY(QFile::remove(moved));

        QCOMPARE(migrate(migration, *setup.workspace()->panel(panel.id), destination), Outcome{AccountMigration::Moved{}});
        QVERIFY(QFile::exists(moved));
        QVERIFY(!QFile::exists(source));
        QCOMPARE(setup.workspace()->panel(panel.id)->configDir, std::optional(destination));
        QCOMPARE(setup.workspace()->panel(panel.id)->sessionId, std::optional(sessionId));
        QVERIFY(setup.workspace()->isRunning(panel.id));
        // Asked without waiting, so the index must already point at the moved transcript when the
        // outcome is reported.
        const auto after = *setup.environment->index()->session(sessionId, QDateTime::currentDateTimeUtc());
        QCOMPARE(after->sourcePath, std::optional(moved));
    }
};

QTEST_MAIN(AccountMigrationTest)
#include "tst_AccountMigration.moc"
