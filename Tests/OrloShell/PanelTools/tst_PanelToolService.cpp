/*
 * Drives PanelToolService through PanelToolFixture, a small workspace of projects and panels, and
 * checks the exact text and error flag that each kind of caller gets back. A call goes in under a
 * panel id, A1 when none is given, and the checks then look at two things: the answer, and what
 * the service passed on to the fixture's hooks. Each test builds its own fixture, so tests share
 * no state. Within one test the recorded proposals, the queue and the message store carry over
 * from call to call, so the order of the steps matters.
 */
#include "PanelToolFixture.h"

#include "OrloCore/Messages/PanelMessageText.h"
#include "OrloCore/Notes/ProjectNotes.h"

#include "Support/TestSupport.h"

#include <QtTest>

using namespace orlo;
using namespace orlo::test;
namespace calls = orlo::PanelToolCalls;

// The test table stores its cells as QVariant, so the call type has to be known to Qt's meta-type
// system. The macro must stand at global scope, which is why the type name is fully qualified
// here.
Q_DECLARE_METATYPE(orlo::PanelToolCall)

namespace {

// A QString rather than a literal, so that literal + dash + literal compiles: two plain string
// literals cannot be added to each other.
const QString dash = QString::fromUtf8("\u2014");

// Builds one entry of the fake queue. Without a workstream the item belongs to the repository's
// own project; without a title the list falls back to showing the text.
QueueItem item(const QString& id, const QString& text, const QString& repoPath, const std::optional<QString>& workstream = {},
               const std::optional<QString>& title = {})
{
    QueueItem queued;
    queued.id = id;
    queued.text = text;
    queued.repoPath = repoPath;
    queued.workstreamId = workstream;
    queued.title = title;
    return queued;
}

// One call of every tool.
QList<PanelToolCall> everyCall()
{
    // This list is kept by hand: a tool that is not added here escapes both loops over it. The
    // arguments only have to be present, because the tests using the list expect the call to fail
    // before they are looked at.
    return {calls::List{}, calls::OpenBrowser{QUrl("http://localhost:1"), BrowserPurpose::display}, calls::OpenShell{},
            calls::OpenAgent{"b", ForkPlacement::checkout, {}, {}}, calls::AddNext{"t", {}}, calls::ListNext{},
            calls::RemoveNext{"x"}, calls::CaptureMemory{"t", "o", {}, {}, {}, {}, {}}, calls::DeclineMemory{},
            calls::SearchMemory{"q", {}, {}}, calls::PanelContext{"/", {}}, calls::ReadMemory{"s"}, calls::SearchNotes{},
            calls::ReadNote{"n"}, calls::ReadProjectContext{}, calls::SaveProjectContext{"c"},
            calls::SendMessage{"parent", "b", {}}, calls::ReadInbox{}};
}

} // namespace

// QTest runs the private slots in the order declared, and a slot whose name ends in _data fills
// the table for the slot it is named after. The class has no fields, so nothing can leak from one
// slot to the next.
class PanelToolServiceTest : public QObject {
    Q_OBJECT

private slots:
    void everyCallChecksItsCallerFirst();
    void missingHooksAreNamed_data();
    void missingHooksAreNamed();
    void nextItems();
    void nextListFailureReachesTheAgent();
    void memoryCards();
    void memorySearchAndRead();
    void sendingMessages();
    void inboxIsMarkedReadOnlyOnceTheAnswerWasWritten();
    void notes();
    void projectContext();
    void savingABrief();
};

