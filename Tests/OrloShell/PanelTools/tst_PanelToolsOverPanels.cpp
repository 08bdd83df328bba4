/*
 * Checks what an agent is told, and what changes in the workspace, when it lists panels, opens a
 * browser or shell panel, proposes another agent panel, or reports the directory it works in.
 * Browser and shell panels open at once through the fixture's controller, while an agent panel is
 * only proposed and recorded in f.forks. The fixture already holds B1 and T1, so the first panels
 * opened in a test are B2 and T2, and the expected texts rely on that numbering. Calls come from
 * panel A1 unless another id is passed.
 */
#include "PanelToolFixture.h"

#include "OrloShell/PanelTools/PanelOpenDecision.h"

#include <QtTest>

using namespace orlo;
using namespace orlo::test;
namespace calls = orlo::PanelToolCalls;

// The tables below use these types as columns, and QVariant can carry them only once they are
// declared as meta-types.
Q_DECLARE_METATYPE(orlo::PanelToolResult)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(orlo::BrowserPurpose)

namespace {

// The dash is a QString so that the literals on either side of it can be joined with +.
const QString dash = QString::fromUtf8("\u2014");
// One constant for two checks: the text that PanelOpenDecision returns and the tail of the
// service's answer, which therefore must agree word for word.
const QString unarmed =
    "Orlo opened the panel without arming it. Browser access, including localhost pages, needs your consent. Ask the user to arm "
    "this panel for you from the panel's toolbar (the pointer icon), then retry.";

} // namespace

// The slots with _data fill the table for the slot of the same name. Each test makes its own
// fixture, which also restarts the panel numbering.
class PanelToolsOverPanelsTest : public QObject {
    Q_OBJECT

private slots:
    void listFromTheProjectsOwnPanel();
    void listFromAForkedPanel();
    void listWithoutARepository();
    void browserPanelsAreOpenedAndReused();
    void drivePanelsOnLoopbackArePinned_data();
    void drivePanelsOnLoopbackArePinned();
    void aReusedPanelIsNotPinned();
    void shellPanels_data();
    void shellPanels();
    void agentProposals();
    void panelContextClaims();
};

void PanelToolsOverPanelsTest::listFromTheProjectsOwnPanel()
{
    PanelToolFixture f;
    // The driver entry maps a browser to the agent driving it. As A1 is also the caller, B1 reads
    // "driven by you"; once the entry names A2, further down, the same line says "another agent".
    f.controller.drivers.insert("B1", "A1");
    f.controller.pins.insert("B1");
    f.controller.findPanel("T1")->customTitle = "   "; // blank: the title shows
    // Unlike the blank title above, this one has content, so it replaces the panel's own title and
    // loses its space and tab.
    f.controller.findPanel("A2")->customTitle = " review\t";
    const PanelToolResult listed = f.perform(calls::List{});
    // The whole text is compared, so the order of the lines and the two spaces between fields
    // count as well. Running state and location appear for agent panels only, and relation is seen
    // from the caller: A2 and C1 are children of A1.
    QCOMPARE(listed.text, QStringList({
                              "A1  agent  claude  relation:none  (running)  main checkout  (you)",
                              "A2  agent  review  relation:child  (running)  worktree path:" + f.worktree + " branch:fix",
                              "T1  shell  zsh",
                              "B1  browser  localhost  http://localhost:5173/  (driven by you)  (pinned to loopback)",
                              // A child in another project follows the project's own panels.
                              "C1  agent  claude  relation:child  (running)  main checkout",
                          }).join('\n'));
    QVERIFY(!listed.isError);

    // Another agent's browser.
    f.controller.drivers.insert("B1", "A2");
    f.controller.pins.clear();
    QVERIFY(f.perform(calls::List{}).text.contains("http://localhost:5173/  (driven by another agent)"));
}

// The listing changes with the caller: A1 called C1 its child, and here C1 calls A1 its parent.
// The sibling left out is A2, which is also a child of A1.
void PanelToolsOverPanelsTest::listFromAForkedPanel()
{
    PanelToolFixture f;
    // The parent in another project is listed; its other child (a sibling in
    // another project) is not.
    QCOMPARE(f.perform(calls::List{}, "C1"),
             PanelToolResult::ok("C1  agent  claude  relation:none  (running)  main checkout  (you)\n"
                                 "A1  agent  claude  relation:parent  (running)  main checkout"));
}

void PanelToolsOverPanelsTest::listWithoutARepository()
{
    // A4 is marked as exited and can still list. Failing to read the worktrees shortens the line
    // but does not turn the answer into an error.
    PanelToolFixture f;
    // git cannot list the folder's worktrees: relation and state, no location.
    QCOMPARE(f.perform(calls::List{}, "A4"), PanelToolResult::ok("A4  agent  claude  relation:none  (exited)  (you)"));
}

