// Derive Next: the conversation as it goes into the request, one pass with
// the real Claude Code and Codex headless against the model stand-in over an
// index of a recorded transcript, the pass's failures, and the model's
// generations.

#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/Indexing/SessionIndex.h"
#include "OrloCore/Watching/SessionIngestor.h"
#include "OrloShell/Companions/DeriveNextModel.h"
#include "Support/AgentHome.h"
#include "Support/ModelApiStandIn.h"
#include "OrloCore/Foundation/Text.h"
#include "Support/TestSupport.h"

#include <QDir>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace orlo;
using Reply = test::ModelApiStandIn::Reply;

namespace {

// Sets the session id alone, which is all that the pass function in generations() reads.
DeriveNextInput inputFor(const QString& sessionId)
{
    DeriveNextInput input;
    input.sessionId = sessionId;
    return input;
}

const QString recorded = QStringLiteral(
    "transcripts/claude/marot__spotter/test/fixtures/transcripts/fa812bfe-b295-4cca-9c2f-fdf01028cb46.jsonl");
// Matches the base name of the transcript file above; the passes look the conversation up in the
// index by this id.
const QString recordedSession = QStringLiteral("fa812bfe-b295-4cca-9c2f-fdf01028cb46");

// The total is given apart from the messages, so a page can stand for a longer conversation than
// it carries: a total of 150 with 120 messages means 30 were left out.
TranscriptPage page(int total, QList<TranscriptMessage> messages)
{
    return {std::move(messages), total};
}

// Gives the empty string for a result that is not a failure, so comparing with a non-empty message
// also proves that the pass failed.
QString failure(const DeriveNextResult& result)
{
    const auto* failed = std::get_if<DeriveNextResult::Failed>(&result.value);
    return failed ? failed->message : QString();
}

// An index of one recorded Claude Code session.
struct RecordedIndex {
    // Declared before the index so that it is destroyed after it: the database is let go before
    // its folder is removed.
    QTemporaryDir dir;
    std::shared_ptr<SessionIndex> index;
    RecordedIndex()
    {
        // A failed open or ingest leaves the index null. A constructor cannot fail a test by
        // itself, so each user checks the pointer first.
        index = SessionIndex::open(dir.filePath("index.sqlite3")).valueOr(nullptr);
        if (index) {
            SessionIngestor ingestor(index, std::make_shared<ClaudeTranscriptReader>());
            if (!ingestor.ingest(test::fixturePath(recorded)))
                index.reset();
        }
    }
};

} // namespace

// Works from the inside out: the text rendering, the runner's failures, whole passes with real
// agents, then the model's states with a pass function that the test controls.
class DeriveNextTest : public QObject {
    Q_OBJECT

private slots:
    void rendering()
    {
        // 150 messages: 30 left out, then the last 120.
        QList<TranscriptMessage> last;
        // Even numbers are the user's and odd ones the assistant's, so the rendered text opens
        // with m30 under USER and closes with m149 under ASSISTANT.
        for (int i = 30; i < 150; ++i)
            last.append({i % 2 ? "assistant" : "user", QStringLiteral("m%1").arg(i)});
        const QString rendered = DeriveNextContext::render(page(150, last));
        QVERIFY(rendered.startsWith(QStringLiteral("[Earlier messages omitted: 30]\n\nUSER:\nm30\n\nASSISTANT:\nm31")));
        QVERIFY(rendered.endsWith(QStringLiteral("ASSISTANT:\nm149")));

        // 2,000 characters stay whole; 2,001 are cut to exactly 2,000 with
        // the marker. A decomposed letter (e + combining acute) is one character.
        const QString decomposed = QStringLiteral("e\u0301");
        QString exact;
        for (int i = 0; i < 2000; ++i)
            exact += decomposed;
        // The 2,000 letters take 4,000 UTF-16 units, so a limit counted in units would already cut
        // this message.
        QCOMPARE(DeriveNextContext::render(page(1, {{"user", exact}})), "USER:\n" + exact);
        const QString longer = exact + "x";
        const QString cut = DeriveNextContext::render(page(1, {{"user", longer}}));
        // The 6 is the length of the "USER:" label with its line break, which does not count
        // towards the message's 2,000.
        QCOMPARE(text::graphemeCount(cut), 6 + 2000);
        QVERIFY(cut.endsWith(QStringLiteral("\n[\u2026truncated]")));
        // The marker takes 13 of the 2,000 characters: a line break, two brackets, the ellipsis
        // and nine letters. That leaves 1,987 letters of the message, at two units each, and no
        // letter is split from its accent.
        QCOMPARE(cut.left(6 + 1987 * 2), "USER:\n" + exact.left(1987 * 2));

        // More than 30,000 in all: exactly 30,000, ending with the marker.
        QList<TranscriptMessage> many;
        // Each message has 1,500 characters, below the limit for one message, so just the limit on
        // the whole applies: 40 of them make 60,000 before the labels.
        for (int i = 0; i < 40; ++i)
            many.append({"user", QString(1500, QLatin1Char('a' + i % 26))});
        const QString whole = DeriveNextContext::render(page(40, many));
        // Plain letters take one unit each, so the size in units is also the count of characters
        // here.
        QCOMPARE(whole.size(), 30000);
        QVERIFY(whole.endsWith(DeriveNextContext::truncationMarker));
        QCOMPARE(DeriveNextContext::render(page(0, {})), QString());
    }

