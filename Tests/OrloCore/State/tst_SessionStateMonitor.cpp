/*
 * Checks two separate steps: how the monitor turns an agent's event into at most one state change,
 * and how a panel whose session has ended finds the one to follow next. The monitor reads events
 * by a signal map, either the one built here or the registry's for codex, and remembers each
 * session's last mode between calls. The rebinding functions are static and work only on the
 * records, id sets and folder passed in. Most cases are table rows that differ from a plain one in
 * a single point.
 */
#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/State/SessionRebinding.h"
#include "OrloCore/State/SessionStateMonitor.h"

#include <QTest>

using namespace orlo;
using Kind = SessionStateChange::Kind;

namespace {

// "both" stands in the completed and the errored list on purpose, so a row can show which list is
// asked first.
AgentSignalMap claudeLikeSignals()
{
    AgentSignalMap map;
    map.completedTypes = {"assistant:end_turn", "both"};
    map.erroredTypes = {"assistant:error", "both"};
    map.needsInputPrefix = QStringLiteral("permission-mode:");
    // A change to one of these modes raises no request for input; "plan" and "default" are absent,
    // so a change to them does.
    map.noInputNeededModes = {"auto", "acceptEdits", "bypassPermissions"};
    map.modeRepeatsAtEveryPrompt = true;
    return map;
}

// The tool is given by name alone, which is enough to tell a question from other calls.
ParsedEvent eventOf(std::optional<QString> type, std::optional<QString> tool = std::nullopt, bool sidechain = false)
{
    ParsedEvent event;
    event.sessionId = QStringLiteral("s1");
    event.type = type;
    event.isSidechain = sidechain;
    if (tool)
        event.toolUse = ParsedEvent::ToolUse{*tool, std::nullopt, std::nullopt, {}};
    return event;
}

const QDateTime kT0 = QDateTime::fromString(QStringLiteral("2026-12-14T10:00:00Z"), Qt::ISODate);

// The defaults describe a record fit to be a successor: live, in /p and without a parent. A row
// spoils one of these to show that it matters. Times count from kT0, so a larger number is a more
// recent session.
SessionRecord record(const QString& id, int secondsAfter, bool live = true, const QString& project = "/p",
                     std::optional<QString> parent = std::nullopt)
{
    SessionRecord r;
    r.id = id;
    r.projectPath = project;
    r.lastActivityAt = kT0.addSecs(secondsAfter);
    r.isLive = live;
    r.parentSessionId = parent;
    return r;
}

} // namespace

class SessionStateMonitorTest : public QObject {
    Q_OBJECT

private slots:
    void processing_data()
    {
        QTest::addColumn<ParsedEvent>("event");
        QTest::addColumn<std::optional<SessionStateChange>>("expected");
        using C = std::optional<SessionStateChange>;
        const QString s = QStringLiteral("s1");

        ParsedEvent anonymous = eventOf(QStringLiteral("assistant:end_turn"));
        anonymous.sessionId.reset();
        QTest::newRow("no session id") << anonymous << C();
        QTest::newRow("no tool use, no type") << eventOf(std::nullopt) << C();
        QTest::newRow("question") << eventOf("assistant", "AskUserQuestion") << C(SessionStateChange::needsInput(s));
        // The type says the turn has ended, but the tool call is looked at first and means the
        // agent goes on.
        QTest::newRow("tool use over end of turn") << eventOf("assistant:end_turn", "Bash")
                                                  << C(SessionStateChange::resumed(s));
        QTest::newRow("side-chain tool use") << eventOf("assistant", "Bash", true) << C();
        QTest::newRow("side-chain question") << eventOf("assistant", "AskUserQuestion", true) << C();
        // A side-chain tool call is passed over, and the type is then read as usual. With the
        // plain type "assistant" nothing matches, as in the two rows above; here the end of turn
        // does.
        QTest::newRow("side-chain end of turn") << eventOf("assistant:end_turn", "Bash", true)
                                               << C(SessionStateChange::completed(s));
        // "plan" would need the user, but with no earlier mode to compare it is only remembered.
        QTest::newRow("a session's first mode") << eventOf("permission-mode:plan") << C();
        QTest::newRow("errored before completed") << eventOf("both") << C(SessionStateChange::errored(s));
        QTest::newRow("completed") << eventOf("assistant:end_turn") << C(SessionStateChange::completed(s));
        QTest::newRow("errored") << eventOf("assistant:error") << C(SessionStateChange::errored(s));
        QTest::newRow("other type") << eventOf("user") << C();
    }
    void processing()
    {
        QFETCH(ParsedEvent, event);
        QFETCH(std::optional<SessionStateChange>, expected);
        // A new monitor for each row, so no mode remembered from one row can affect the next.
        SessionStateMonitor monitor(claudeLikeSignals());
        QVERIFY(monitor.process(event) == expected);
    }