void PanelToolsOverPanelsTest::browserPanelsAreOpenedAndReused()
{
    PanelToolFixture f;
    // The decision is a plain function of address and purpose, so it can be checked without
    // opening a panel.
    QCOMPARE(PanelOpenDecision::decide(QUrl("http://a.b"), BrowserPurpose::drive),
             (PanelOpenDecision{PanelOpenDecision::Kind::openUnarmed, QUrl("http://a.b"), unarmed}));

    const PanelToolResult first = f.perform(calls::OpenBrowser{QUrl("http://localhost:3000/"), BrowserPurpose::display});
    QCOMPARE(first, PanelToolResult::ok("Opened http://localhost:3000/ in panel B2 for the user to look at. It did not take focus, so "
                                        "tell them where to look. You cannot read this page " + dash
                                        + " reopen it with purpose \"drive\" if you need to, then ask the user to arm it."));
    // The second call reuses the panel, whatever its purpose, and says it is unarmed.
    QCOMPARE(f.perform(calls::OpenBrowser{QUrl("http://localhost:3000/admin"), BrowserPurpose::drive}),
             PanelToolResult::ok("Opened http://localhost:3000/admin in panel B2. " + unarmed));
    // Both loads went to B2, which shows that the second call navigated the open panel instead of
    // adding one. B2 also appears once in the set of panels opened by the agent.
    QCOMPARE(f.controller.loads, (QList<std::pair<QString, QUrl>>{{"B2", QUrl("http://localhost:3000/")}, {"B2", QUrl("http://localhost:3000/admin")}}));
    QCOMPARE(f.controller.agentOpened, QSet<QString>{"B2"});

    // Once it is pinned to loopback it is not reused.
    f.controller.pins.insert("B2");
    QVERIFY(f.perform(calls::OpenBrowser{QUrl("https://example.com/"), BrowserPurpose::display}).text.contains("in panel B3 for the user"));

    // Without this B3 would be reused for the page and no panel would have to be opened, so
    // failOpening would have no effect.
    f.controller.displayPanels.clear();
    f.controller.failOpening = true;
    QCOMPARE(f.perform(calls::OpenBrowser{QUrl("https://example.com/"), BrowserPurpose::display}),
             PanelToolResult::failed("Orlo could not open a browser panel in this project."));
}

// A new panel is pinned only if both conditions hold: the purpose is drive and the host is
// loopback. The last three rows each break one of them, and the file address has no host at all.
void PanelToolsOverPanelsTest::drivePanelsOnLoopbackArePinned_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<BrowserPurpose>("purpose");
    QTest::addColumn<bool>("pinned");
    QTest::newRow("drive localhost") << QUrl("http://localhost:3000/") << BrowserPurpose::drive << true;
    QTest::newRow("drive 127.0.0.1 over https") << QUrl("https://127.0.0.1:8443/a") << BrowserPurpose::drive << true;
    QTest::newRow("drive a .localhost name") << QUrl("http://app.localhost/") << BrowserPurpose::drive << true;
    QTest::newRow("drive a public host") << QUrl("https://example.com/") << BrowserPurpose::drive << false;
    QTest::newRow("drive a file") << QUrl("file:///tmp/a.html") << BrowserPurpose::drive << false;
    QTest::newRow("display localhost") << QUrl("http://localhost:3000/") << BrowserPurpose::display << false;
}

void PanelToolsOverPanelsTest::drivePanelsOnLoopbackArePinned()
{
    QFETCH(QUrl, url);
    QFETCH(BrowserPurpose, purpose);
    QFETCH(bool, pinned);
    PanelToolFixture f;
    QVERIFY(!f.perform(calls::OpenBrowser{url, purpose}).isError);
    // B2 is the panel just opened, the first after the fixture's own B1.
    QCOMPARE(f.controller.pins.contains("B2"), pinned);
    // A pinned panel is not reused: the next page gets a panel of its own.
    const QString next = f.perform(calls::OpenBrowser{QUrl("http://localhost:3000/next"), BrowserPurpose::display}).text;
    // For "drive localhost" B2 is pinned, so the next page opens in B3. For "display localhost" it
    // is not, and B2 takes the next page too.
    QVERIFY2(next.contains(pinned ? "in panel B3" : "in panel B2"), qPrintable(next));
}