    // Failures before and instead of an agent's answer.
    void passFailures()
    {
        RecordedIndex recordedIndex;
        QVERIFY(recordedIndex.index);
        QTemporaryDir temp;
        DeriveNextRunner runner;
        runner.temporaryDirectory = [&temp] { return std::optional(temp.path()); };
        // Finds no program for any agent. This stays in place for the next three cases, which must
        // report their own failures all the same.
        runner.service.locate = [](const AgentDescriptor&) { return std::optional<QString>(); };
        DeriveNextInput input{recordedSession, recordedIndex.index.get(), AgentID::claudeCode, std::nullopt, std::nullopt};
        QCOMPARE(failure(runner.run(input)), DeriveNextRunner::unavailable);
        input.sessionId = "no-such-session";
        // The missing conversation is reported although no agent can be found either, so the
        // conversation is looked at before the program.
        QCOMPARE(failure(runner.run(input)), DeriveNextRunner::noMessages);
        input.sessionId = recordedSession;
        input.index = nullptr;
        // A null index is told apart from a session without messages: the one cannot be read, the
        // other was read and is empty.
        QCOMPARE(failure(runner.run(input)), DeriveNextRunner::unreadable);
        input.index = recordedIndex.index.get();
        runner.temporaryDirectory = [] { return std::optional<QString>(); };
        // The folder for the pass also comes before the search for the program, which would still
        // fail at this point.
        QCOMPARE(failure(runner.run(input)), DeriveNextRunner::noWorkspace);

        // A program that writes a line on its error output and no reply.
        const QString script = temp.filePath("agent");
        // Exit status 3 with nothing on standard output leaves the error line as the one thing to
        // tell the user, and it becomes the failure message.
        test::writeFile(script, "#!/bin/sh\necho 'Model overloaded, try later' >&2\nexit 3\n");
        // A script must have the execute bit, or it could not be started and the case would test a
        // different failure.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        runner.temporaryDirectory = [&temp] { return std::optional(temp.path()); };
        runner.service.locate = [script](const AgentDescriptor&) { return std::optional(script); };
        QCOMPARE(failure(runner.run(input)), QStringLiteral("Model overloaded, try later"));
        // The pass's own folder is private and gone afterwards.
        QVERIFY(QDir(temp.filePath("orlo-derive-next")).isEmpty(QDir::NoDotAndDotDot | QDir::AllEntries));
        // The mask covers read, write and execute for group and others in Qt's permission flags; a
        // result of 0 means that the owner alone has access.
        QCOMPARE(QFileInfo(temp.filePath("orlo-derive-next")).permissions() & 0x0077, 0);
    }