    // The agent names its mode at every prompt: only a change to a mode that
    // needs the user asks for input.
    void modeLinesOfASession()
    {
        SessionStateMonitor monitor(claudeLikeSignals());
        // Goes through one shared monitor, so the order of the calls below matters: each is judged
        // against the last mode of the same session.
        const auto mode = [&](const QString& session, const QString& name) {
            ParsedEvent event = eventOf(QStringLiteral("permission-mode:") + name);
            event.sessionId = session;
            return monitor.process(event);
        };
        QCOMPARE(mode("s1", "default"), std::nullopt);
        QCOMPARE(mode("s1", "default"), std::nullopt);
        QCOMPARE(mode("s2", "auto"), std::nullopt);
        // The mode does change here, from default to acceptEdits, but the new one is on the list
        // that needs no input.
        QCOMPARE(mode("s1", "acceptEdits"), std::nullopt);
        // A change from acceptEdits to plan, which is not on the list, so input is asked for. The
        // repeat on the next line is no change and stays silent.
        QCOMPARE(mode("s1", "plan"), SessionStateChange::needsInput("s1"));
        QCOMPARE(mode("s1", "plan"), std::nullopt);
        // Compared with this session's own "auto", not with the "plan" that s1 reported last.
        QCOMPARE(mode("s2", "default"), SessionStateChange::needsInput("s2"));
    }

    void codexSignalsFromTheRegistry()
    {
        // Uses the registry's real map, so a change to the codex signals there shows up here.
        SessionStateMonitor monitor(AgentRegistry::codex().signalMap);
        QCOMPARE(monitor.process(eventOf("escalation_requested")), SessionStateChange::needsInput("s1"));
        QCOMPARE(monitor.process(eventOf("task_complete")), SessionStateChange::completed("s1"));
        QCOMPARE(monitor.process(eventOf("turn_aborted")), SessionStateChange::errored("s1"));
        QCOMPARE(monitor.process(eventOf("token_count")), std::nullopt);
    }

    void searchDirectory()
    {
        // The record has no cwd yet, so the panel's directory is used even though the project path
        // is /p. Once cwd is set it takes precedence.
        SessionRecord bound = record("a", 0);
        QCOMPARE(SessionRebinding::searchDirectory(bound, "/panel"), QStringLiteral("/panel"));
        bound.cwd = QStringLiteral("/work/tree");
        QCOMPARE(SessionRebinding::searchDirectory(bound, "/panel"), QStringLiteral("/work/tree"));
        QCOMPARE(SessionRebinding::searchDirectory(std::nullopt, "/panel"), QStringLiteral("/panel"));
    }

    void successor_data()
    {
        QTest::addColumn<SessionRecord>("bound");
        QTest::addColumn<QList<SessionRecord>>("candidates");
        QTest::addColumn<std::optional<QString>>("expected");
        using Id = std::optional<QString>;
        // The session the panel was bound to: no longer live, last active at kT0 itself.
        // Candidates must be later than that.
        const SessionRecord ended = record("old", 0, false);

        QTest::newRow("bound still live") << record("old", 0, true) << QList{record("new", 10)} << Id();
        // Listed neither first nor last, so c wins by its 20 seconds and not by its position.
        QTest::newRow("newest wins") << ended << QList{record("b", 10), record("c", 20), record("d", 5)} << Id("c");
        QTest::newRow("equal times: first listed") << ended << QList{record("b", 10), record("c", 10)} << Id("b");
        QTest::newRow("other project folder") << ended << QList{record("b", 10, true, "/q")} << Id();
        // A session started by the ended one is its child, not its continuation, although it is
        // live and newer.
        QTest::newRow("child session") << ended << QList{record("b", 10, true, "/p", QString("old"))} << Id();
        QTest::newRow("claimed by another panel") << ended << QList{record("claimed", 10)} << Id();
        QTest::newRow("companion run") << ended << QList{record("companion", 10)} << Id();
        QTest::newRow("not live") << ended << QList{record("b", 10, false)} << Id();
        // The candidate must be strictly later than the bound session; an equal time is not
        // enough.
        QTest::newRow("same last activity") << ended << QList{record("b", 0)} << Id();
        // The list may hold a newer record of the bound session itself; its id rules it out.
        QTest::newRow("the bound session itself") << ended << QList{record("old", 30)} << Id();
        // Unfit records are left out before the newest is chosen. Picking the newest first would
        // give "claimed" at 50 seconds and end with no successor.
        QTest::newRow("skips unfit, keeps fit") << ended
                                                << QList{record("claimed", 50), record("b", 40, true, "/q"),
                                                         record("c", 10)}
                                                << Id("c");
    }
    void successor()
    {
        QFETCH(SessionRecord, bound);
        QFETCH(QList<SessionRecord>, candidates);
        QFETCH(std::optional<QString>, expected);
        // The two id sets are the same for each row, so a row opts into exclusion by naming its
        // candidate "claimed" or "companion".
        QCOMPARE(SessionRebinding::successor(bound, candidates, {"claimed"}, {"companion"}, QStringLiteral("/p")),
                 expected);
    }

    void successorNeedsBoundAndProject()
    {
        // This candidate would be accepted for an ended session in /p, so the empty results come
        // from the missing bound session and the missing project folder.
        const QList<SessionRecord> candidates{record("b", 10)};
        QCOMPARE(SessionRebinding::successor(std::nullopt, candidates, {}, {}, QStringLiteral("/p")), std::nullopt);
        QCOMPARE(SessionRebinding::successor(record("old", 0, false), candidates, {}, {}, std::nullopt), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(SessionStateMonitorTest)
#include "tst_SessionStateMonitor.moc"