void PanelToolsOverPanelsTest::aReusedPanelIsNotPinned()
{
    // The display panel already holds the account's page: it is reused
    // as it is, unpinned, and stays reusable.
    PanelToolFixture f;
    // Opens B2 without a pin. A fresh panel for the drive call below would have been pinned, so
    // the empty pin set after it shows that pinning happens at opening and not on reuse.
    f.perform(calls::OpenBrowser{QUrl("https://example.com/"), BrowserPurpose::display});
    QVERIFY(f.perform(calls::OpenBrowser{QUrl("http://localhost:3000/"), BrowserPurpose::drive}).text.contains("in panel B2."));
    QVERIFY(f.controller.pins.isEmpty());
    // The full stop after B2 belongs to the drive answer; the display answer goes on with "for the
    // user". The match therefore checks the purpose as well as the panel.
    QVERIFY(f.perform(calls::OpenBrowser{QUrl("http://localhost:3000/x"), BrowserPurpose::drive}).text.contains("in panel B2."));
}

void PanelToolsOverPanelsTest::shellPanels_data()
{
    QTest::addColumn<std::optional<QString>>("command");
    QTest::addColumn<PanelToolResult>("expected");
    QTest::addColumn<QString>("typed"); // "" when no panel opens

    // Shared by the rows where the text holds a control character. A line feed at the very end
    // counts too, since the shell would take it as Return.
    const PanelToolResult runsItself = PanelToolResult::failed(
        "That command would run itself " + dash + " it contains a newline or a control byte. Orlo types a command for the user to "
        "read and run; it never runs one. Send one line with no newline.");
    // No command at all is valid and opens a bare shell, whereas the "blank" row passes a command
    // of spaces and is refused.
    QTest::newRow("no command") << std::optional<QString>() << PanelToolResult::ok("Opened shell panel T2.") << "";
    QTest::newRow("leading spaces kept") << std::optional<QString>("  npm run dev")
                                         << PanelToolResult::ok("Opened shell panel T2 with `  npm run dev` typed at the prompt. It has NOT "
                                                                "run " + dash + " the user presses Return. Wait for them before assuming "
                                                                "it is running. The panel did not take focus, so tell them where to look.")
                                         << "  npm run dev";
    QTest::newRow("ends in a line feed") << std::optional<QString>("rm -rf build\n") << runsItself << "";
    // \x1b is the escape byte; the hex escape ends at the bracket, which is not a hex digit. What
    // follows it is ordinary text, so the single control byte is enough for a refusal.
    QTest::newRow("escape sequence") << std::optional<QString>("ls \x1b[A") << runsItself << "";
    QTest::newRow("blank") << std::optional<QString>("   ") << PanelToolResult::failed("That command is empty.") << "";
}

void PanelToolsOverPanelsTest::shellPanels()
{
    QFETCH(std::optional<QString>, command);
    QFETCH(PanelToolResult, expected);
    QFETCH(QString, typed);
    PanelToolFixture f;
    QCOMPARE(f.perform(calls::OpenShell{command}), expected);
    // A refused command leaves no entry, because no panel was opened. A shell opened without a
    // command still records one entry, the empty string.
    QCOMPARE(f.controller.prefills, expected.isError ? QStringList() : QStringList{typed});
    // Only commands that were accepted are tried again, as a refused one would keep its own text
    // and never get as far as opening a panel.
    f.controller.failOpening = true;
    if (!expected.isError)
        QCOMPARE(f.perform(calls::OpenShell{command}), PanelToolResult::failed("Orlo could not open a shell panel in this project."));
}

// First the refusals for brief, agent and target project, then two accepted proposals whose
// recorded fields show how defaults and targets were resolved.
void PanelToolsOverPanelsTest::agentProposals()
{
    PanelToolFixture f;
    QCOMPARE(f.perform(calls::OpenAgent{" \n", ForkPlacement::worktree, {}, {}}),
             PanelToolResult::failed("`brief` is empty " + dash + " it is what the new session starts from, so write it yourself."));
    // Agent ids are matched by case: "Codex" is unknown although "codex" is in the list the answer
    // gives.
    QCOMPARE(f.perform(calls::OpenAgent{"b", ForkPlacement::worktree, "Codex", {}}),
             PanelToolResult::failed("No agent called Codex. Orlo knows: claude-code, codex. Leave `agent` out to fork onto your own."));
    // A target that matches nothing and one that matches two projects get the same text, so one
    // constant serves both checks.
    const PanelToolResult ambiguous = PanelToolResult::failed(
        "`target_project` must identify one existing Project. Use a unique project ID, name, or absolute path; the supplied target "
        "is unknown or ambiguous.");
    // The workstream shares the project's folder: the path names two projects.
    QCOMPARE(f.perform(calls::OpenAgent{"b", ForkPlacement::worktree, {}, f.repo}), ambiguous);
    QCOMPARE(f.perform(calls::OpenAgent{"b", ForkPlacement::worktree, {}, "nowhere"}), ambiguous);
    QVERIFY(f.forks.isEmpty());

    // A folder with spaces around and a final slash names its project; the
    // agent defaults to the caller's own.
    QCOMPARE(f.perform(calls::OpenAgent{"  Look into flakes \n", ForkPlacement::checkout, {}, "  " + f.other + "/ "}, "A2"),
             PanelToolResult::ok("Asked the user to confirm a new codex panel for this tangent, in a checkout. They can edit the brief, "
                                 "project, and placement before it starts. You will not be told whether they accepted " + dash
                                 + " carry on with your own work."));
    // Here the agent is named outright and the target is a project name: "docs" resolves to the
    // workstream W1. The call above used a path instead.
    QVERIFY(!f.perform(calls::OpenAgent{"Docs", ForkPlacement::worktree, "claude-code", "docs"}).isError);
    QCOMPARE(f.forks.size(), 2);
    QCOMPARE(f.forks[0].projectId, QString("P2"));
    QCOMPARE(f.forks[0].brief, QString("Look into flakes"));
    // The call named no agent; codex comes from the calling panel A2.
    QCOMPARE(f.forks[0].agentId, AgentID::codex);
    QCOMPARE(f.forks[0].parentPanelId, QString("A2"));
    // A2 has no session to pass on, and that does not stop the proposal. The second proposal, from
    // A1, carries S1.
    QCOMPARE(f.forks[0].parentSessionId, std::nullopt);
    // The id must be a UUID in capitals without braces. QUuid::toString gives lower case with
    // braces by default, so that form would not match.
    QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$").match(f.forks[0].id).hasMatch());
    QCOMPARE(f.forks[1].projectId, QString("W1"));
    QCOMPARE(f.forks[1].placement, ForkPlacement::worktree);
    QCOMPARE(f.forks[1].parentSessionId, std::optional<QString>("S1"));
}