    // The real agents, headless, tool-free, against the stand-in: labelled
    // replies, the reply for nothing to do, an unlabelled reply.
    void realAgents_data()
    {
        QTest::addColumn<AgentID>("agent");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("expected"); // "kind:text", or the failure
        // The opening line without a label is dropped, and the list number, the dash and the bold
        // marks are stripped from the labelled ones. So "1. **MAIN:** Finish the spotter parser"
        // becomes a main suggestion with just its text.
        QTest::newRow("Claude Code, labelled")
            << AgentID::claudeCode << "Here you go:\n1. **MAIN:** Finish the spotter parser\n- TANGENT: Rename the flag\n"
            << QStringList{"main:Finish the spotter parser", "tangent:Rename the flag"};
        // This sentence is what the request tells the agent to say when nothing is left to do; it
        // comes out as a failure with its own message, not as a suggestion.
        QTest::newRow("Claude Code, nothing to do") << AgentID::claudeCode << "No next step found."
                                                   << QStringList{DeriveNextRunner::nothingFound};
        // Without a label the whole reply becomes one main suggestion, its two lines joined by a
        // space.
        QTest::newRow("Codex, unlabelled") << AgentID::codex << "Run the tests\nthen ship"
                                           << QStringList{"main:Run the tests then ship"};
        QTest::newRow("Codex, labelled") << AgentID::codex << "MAIN: Write the release notes"
                                         << QStringList{"main:Write the release notes"};
    }

    void realAgents()
    {
        QFETCH(AgentID, agent);
        QFETCH(QString, reply);
        QFETCH(QStringList, expected);
        // Rows whose agent is not installed are skipped, not failed.
        if (test::AgentHome::program(agent).isEmpty())
            QSKIP(qPrintable(test::AgentHome::missingProgramMessage(agent)));
        RecordedIndex recordedIndex;
        QVERIFY(recordedIndex.index);
        test::ModelApiStandIn standIn;
        QVERIFY(standIn.listen());
        standIn.reply(Reply::message(reply));
        test::AgentHome home(agent, standIn.baseUrl());
        QVERIFY(home.isValid());
        QTemporaryDir temp;
        DeriveNextRunner runner;
        runner.temporaryDirectory = [&temp] { return std::optional(temp.path()); };
        const QMap<QString, QString> environment = home.environment();
        // The environment is captured by value, so the copy of the runner inside the model does
        // not depend on the local variable.
        runner.service.environment = [environment] { return environment; };
        runner.service.locate = [agent](const AgentDescriptor&) { return std::optional(test::AgentHome::program(agent)); };
        runner.service.timeoutOverride = 120;

        DeriveNextModel model([runner](const DeriveNextInput& input) { return runner.run(input); });
        QSignalSpy changed(&model, &DeriveNextModel::stateChanged);
        // The index goes in as a bare pointer. It is declared before the model and so outlives it,
        // as a pass in flight needs.
        model.start({recordedSession, recordedIndex.index.get(), agent, home.configDir(),
                     agent == AgentID::codex ? std::optional<QString>(test::AgentHome::codexModel) : std::nullopt});
        QVERIFY(model.isRunning());
        // The wait of 150 s is longer than the 120 given to the service, so a hanging agent ends
        // in the pass's own timeout and shows up below as a failure message.
        QTRY_VERIFY_WITH_TIMEOUT(!model.isRunning(), 150000);
        // A failure and a list of suggestions are both flattened to strings, so one column can
        // hold either outcome.
        QStringList got;
        if (const auto* failed = std::get_if<DeriveNextModel::Failed>(&model.state()))
            got << failed->message;
        else
            for (const DeriveNextSuggestion& s : std::get<DeriveNextModel::Ready>(model.state()).suggestions)
                got << (s.kind == DeriveNextSuggestion::Kind::mainThread ? "main:" : "tangent:") + s.text;
        QCOMPARE(got, expected);

        // The stand-in got the request with the recorded conversation, and
        // was offered no tools.
        const QList<test::ModelApiStandIn::Request> turns = standIn.conversationRequests();
        QVERIFY(!turns.isEmpty());
        const QString asked = turns.first().lastUserText();
        // Claude Code may put a note of its own ahead of the request (a git
        // status when some parent folder looks like a repository).
        QVERIFY2(asked.contains(QStringLiteral("Derive up to three actionable instructions")), qPrintable(asked.left(200)));
        QVERIFY(asked.contains(QStringLiteral("<conversation>\nUSER:\n")));
        // The tool list is compared for Claude Code; the Codex rows check the conversation text
        // alone.
        if (agent == AgentID::claudeCode)
            QVERIFY2(turns.first().toolNames.isEmpty(), qPrintable(turns.first().toolNames.join(',')));
        QVERIFY(QDir(temp.filePath("orlo-derive-next")).isEmpty(QDir::NoDotAndDotDot | QDir::AllEntries));
    }

