/*
 * Checks how one transcript event becomes a short activity phrase, and how the store folds a run
 * of events into the latest entry of each session. The phrase table calls SessionActivity::phrase
 * directly; the store tests record events in order and read the entry back through latest. An
 * event without a phrase can still change the entry, by clearing the pending tool or question.
 * Further tests record from several threads at once and check the ids that companion runs claim.
 */
#include "OrloCore/State/CompanionRuns.h"
#include "OrloCore/State/SessionActivity.h"
#include "OrloCore/State/SessionActivityStore.h"

#include <QTest>
#include <QThread>

using namespace orlo;

namespace {

// Builds an assistant event of session s1 with one tool call. Its call id t1 is the one toolResult
// answers, so the two can be recorded as a pair.
ParsedEvent toolEvent(const QString& name, std::optional<QString> subject = std::nullopt, QStringList options = {})
{
    ParsedEvent event;
    event.sessionId = QStringLiteral("s1");
    event.role = QStringLiteral("assistant");
    event.toolUse = ParsedEvent::ToolUse{name, subject, std::nullopt, options};
    event.toolUseIds = {QStringLiteral("t1")};
    return event;
}

// A message typed by the user. Tool results carry the same role, and what sets them apart is the
// text here against the result ids there.
ParsedEvent userText(const QString& text)
{
    ParsedEvent event;
    event.sessionId = QStringLiteral("s1");
    event.role = QStringLiteral("user");
    event.textContent = text;
    return event;
}

// Answers call t1. It has no text, so it yields no phrase and can only clear what is pending.
ParsedEvent toolResult()
{
    ParsedEvent event;
    event.sessionId = QStringLiteral("s1");
    event.role = QStringLiteral("user");
    event.toolResultIds = {QStringLiteral("t1")};
    return event;
}

// The stores below get a clock fixed at this moment, which makes the time of an event without a
// timestamp exact.
const QDateTime kNow = QDateTime::fromString(QStringLiteral("2026-12-14T10:00:00Z"), Qt::ISODate);

} // namespace

class SessionActivityStoreTest : public QObject {
    Q_OBJECT

private slots:
    void phrases_data()
    {
        QTest::addColumn<ParsedEvent>("event");
        QTest::addColumn<std::optional<QString>>("phrase");
        using P = std::optional<QString>;
        // Changes letter after 40 characters, so the first 60 are 40 times a and 20 times b. A cut
        // at the wrong place or from the wrong end would show.
        const QString hundred = QString(40, QLatin1Char('a')) + QString(60, QLatin1Char('b'));

        QTest::newRow("edit with subject") << toolEvent("Edit", "main.c") << P("Editing main.c");
        QTest::newRow("notebook edit without subject") << toolEvent("NotebookEdit") << P("Editing a file");
        QTest::newRow("empty subject counts as none") << toolEvent("Write", "") << P("Writing a file");
        QTest::newRow("read") << toolEvent("Read", "a.txt") << P("Reading a.txt");
        QTest::newRow("bash") << toolEvent("Bash", "git commit") << P("Running git commit");
        QTest::newRow("bash without subject") << toolEvent("Bash") << P("Running a command");
        QTest::newRow("glob") << toolEvent("Glob", "*.c") << P("Searching for *.c");
        QTest::newRow("grep without subject") << toolEvent("Grep") << P("Searching");
        QTest::newRow("task") << toolEvent("Task", "review") << P("Delegating: review");
        QTest::newRow("ask") << toolEvent("AskUserQuestion", "Which?") << P("Asking: Which?");
        QTest::newRow("fetch") << toolEvent("WebFetch") << P("Fetching a page");
        QTest::newRow("web search") << toolEvent("WebSearch", "qt") << P("Searching the web for qt");
        QTest::newRow("todo ignores subject") << toolEvent("TodoWrite", "x") << P("Updating the plan");
        // The server name is what stands between the first two double underscores, here github;
        // the tool name after it is dropped. When that part is empty, as in the next two rows, the
        // phrase falls back to "a tool".
        QTest::newRow("mcp tool") << toolEvent("mcp__github__create_issue") << P("Using github");
        QTest::newRow("mcp without server") << toolEvent("mcp____tool") << P("Using a tool");
        QTest::newRow("mcp name only prefix") << toolEvent("mcp__") << P("Using a tool");
        // A single underscore is not the mcp prefix, so the name is treated as an unknown tool and
        // shown as it stands.
        QTest::newRow("mcp single underscore") << toolEvent("mcp_x") << P("Running mcp_x");
        // Tool names match by exact case. Lower-case "bash" takes the general wording, which names
        // the tool and leaves out the subject "ls".
        QTest::newRow("other tool, case-sensitive") << toolEvent("bash", "ls") << P("Running bash");
        QTest::newRow("user text") << userText("  fix the build\n") << P("You: fix the build");
        // The blanks around the text are trimmed before the cut, so they use up none of the 60
        // characters.
        QTest::newRow("user text of 100 characters") << userText(" " + hundred + " ")
                                                    << P("You: " + hundred.left(60));
        // The thumb with its skin tone takes four UTF-16 units but counts as one character, which
        // leaves room for 59 times x. Counting units would keep fewer and could split the emoji.
        QTest::newRow("user emoji counted as characters")
            << userText(QString::fromUtf8("👍🏽") + QString(70, QLatin1Char('x')))
            << P("You: " + QString::fromUtf8("👍🏽") + QString(59, QLatin1Char('x')));
        QTest::newRow("user blank") << userText(" \n\t ") << P();
        QTest::newRow("tool result") << toolResult() << P();
        // The same call outside a side chain would give "Running ls"; the side-chain flag alone
        // takes the phrase away.
        ParsedEvent side = toolEvent("Bash", "ls");
        side.isSidechain = true;
        QTest::newRow("side chain") << side << P();
        ParsedEvent assistant = userText("hello");
        assistant.role = QStringLiteral("assistant");
        QTest::newRow("assistant text") << assistant << P();
    }
    void phrases()
    {
        QFETCH(ParsedEvent, event);
        QFETCH(std::optional<QString>, phrase);
        // QCOMPARE on the optionals tells "no phrase" apart from an empty one.
        QCOMPARE(SessionActivity::phrase(event), phrase);
    }

