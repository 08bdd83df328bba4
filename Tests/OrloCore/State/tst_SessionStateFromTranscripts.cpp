#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Indexing/ClaudeTranscriptReader.h"
#include "OrloCore/State/AgentStateResolver.h"
#include "OrloCore/State/SessionActivityStore.h"
#include "OrloCore/State/SessionStateMonitor.h"
#include "OrloCore/State/SessionWorkSpine.h"
#include "Support/TestSupport.h"

#include <QTest>

using namespace orlo;

namespace {

// One recorded session folded event by event, as the application's ingest
// handler does, with the facts after each event.
struct Step {
    ParsedEvent event;
    std::optional<SessionStateChange> change;
    int outstanding = 0;
    bool inTurn = false;
    std::optional<SessionActivityStore::Entry> activity;
};

struct Replay {
    QList<Step> steps;
    SessionWorkSpine spine;
};

Replay replay(const QString& fixture, const QString& sessionId)
{
    const ClaudeTranscriptReader reader;
    const QString path = test::fixturePath(fixture);
    const TranscriptFileContext context = reader.context(path);
    SessionStateMonitor monitor(AgentRegistry::claudeCode().signalMap);
    SessionActivityStore activity;
    Replay result;
    const QByteArray content = test::readFile(path);
    for (const QByteArray& line : content.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        std::optional<ParsedEvent> event = reader.parse(QByteArrayView(line));
        if (!event)
            continue;
        event->sessionId = reader.sessionId(*event, context);
        if (event->sessionId != sessionId)
            continue;
        const QDateTime time = event->timestamp.value_or(result.spine.lastAppendAt().value_or(QDateTime()));
        result.spine.record(*event, monitor.signalMap().completedTypes, time);
        activity.record(*event);
        result.steps << Step{*event, monitor.process(*event), result.spine.outstandingCount(time),
                             result.spine.inTurn(), activity.latest(sessionId)};
    }
    return result;
}

// The first step whose tool use has the given name.
qsizetype stepUsing(const QList<Step>& steps, const QString& tool, qsizetype from = 0)
{
    for (qsizetype i = from; i < steps.size(); ++i) {
        if (steps[i].event.toolUse && steps[i].event.toolUse->name == tool)
            return i;
    }
    return -1;
}

AgentWorkEvidence evidenceAt(const SessionWorkSpine& spine, const QDateTime& now)
{
    AgentWorkEvidence evidence;
    evidence.hasSession = true;
    evidence.processAlive = true;
    evidence.outstandingCalls = spine.outstandingCount(now);
    evidence.inTurn = spine.inTurn();
    if (spine.lastAppendAt())
        evidence.quietFor = spine.lastAppendAt()->msecsTo(now) / 1000.0;
    return evidence;
}

} // namespace

class SessionStateFromTranscriptsTest : public QObject {
    Q_OBJECT

private slots:
    void aSessionWithParallelCallsAndAQuestion()
    {
        const Replay run = replay(
            QStringLiteral("transcripts/claude/marot__spotter/test/fixtures/transcripts/subagent.jsonl"),
            QStringLiteral("491e126e-1e71-469c-ade2-fcc8af567c74"));
        const QList<Step>& steps = run.steps;
        QVERIFY(steps.size() > 40);

        // Four web calls opened one after the other are all outstanding, and
        // answered out of order the turn stays open with none left.
        const qsizetype fetch = stepUsing(steps, "WebFetch");
        QVERIFY(fetch > 0);
        QCOMPARE(steps[fetch + 3].outstanding, 4);
        QCOMPARE(steps[fetch + 3].change, SessionStateChange::resumed(*steps[fetch].event.sessionId));
        QVERIFY(steps[fetch + 3].activity->pendingTool);
        QVERIFY(steps[fetch + 3].activity->phrase.startsWith("Searching the web for "));
        QCOMPARE(steps[fetch + 7].outstanding, 0);
        QVERIFY(steps[fetch + 7].inTurn);
        QCOMPARE(steps[fetch + 7].activity->pendingTool, std::nullopt);
        QCOMPARE(steps[fetch + 7].activity->phrase, steps[fetch + 3].activity->phrase);

        // The agent's question: the user is needed, its options are offered,
        // and the answer (a tool result) clears them but keeps the phrase.
        const qsizetype ask = stepUsing(steps, "AskUserQuestion");
        QVERIFY(ask > fetch);
        const QString session = *steps[ask].event.sessionId;
        QCOMPARE(steps[ask].change, SessionStateChange::needsInput(session));
        QVERIFY(steps[ask].activity->isAskingQuestion);
        QCOMPARE(steps[ask].activity->questionOptions, steps[ask].event.toolUse->options);
        QVERIFY(!steps[ask].activity->questionOptions.isEmpty());
        QVERIFY(steps[ask].activity->phrase.startsWith("Asking"));
        QCOMPARE(steps[ask].outstanding, 1);
        QVERIFY(!steps[ask + 1].activity->isAskingQuestion);
        QVERIFY(steps[ask + 1].activity->questionOptions.isEmpty());
        QCOMPARE(steps[ask + 1].activity->phrase, steps[ask].activity->phrase);
        QCOMPARE(steps[ask + 1].outstanding, 0);

        // The user's next request becomes the phrase.
        qsizetype request = -1;
        for (qsizetype i = ask; i < steps.size() && request < 0; ++i) {
            if (steps[i].event.textContent == u"create the beads")
                request = i;
        }
        QVERIFY(request > ask);
        QCOMPARE(steps[request].activity->phrase, QStringLiteral("You: create the beads"));

        // No reply of this version ends its turn; the stop hooks' summary
        // after the last reply does.
        QCOMPARE(steps.last().event.type, QStringLiteral("system:stop_hook_summary"));
        QCOMPARE(steps.last().change, SessionStateChange::completed(session));
        QVERIFY(!run.spine.inTurn());
    }