// Goes through three ways a caller can fail to resolve: a token nobody was granted, a token whose
// panel is in no project, and a controller that is gone. Each has its own text, so a mix-up
// between the checks shows.
void PanelToolServiceTest::everyCallChecksItsCallerFirst()
{
    PanelToolFixture f;
    for (const PanelToolCall& call : everyCall()) {
        QCOMPARE(f.perform(call, "nobody"), PanelToolResult::failed("This token does not name a live Orlo agent panel."));
    }
    // A token whose panel is in no project any more.
    f.controller.grant("tGONE", "GONE");
    // The token itself is granted this time, so the first check passes and the lookup of the
    // project is what fails. The grant above uses "t" plus the panel id, the same form as "tA1"
    // below.
    QCOMPARE(f.perform(calls::ListNext{}, "GONE"), PanelToolResult::failed("This panel's project no longer exists."));

    // Once the controller is gone every call says so.
    auto* controller = new InMemoryPanelTools;
    // The controller is on the heap so that it can be destroyed while the service still points at
    // it. The service has to notice the loss by itself, as nothing tells it here.
    PanelToolService orphan(controller, "/nonexistent");
    delete controller;
    for (const PanelToolCall& call : everyCall()) {
        std::optional<PanelToolOutcome> answer;
        // The lambda writes to a local of this loop pass, so the answer must arrive before perform
        // returns; a later callback would write to a dead variable. QVERIFY(answer) checks that it
        // did. The token is not granted here, so the controller is looked at before the token.
        orphan.perform(call, "tA1", [&](PanelToolOutcome o) { answer = std::move(o); });
        QVERIFY(answer);
        QCOMPARE(answer->result, PanelToolResult::failed("Orlo is no longer running."));
    }
}

// Each row pairs a call with the text expected when no hook is set. Tools that share a hook share
// a text: memory_search with memory_read, and panel_send with panel_inbox. Tools such as
// panel_list and notes_search have no row.
void PanelToolServiceTest::missingHooksAreNamed_data()
{
    QTest::addColumn<PanelToolCall>("call");
    QTest::addColumn<QString>("text");
    // The build text comes first, even when the arguments would fail too.
    QTest::newRow("next_add") << PanelToolCall(calls::AddNext{"  ", {}}) << "This Orlo build cannot add a Next item.";
    QTest::newRow("next_list") << PanelToolCall(calls::ListNext{}) << "This Orlo build cannot read the Next list.";
    QTest::newRow("next_remove") << PanelToolCall(calls::RemoveNext{"x"}) << "This Orlo build cannot retire a Next item.";
    QTest::newRow("memory_capture") << PanelToolCall(calls::CaptureMemory{"t", "o", {}, {}, {}, {}, {}})
                                    << "This Orlo build cannot file a memory card.";
    QTest::newRow("decline") << PanelToolCall(calls::DeclineMemory{}) << "This Orlo build cannot record a handoff.";
    QTest::newRow("memory_search") << PanelToolCall(calls::SearchMemory{"q", {}, {}}) << "This Orlo build cannot search memory.";
    QTest::newRow("memory_read") << PanelToolCall(calls::ReadMemory{"s"}) << "This Orlo build cannot search memory.";
    // An empty brief has a refusal of its own, as do the relative path and the empty content in
    // the rows below. Expecting the build text for them pins the order: hook first, arguments
    // second.
    QTest::newRow("panel_open_agent") << PanelToolCall(calls::OpenAgent{"", ForkPlacement::checkout, {}, {}})
                                      << "This Orlo build cannot fork an agent panel.";
    QTest::newRow("panel_context") << PanelToolCall(calls::PanelContext{"relative", {}})
                                   << "This Orlo build cannot record where a panel is working.";
    QTest::newRow("project_save_context") << PanelToolCall(calls::SaveProjectContext{""}) << "This Orlo build cannot propose a brief.";
    QTest::newRow("panel_send") << PanelToolCall(calls::SendMessage{"parent", "b", {}}) << "Panel messaging is not available in this Orlo.";
    QTest::newRow("panel_inbox") << PanelToolCall(calls::ReadInbox{}) << "Panel messaging is not available in this Orlo.";
}

void PanelToolServiceTest::missingHooksAreNamed()
{
    QFETCH(PanelToolCall, call);
    QFETCH(QString, text);
    PanelToolFixture f;
    // Clears all hooks at once, the message store included, so one fixture setup serves each row.
    // The caller stays the valid A1, which leaves the absent hook as the reason for the failure.
    f.controller.hookSet = {};
    QCOMPARE(f.perform(call), PanelToolResult::failed(text));
}