// A claimed directory is accepted only if it is an absolute path to an existing place inside the
// caller's project or its worktrees. Only then is a report recorded and the panel given a title.
void PanelToolsOverPanelsTest::panelContextClaims()
{
    PanelToolFixture f;
    // One text covers a directory that does not exist and one that belongs to another project.
    const QString notInside = "That directory is not inside this panel's project (or does not exist), so Orlo will not attribute "
                              "the panel to it. Send the absolute path of a directory inside the project or one of its worktrees.";
    QCOMPARE(f.perform(calls::PanelContext{"src", {}}), PanelToolResult::failed("`cwd` must be an absolute path, and `src` is not one."));
    QCOMPARE(f.perform(calls::PanelContext{" ", {}}),
             PanelToolResult::failed("`cwd` is empty " + dash + " send the absolute path of the directory you are working in."));
    QCOMPARE(f.perform(calls::PanelContext{f.repo + "/missing", {}}), PanelToolResult::failed(notInside));
    QCOMPARE(f.perform(calls::PanelContext{f.other, {}}), PanelToolResult::failed(notInside));
    QVERIFY(f.reports.isEmpty());

    // A worktree, with a long title cut to 79 characters and an ellipsis.
    const QString title = QString(100, 'x');
    // The slash at the end of the path is dropped and only the first line of the title counts. Its
    // 100 characters become 79 plus the ellipsis, 80 in all.
    const PanelToolResult recorded = f.perform(calls::PanelContext{f.worktree + "/", title + "\nsecond line"});
    const QString shortTitle = QString(79, 'x') + QString::fromUtf8("\u2026");
    QCOMPARE(recorded, PanelToolResult::ok("Recorded: this panel is working in worktree `fix` at " + f.worktree
                                           + ". Orlo read the branch and status itself. The panel is titled \"" + shortTitle
                                           + "\" until the user renames it."));
    // The title goes into agentTitle, a field apart from the customTitle used in the listing
    // tests.
    QCOMPARE(f.controller.findPanel("A1")->agentTitle, std::optional(shortTitle));
    QCOMPARE(f.reports.size(), 1);
    // Session, location and time are not part of the call: the service adds them, with the branch
    // "fix" read from git.
    QCOMPARE(f.reports[0], (PanelContextReport{"A1", "S1", f.worktree, shortTitle,
                                               PanelLocation::worktree(f.repo, f.worktree, "fix"), f.now}));

    // The main checkout, from a workstream's panel.
    QVERIFY(f.perform(calls::PanelContext{f.repo, {}}, "A3").text.startsWith("Recorded: this panel is working in the main checkout at " + f.repo));
    // A folder git cannot list: nothing recorded.
    QCOMPARE(f.perform(calls::PanelContext{f.plain, {}}, "A4"),
             PanelToolResult::failed("Orlo could not read this project's worktrees just now, so nothing was recorded. Try again."));
    // One report each from A1 and A3; the failed attempt by A4 added none.
    QCOMPARE(f.reports.size(), 2);
}

// Runs without a GUI application, since the panels here are only entries in the fixture's
// controller.
QTEST_GUILESS_MAIN(PanelToolsOverPanelsTest)
#include "tst_PanelToolsOverPanels.moc"