    // Versions whose replies all leave the stop reason empty end each turn
    // with a system line: "turn_duration" (after the stop hooks' summary) or,
    // later, only "stop_hook_summary". A finished session of either reads as
    // finished, not as stalled once it has been quiet for the dwell.
    void finishedSessionsEndTheirTurn_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("sessionId");
        QTest::addColumn<QString>("lastTurnEnd");
        QTest::addColumn<int>("turnEnds");
        QTest::newRow("2.1.39") << QStringLiteral("transcripts/claude/marot__spotter/test/fixtures/transcripts/"
                                                  "fa812bfe-b295-4cca-9c2f-fdf01028cb46.jsonl")
                                << QStringLiteral("fa812bfe-b295-4cca-9c2f-fdf01028cb46")
                                << QStringLiteral("system:turn_duration") << 5;
        QTest::newRow("2.1.42") << QStringLiteral("transcripts/claude/handgemacht-ai__claude-code-log/test/test_data/"
                                                  "real_projects/-experiments-ideas/"
                                                  "03eb5929-52b3-4b13-ada3-b93ae35806b8.jsonl")
                                << QStringLiteral("03eb5929-52b3-4b13-ada3-b93ae35806b8")
                                << QStringLiteral("system:stop_hook_summary") << 7;
    }

    void finishedSessionsEndTheirTurn()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, sessionId);
        const Replay run = replay(fixture, sessionId);
        int turnEnds = 0;
        QString lastTurnEnd;
        for (const Step& step : run.steps) {
            QVERIFY(!step.event.type || *step.event.type != u"assistant:end_turn");
            if (step.change == SessionStateChange::completed(sessionId)) {
                ++turnEnds;
                lastTurnEnd = *step.event.type;
            }
        }
        QTEST(turnEnds, "turnEnds");
        QTEST(lastTurnEnd, "lastTurnEnd");
        QVERIFY(!run.spine.inTurn());
        const QDateTime last = *run.spine.lastAppendAt();
        QCOMPARE(AgentStateResolver::resolve(evidenceAt(run.spine, last.addSecs(120))), AgentActivityState::idle());
    }

    void aHeadlessTurnThatEnds()
    {
        const Replay run = replay(
            QStringLiteral("transcripts/claude/kvsankar__agent-history/tests/fixtures/real_sessions/claude/session-01.jsonl"),
            QStringLiteral("06090cb1-3e64-433a-bc7e-a621c0f596d2"));
        const QString session = QStringLiteral("06090cb1-3e64-433a-bc7e-a621c0f596d2");
        QList<SessionStateChange> changes;
        for (const Step& step : run.steps) {
            if (step.change)
                changes << *step.change;
        }
        // A reply without tools opens no turn; its end is still reported.
        QCOMPARE(changes, QList<SessionStateChange>{SessionStateChange::completed(session)});
        QVERIFY(!run.spine.inTurn());
        QCOMPARE(run.steps.last().activity->phrase, QStringLiteral("You: [REDACTED_PROMPT]"));
        QCOMPARE(AgentStateResolver::resolve(evidenceAt(run.spine, *run.spine.lastAppendAt())),
                 AgentActivityState::idle());
    }
};

QTEST_GUILESS_MAIN(SessionStateFromTranscriptsTest)
#include "tst_SessionStateFromTranscripts.moc"