// Adding and removing only ask the user: the service hands a proposal to the hook and changes no
// list. That is why the test fills f.queue by hand instead of expecting "Ship it" to turn up in
// it.
void PanelToolServiceTest::nextItems()
{
    PanelToolFixture f;
    // Proposals are trimmed; content of white space is none; a workstream's
    // panel proposes for its workstream, with its session as creator.
    QCOMPARE(f.perform(calls::AddNext{" \n ", "x"}),
             PanelToolResult::failed("`title` is empty " + dash + " it is the thing to do, so write it yourself."));
    // The title becomes "Ship it" and the white-space content becomes no content at all, which is
    // what the recorded proposal below has to show.
    QCOMPARE(f.perform(calls::AddNext{"  Ship it \n", " \t\n"}),
             PanelToolResult::ok("Asked the user to add \"Ship it\" to their Next list. They can edit both parts before it is saved, "
                                 "and nothing is written until they do. You will not be told whether they accepted " + dash
                                 + " carry on with your own work."));
    QCOMPARE(f.perform(calls::AddNext{"Docs", " why "}, "A3").isError, false);
    // Two records for three calls, since the blank title was refused before the hook. For A3 the
    // id W1 appears twice, once as the project and once as the workstream; A1 is in a plain
    // project, so its workstream is nullopt.
    QCOMPARE(f.nextProposals, (QList<NextProposal>{{"A1", "P1", "Ship it", std::nullopt, std::nullopt, "S1"},
                                                   {"A3", "W1", "Docs", "why", "W1", "S3"}}));

    // The list holds only the caller's project (its repository, no workstream).
    f.queue = QList<QueueItem>{item("N1", "Fix the login", f.repo), item("N2", "Elsewhere", f.other),
                               item("N3", "Workstream work", f.repo, "W1"), item("N4", "# Heading\nbody", f.repo, {}, "Titled")};
    // Of the four items, N2 drops out because its repository differs and N3 because it belongs to
    // workstream W1, although it has the right repository. N1 and N4 remain, hence the count of 2.
    const PanelToolResult listed = f.perform(calls::ListNext{});
    QVERIFY(!listed.isError);
    // N1 has no title and shows its text. N4 has one, and it wins over the heading in its text.
    QVERIFY2(listed.text.startsWith("2 open Next items in this project. Quote an id back to next_remove.\n\nN1\n  Fix the login\n\nN4\n  Titled"),
             qPrintable(listed.text));
    QVERIFY(!listed.text.contains("N2") && !listed.text.contains("N3"));
    QCOMPARE(f.perform(calls::ListNext{}, "A4"), PanelToolResult::ok("No open Next items in this project."));

    // Retiring needs an id of this project's list, exactly.
    const PanelToolResult unknown = PanelToolResult::failed("No open Next item in this project has that id. Call next_list for the ids that do.");
    // N2 is open, but in another project, and gets the same answer as an id that does not exist.
    // "n1" differs from N1 only in case, so ids are compared exactly.
    QCOMPARE(f.perform(calls::RemoveNext{"N2"}), unknown);
    QCOMPARE(f.perform(calls::RemoveNext{"n1"}), unknown);
    QCOMPARE(f.perform(calls::RemoveNext{"N4"}),
             PanelToolResult::ok("Asked the user to retire \"Titled\" from their Next list. They confirm before anything changes, and "
                                 "retiring hides the item rather than deleting it. You will not be told whether they accepted " + dash
                                 + " carry on with your own work."));
    // The two refused ids never reached the hook. The title in the record was looked up in the
    // queue, since the call carries only the id.
    QCOMPARE(f.nextRemovals, (QList<NextRemoval>{{"A1", "P1", "N4", "Titled"}}));
}