    void aToolResultClearsThePendingToolAndKeepsThePhrase()
    {
        SessionActivityStore store(Clock::fixed(kNow));
        store.record(toolEvent("Bash", "npm run"));
        auto entry = store.latest("s1");
        QVERIFY(entry);
        QCOMPARE(entry->phrase, QStringLiteral("Running npm run"));
        QCOMPARE(entry->pendingTool, std::optional<QString>("Running npm run"));
        // The event has no timestamp, so the entry takes the time of the store's clock.
        QCOMPARE(entry->at, kNow);

        // The result has no phrase of its own, so the entry keeps the old one and loses only the
        // pending tool.
        store.record(toolResult());
        entry = store.latest("s1");
        QCOMPARE(entry->phrase, QStringLiteral("Running npm run"));
        QCOMPARE(entry->pendingTool, std::nullopt);
    }

    void aQuestionAndItsAnswer()
    {
        SessionActivityStore store(Clock::fixed(kNow));
        ParsedEvent ask = toolEvent("AskUserQuestion", "Which database?", {"SQLite", "Postgres"});
        // Set five seconds before the clock to show that an event's own time wins over it.
        ask.timestamp = kNow.addSecs(-5);
        store.record(ask);
        auto entry = store.latest("s1");
        QVERIFY(entry->isAskingQuestion);
        QCOMPARE(entry->questionOptions, QStringList({"SQLite", "Postgres"}));
        QCOMPARE(entry->at, kNow.addSecs(-5));

        // A side chain clears the pending question but keeps the phrase.
        ParsedEvent side = userText("sub-agent says hi");
        side.isSidechain = true;
        store.record(side);
        entry = store.latest("s1");
        QCOMPARE(entry->phrase, QStringLiteral("Asking: Which database?"));
        QVERIFY(!entry->isAskingQuestion);
        QVERIFY(entry->questionOptions.isEmpty());

        // Asks again, since the side chain has already cleared the question. This time the user's
        // text answers it, which also replaces the phrase.
        store.record(ask);
        store.record(userText("SQLite"));
        entry = store.latest("s1");
        QCOMPARE(entry->phrase, QStringLiteral("You: SQLite"));
        QVERIFY(!entry->isAskingQuestion);
        QVERIFY(entry->questionOptions.isEmpty());
    }