    // One pass at a time; a present or reset drops the pass's answer; a
    // start after a failure runs again.
    void generations()
    {
        // Holds each pass inside the pass function until the test releases it. The pass runs off
        // the test's thread, or the acquire would block the test itself; this is also why the
        // counter is atomic.
        QSemaphore gate;
        std::atomic<int> passes = 0;
        DeriveNextModel model([&](const DeriveNextInput& input) {
            ++passes;
            gate.acquire();
            if (input.sessionId == "fails")
                return DeriveNextResult{DeriveNextResult::Failed{"broken"}};
            return DeriveNextResult{DeriveNextResult::Ready{{{DeriveNextSuggestion::Kind::mainThread, "from the pass", {}}}}};
        });
        model.start(inputFor("a"));
        // Ignored, since a pass is already running. If it ran, the count of 4 at the end would be
        // 5.
        model.start(inputFor("a"));
        QTRY_COMPARE(passes.load(), 1);
        const DeriveNextSuggestion known{DeriveNextSuggestion::Kind::mainThread, "known", QStringLiteral("details")};
        // Replaces the running state at once, while the pass is still held at the gate.
        model.present(known);
        gate.release();
        // Gives the released pass time to deliver its answer, so a wrongly accepted one would show
        // in the state below.
        QTest::qWait(100);
        QCOMPARE(model.state(), DeriveNextModel::State(DeriveNextModel::Ready{{known}}));

        model.start(inputFor("fails"));
        model.reset();
        // The dropped pass still has to finish. If it has not reached the gate yet, the permit
        // waits for it there.
        gate.release();
        QTest::qWait(100);
        QCOMPARE(model.state(), DeriveNextModel::State(DeriveNextModel::Idle{}));

        // Two passes in flight after a reset: only the newest one's answer counts.
        model.start(inputFor("fails"));
        // The third pass, after the one for the double start and the one that was reset. Waiting
        // for it here makes sure that the earlier permit was not left for this pass to take
        // unseen.
        QTRY_COMPARE(passes.load(), 3);
        gate.release();
        QTRY_COMPARE(model.state(), DeriveNextModel::State(DeriveNextModel::Failed{"broken"}));
        model.start(inputFor("a"));
        QVERIFY(model.isRunning());
        gate.release();
        QTRY_VERIFY(std::holds_alternative<DeriveNextModel::Ready>(model.state()));
        // One pass for the double start, one dropped by the reset, one that failed and one after
        // the failure.
        QCOMPARE(passes.load(), 4);
    }

    // The subtitle names the agent for a derived or proposed suggestion; a value built without
    // either gives the plain sentence.
    void provenance()
    {
        QCOMPARE(DeriveNextProvenance{DeriveNextProvenance::Derived{"Codex"}}.subtitle(),
                 QStringLiteral("Runs one background pass with Codex, using this panel's account."));
        QCOMPARE(DeriveNextProvenance{DeriveNextProvenance::Proposed{"Claude Code"}}.subtitle(),
                 QStringLiteral("Claude Code proposed this. Nothing is saved until you add it."));
        QCOMPARE(DeriveNextProvenance{}.subtitle(), QStringLiteral("Nothing is saved until you add it."));
    }

    // Pins the parts of the request that other code leans on: the exact sentence for nothing to
    // do, and the tags around the conversation that realAgents() looks for.
    void theRequestText()
    {
        const QString request = DeriveNextRunner::request(QStringLiteral("USER:\nhi"));
        QVERIFY(request.contains(QStringLiteral("left unfinished \u2014 never invented work")));
        QVERIFY(request.contains(QStringLiteral("reply with exactly: No next step found.\n\n")));
        QVERIFY(request.contains(QStringLiteral("<conversation>\nUSER:\nhi\n</conversation>\n\nReply with the labelled")));
        QVERIFY(request.endsWith(QStringLiteral("do not\nattempt to read, write, or change anything.")));
    }
};

// Runs with an event loop but without a display, which is enough for the waits above.
QTEST_GUILESS_MAIN(DeriveNextTest)
#include "tst_DeriveNext.moc"