// Removing reads the list too, to check the id, so a list that cannot be read stops both tools.
// The reason from the failed Result is put after the colon, and no removal is proposed on an
// unchecked id.
void PanelToolServiceTest::nextListFailureReachesTheAgent()
{
    PanelToolFixture f;
    f.queue = Result<QList<QueueItem>>::failure("database is locked");
    QCOMPARE(f.perform(calls::ListNext{}), PanelToolResult::failed("Orlo could not read the Next list: database is locked"));
    QCOMPARE(f.perform(calls::RemoveNext{"N1"}), PanelToolResult::failed("Orlo could not read the Next list: database is locked"));
    QVERIFY(f.nextRemovals.isEmpty());
}

// A card needs a bound session and a title that is not blank, and the answer then depends on the
// receipt the hook returns. Declining needs no session, which the A4 calls show side by side.
void PanelToolServiceTest::memoryCards()
{
    PanelToolFixture f;
    // A panel without a session files nothing, however good the card; its
    // "nothing to hand over" is still recorded.
    QCOMPARE(f.perform(calls::CaptureMemory{"Good title", "o", {}, {}, {}, {}, {}}, "A4"),
             PanelToolResult::failed("This panel is not bound to a session yet, so there is nothing to file a card against. Try again "
                                     "once you have run a turn."));
    QCOMPARE(f.perform(calls::DeclineMemory{}, "A4"),
             PanelToolResult::ok("Noted: nothing to hand over from this session. No card was written."));
    QCOMPARE(f.declined, QStringList{"A4"});

    QCOMPARE(f.perform(calls::CaptureMemory{" \n", "o", {}, {}, {}, {}, {}}),
             PanelToolResult::failed("`title` is the card's headline " + dash + " there is nothing to file without it."));
    // Only the title is trimmed: "Login flow" loses its spaces in the answer and in the record,
    // while " obj " is passed on exactly as the agent sent it.
    QCOMPARE(f.perform(calls::CaptureMemory{" Login flow ", " obj ", {}, "next", {}, {}, "a.cpp"}),
             PanelToolResult::ok("Filed a memory card for this session: \"Login flow\". It supersedes this thread's previous card, so "
                                 "the next session reads this one. Nothing was added to the user's Next list."));
    // A single record shows that neither the panel without a session nor the blank title got as
    // far as the hook. The session and project ids are filled in from the caller, not from the
    // call.
    QCOMPARE(f.checkpoints, (QList<MemoryCheckpoint>{{"A1", "S1", "P1", "Login flow", " obj ", {}, "next", {}, {}, "a.cpp"}}));

    // The answer says what was written, and a write that failed is an error.
    f.captureReceipt = MemoryCaptureReceipt{QStringLiteral("ship it")};
    // The last sentence follows the receipt, not the argument. The card before this one also
    // carried a next step, "next", yet its answer said nothing was added, because that receipt
    // named none.
    QCOMPARE(f.perform(calls::CaptureMemory{"Login flow", {}, {}, "ship it", {}, {}, {}}),
             PanelToolResult::ok("Filed a memory card for this session: \"Login flow\". It supersedes this thread's previous card, so "
                                 "the next session reads this one. Its next step was added to the user's Next list: \"ship it\"."));
    f.captureReceipt = Result<MemoryCaptureReceipt>::failure("disk full");
    QCOMPARE(f.perform(calls::CaptureMemory{"Login flow", {}, {}, "ship it", {}, {}, {}}),
             PanelToolResult::failed("Orlo could not file the memory card: disk full. Nothing was saved; call memory_capture "
                                     "again once the problem is solved."));
}