    void plainPhrasesStayAndOthersAreIgnored()
    {
        SessionActivityStore store(Clock::fixed(kNow));
        store.record(userText("hello"));
        // The entry holds a plain phrase with no tool or question pending, so a side-chain event
        // finds nothing to clear and has to leave it equal.
        const auto before = store.latest("s1");
        ParsedEvent side = toolEvent("Bash", "ls");
        side.isSidechain = true;
        store.record(side);
        QCOMPARE(store.latest("s1"), before);

        ParsedEvent anonymous = userText("who?");
        // Without a session id there is no entry the event could belong to, and it must not fall
        // to the session recorded last.
        anonymous.sessionId.reset();
        store.record(anonymous);
        QCOMPARE(store.latest("s1"), before);

        ParsedEvent other = userText("there");
        other.sessionId = QStringLiteral("s2");
        store.record(other);
        // The argument names the sessions to keep, not those to drop: s1 goes and s2 stays.
        store.prune({"s2"});
        QCOMPARE(store.latest("s1"), std::nullopt);
        QVERIFY(store.latest("s2"));
    }

    void ingestorsRecordAtOnce()
    {
        // Several ingestors record on their own threads while the main thread
        // reads and prunes. The prunes keep the sessions checked below, which
        // may be recorded before or after them.
        SessionActivityStore store(Clock::fixed(kNow));
        QList<QThread*> workers;
        // Each worker writes 2000 steps over 50 sessions of its own, named by i % 50. Workers
        // never share a session, so the last entry of each is predictable although the threads
        // interleave.
        for (int w = 0; w < 4; ++w) {
            workers << QThread::create([&store, w] {
                for (int i = 0; i < 2000; ++i) {
                    ParsedEvent event = toolEvent("Bash", QString("step %1").arg(i));
                    event.sessionId = QString("w%1-%2").arg(w).arg(i % 50);
                    store.record(event);
                    // The second record has no tool call, so it gives no phrase and clears the
                    // pending tool set just before.
                    event.toolUse.reset();
                    store.record(event); // clears the pending tool
                }
            });
        }
        for (QThread* worker : workers)
            worker->start();
        for (int i = 0; i < 200; ++i) {
            (void)store.latest(QString("w0-%1").arg(i % 50));
            if (i % 20 == 0)
                store.prune({"w0-49", "w1-49", "w2-49", "w3-49"});
        }
        for (QThread* worker : workers) {
            // Waiting for the threads to end makes sure their last records are in before the
            // entries are checked.
            QVERIFY(worker->wait(30000));
            delete worker;
        }
        for (int w = 0; w < 4; ++w) {
            const auto entry = store.latest(QString("w%1-49").arg(w));
            QVERIFY(entry);
            // 1999 % 50 is 49, so the final step of each worker lands in its session 49. Earlier
            // prunes cannot remove it, as those sessions are on the keep list.
            QCOMPARE(entry->phrase, QStringLiteral("Running step 1999"));
            QCOMPARE(entry->pendingTool, std::nullopt);
        }
    }

    void companionRunsAreDistinctLowerCaseUuids()
    {
        const QString a = CompanionRuns::shared().claim();
        const QString b = CompanionRuns::shared().claim();
        QVERIFY(a != b);
        // 32 hex digits and four hyphens, so the id comes without the braces QUuid adds by
        // default.
        QCOMPARE(a.size(), 36);
        QCOMPARE(a, a.toLower());
        // Index 14 follows 8 digits, a hyphen, 4 digits and another hyphen. It is the UUID's
        // version digit, and 4 means random.
        QCOMPARE(a.at(14), QLatin1Char('4'));
        // Both ids are still listed after the second claim, so claiming adds to the set and does
        // not replace the earlier id.
        QVERIFY(CompanionRuns::shared().ids().contains(a));
        QVERIFY(CompanionRuns::shared().ids().contains(b));
    }
};

QTEST_GUILESS_MAIN(SessionActivityStoreTest)
#include "tst_SessionActivityStore.moc"