void PanelToolServiceTest::memorySearchAndRead()
{
    PanelToolFixture f;
    // The caller's repository is its working directory folded out of agent
    // worktrees; the workstream comes from the caller's project.
    QCOMPARE(f.perform(calls::SearchMemory{"how", 50, "other"}, "A3"), PanelToolResult::ok("retrieved"));
    QCOMPARE(f.perform(calls::ReadMemory{"S9"}, "A2"), PanelToolResult::ok("retrieved"));
    // The limit of 50 and the repo "other" go through untouched. A2 works in a worktree, yet its
    // request names the main repository; only A3, in a workstream, supplies W1.
    QCOMPARE(f.retrievals, (QList<MemoryRetrievalRequest>{{MemoryRetrievalRequest::Search{"how", 50, "other", f.repo, "W1"}},
                                                         {MemoryRetrievalRequest::Read{"S9", f.repo, std::nullopt}}}));

    // The hook's outcome passes unchanged, error flag included.
    f.controller.hookSet.performMemoryRetrieval = [](const MemoryRetrievalRequest&, std::function<void(MemoryRetrievalOutcome)> done) {
        // Replaces the hook that answered the two calls above, on the same service. So the service
        // has to look the hook up at each call and not keep a copy.
        done(MemoryRetrievalOutcome::failed("No repo called x."));
    };
    QCOMPARE(f.perform(calls::SearchMemory{"q", {}, "x"}), PanelToolResult::failed("No repo called x."));

    // Without a working directory the hook is never asked.
    f.controller.findPanel("A1")->cwd.clear();
    // With the hook gone as well, the answer still names the working directory and not the build.
    // The directory is therefore checked before the hook, unlike the arguments in
    // missingHooksAreNamed.
    f.controller.hookSet.performMemoryRetrieval = nullptr;
    QCOMPARE(f.perform(calls::SearchMemory{"q", {}, {}}),
             PanelToolResult::failed("This panel has no working directory, so there is no history to search against."));
    QCOMPARE(f.perform(calls::ReadMemory{"s"}), PanelToolResult::failed("This panel has no working directory, so there is no history to read from."));
}

// An address that cannot be used gets one refusal text whatever the cause, so the agent is not
// told which panels exist. Sending then goes on to the size limit, the facts stored about the
// sender, and the rule for replies.
void PanelToolServiceTest::sendingMessages()
{
    PanelToolFixture f;
    const PanelToolResult refusal = PanelToolResult::failed(
        "No live agent panel you can message has that address. Call panel_list for the panels you can reach.");
    QCOMPARE(f.perform(calls::SendMessage{"parent", "hi", {}}, "A1"), refusal); // not forked
    QCOMPARE(f.perform(calls::SendMessage{"A4", "hi", {}}, "A1"), refusal); // another project, not family
    f.controller.livePanels.remove("A2");
    QCOMPARE(f.perform(calls::SendMessage{"A2", "hi", {}}, "A1"), refusal); // exited
    f.controller.livePanels.insert("A2");
    // Checked before any good message goes out, so a refused one that was posted anyway cannot
    // hide among the later posts.
    QVERIFY(f.posted.isEmpty());

    // Bodies up to 32768 bytes go; one more byte does not.
    QVERIFY(!f.perform(calls::SendMessage{"A2", QString(32768, 'x'), {}}, "A1").isError);
    // An 'x' is one byte in UTF-8, so 32769 of them are one byte over. Text outside ASCII takes
    // more bytes per character and reaches the limit with fewer characters.
    const PanelToolResult tooLong = f.perform(calls::SendMessage{"A2", QString(32769, 'x'), {}}, "A1");
    QVERIFY(tooLong.isError);
    QCOMPARE(f.posted, QStringList{"A2"});

    // A message to the parent in another project, with the pause sentence.
    f.held.insert("A1");
    f.controller.findPanel("C1")->customTitle = "  reviewer  ";
    // The address is trimmed before it is matched, and "parent" resolves to A1, the panel C1 was
    // forked from. Being family is what allows the message to cross projects; A4 above had no such
    // tie.
    const PanelToolResult sent = f.perform(calls::SendMessage{" parent ", "done?", {}}, "C1");
    QVERIFY(!sent.isError);
    // The id is made by the service, so the test takes it from the answer: in "Message <id> queued
    // ..." it is the second word, index 1. A change to the start of that sentence breaks this
    // line.
    const QString id = sent.text.section(' ', 1, 1);
    QCOMPARE(sent.text, "Message " + id + " queued for panel A1. It is delivered asynchronously: Orlo tells that panel it has mail when "
                        "the panel is idle; you will not get a reply here. Orlo has paused waking that panel until the user types "
                        "in it, so it may not read this soon.");
    // Two layers to unwrap: the first test says that reading the store worked, the second that it
    // holds a message with this id.
    const auto stored = f.controller.hookSet.panelMessageStore->message(id);
    QVERIFY(stored && *stored);
    QCOMPARE((*stored)->senderPanelId, std::optional<QString>("C1"));
    QCOMPARE((*stored)->senderSessionId, std::optional<QString>("SC"));
    QCOMPARE((*stored)->senderTitle, std::optional<QString>("reviewer"));
    QCOMPARE((*stored)->senderAgent, std::optional<QString>("claude-code"));
    QCOMPARE((*stored)->body, QString("done?"));

    // Replies name a message the caller received.
    QCOMPARE(f.perform(calls::SendMessage{"A1", "re", id}, "A2"),
             PanelToolResult::failed("No message addressed to you has that id. Call panel_inbox for your messages."));
    // The id belongs to the message C1 sent to A1, so A1 may quote it when answering while A2,
    // which never received it, was refused just above.
    QVERIFY(!f.perform(calls::SendMessage{"C1", "re", id}, "A1").isError);
}

// Reading the inbox has two steps: the outcome carries the text, and its afterAnswer callback
// marks the messages once it is told that the text was written. Marking them earlier would lose
// messages whenever the agent vanished in between.
void PanelToolServiceTest::inboxIsMarkedReadOnlyOnceTheAnswerWasWritten()
{
    PanelToolFixture f;
    QVERIFY(!f.perform(calls::SendMessage{"A1", "first", {}}, "A2").isError);
    QVERIFY(!f.perform(calls::SendMessage{"A1", "second", {}}, "C1").isError);

    // The agent went away before the answer reached it: nothing is marked.
    PanelToolOutcome lost = f.outcome(calls::ReadInbox{});
    QVERIFY(!lost.result.isError);
    QVERIFY(lost.result.text.contains("first") && lost.result.text.contains("second"));
    QVERIFY(lost.afterAnswer);
    lost.afterAnswer(false);
    QCOMPARE(f.controller.hookSet.panelMessageStore->unread("A1")->size(), 2);

    // Delivered: both are read, and the next inbox is empty.
    PanelToolOutcome delivered = f.outcome(calls::ReadInbox{});
    // The same text a second time shows that the lost answer changed nothing the agent can see.
    QCOMPARE(delivered.result, lost.result);
    delivered.afterAnswer(true);
    QCOMPARE(f.controller.hookSet.panelMessageStore->unread("A1")->size(), 0);
    PanelToolOutcome empty = f.outcome(calls::ReadInbox{});
    QCOMPARE(empty.result, PanelToolResult::ok(PanelMessageText::inbox({}, {})));
    // An empty inbox must still supply a callback that can be called, as invoking an empty
    // std::function throws.
    empty.afterAnswer(true);
}

void PanelToolServiceTest::notes()
{
    PanelToolFixture f;
    ProjectNoteDraft draft;
    draft.title = "Release checklist";
    draft.body = "Tag, build, publish.";
    const Result<ProjectNote> note = ProjectNotes::create(draft, f.repo, f.now);
    QVERIFY(note);
    // The handle is the bare file name of the note, which is why it can be worked out here without
    // asking the service.
    const QString handle = QFileInfo(note->path).fileName();

    // A panel in a worktree reads the main checkout's notes.
    const PanelToolResult found = f.perform(calls::SearchNotes{"publish", {}}, "A2");
    QVERIFY2(!found.isError && found.text.contains(handle), qPrintable(found.text));
    QVERIFY(f.perform(calls::ReadNote{handle}, "A2").text.contains("Tag, build, publish."));
    QCOMPARE(f.perform(calls::ReadNote{handle.toUpper()}, "A2"),
             PanelToolResult::failed("No note in this project has that handle. Handles come from notes_search, verbatim."));

    // Picks the project of panel A4 by position, the second project of the second space, so
    // reordering the fixture's workspace breaks this. With the path cleared, even a handle that is
    // good elsewhere is refused.
    Project* project = &f.controller.state.spaces[1].projects[1];
    project->path.clear();
    QCOMPARE(f.perform(calls::SearchNotes{}, "A4"),
             PanelToolResult::failed("This panel's project has no folder, so there are no notes to search."));
    QCOMPARE(f.perform(calls::ReadNote{handle}, "A4"),
             PanelToolResult::failed("This panel's project has no folder, so there are no notes to read."));
}

// Covers the answers in turn: a plain project, a workstream without a brief file, one with a
// brief, and one whose brief is too large. The file changes between calls on one service, so it
// has to be read afresh each time.
void PanelToolServiceTest::projectContext()
{
    PanelToolFixture f;
    QCOMPARE(f.perform(calls::ReadProjectContext{}, "A1"),
             PanelToolResult::ok(QString::fromUtf8("You are working in the project \u201Capp\u201D. Orlo holds no extra instructions "
                                                   "for it; the repository's own instructions apply.")));
    const QString brief = f.scratch.filePath("workstreams/W1/CLAUDE.md");
    QVERIFY(f.perform(calls::ReadProjectContext{}, "A3").text.contains("It has no brief yet."));
    writeFile(brief, "Write the docs.\n");
    QVERIFY(f.perform(calls::ReadProjectContext{}, "A3").text.contains("Write the docs."));
    // 262145 is 256 * 1024 + 1, one byte too many. The answer then gives the path in place of the
    // content.
    writeFile(brief, QByteArray(262145, 'x'));
    QVERIFY(f.perform(calls::ReadProjectContext{}, "A3").text.contains("Its private brief is at " + brief + "; it is too large"));
}

void PanelToolServiceTest::savingABrief()
{
    PanelToolFixture f;
    // Only a workstream has a brief, whatever the content.
    QCOMPARE(f.perform(calls::SaveProjectContext{""}, "A1"),
             PanelToolResult::failed("This project has no private brief to save; Orlo only holds one for a workstream."));
    QCOMPARE(f.perform(calls::SaveProjectContext{" \n "}, "A3"), PanelToolResult::failed("`content` is empty " + dash + " pass the complete brief."));
    // One byte over the limit is refused and the call below, at exactly 262144, is accepted, so
    // the limit itself is allowed.
    QCOMPARE(f.perform(calls::SaveProjectContext{QString(262145, 'x')}, "A3"),
             PanelToolResult::failed("The brief is too large to propose here; keep it under 256 KB."));
    QCOMPARE(f.perform(calls::SaveProjectContext{QString(262144, 'x')}, "A3"),
             PanelToolResult::ok(QString::fromUtf8("Asked the user to save a new brief for the workstream \u201Cdocs\u201D. They can "
                                                   "edit it before it is saved, and nothing is written until they do. You will not be "
                                                   "told whether they accepted \u2014 call project_read_context later to see what is current.")));
    // The test writes the file itself because an accepted proposal writes nothing. The file's
    // presence is what turns replacesExisting from false in the first proposal to true in the
    // second.
    writeFile(f.scratch.filePath("workstreams/W1/CLAUDE.md"), "Old brief");
    QVERIFY(!f.perform(calls::SaveProjectContext{"New brief"}, "A3").isError);
    // Two proposals from five calls: the plain project, the blank content and the oversized brief
    // left no record.
    QCOMPARE(f.briefs.size(), 2);
    QCOMPARE(f.briefs[0].replacesExisting, false);
    QCOMPARE(f.briefs[1], (BriefProposal{"A3", "W1", "docs", "app", "New brief", true}));

    // While one proposal waits, another is refused.
    f.controller.pendingBrief = true;
    QCOMPARE(f.perform(calls::SaveProjectContext{"Again"}, "A3"),
             PanelToolResult::failed("The user is still deciding on an earlier brief proposal. Wait until they have saved or dismissed "
                                     "it, then call project_read_context to see what is current before proposing again."));
}

// The guiless main creates a QCoreApplication, so the test needs no display. The .moc include
// below is required because the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(PanelToolServiceTest)
#include "tst_PanelToolService.moc"
