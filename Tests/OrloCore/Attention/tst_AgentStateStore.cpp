/*
 * Checks that the state store keeps a spine and a last state per session, and that the attention
 * trace reports state changes in a fixed text form. Parsed events enter through record() and build
 * the spine, while advance() turns work evidence into a state, effects and, on a change, a trace
 * line. Tests that read the trace build a TraceCapture first and drain it with take(), so a
 * comparison sees only what was written since the last drain.
 */
#include "OrloCore/Attention/AgentStateStore.h"
#include "OrloCore/Attention/NotchTrace.h"

#include "TraceCapture.h"

#include <QLoggingCategory>
#include <QTest>

#include <limits>

using namespace orlo;

namespace {

const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T09:30:00Z"), Qt::ISODate);
const QSet<QString> completed{QStringLiteral("assistant:end_turn")};

ParsedEvent line(std::optional<QString> session, QStringList uses = {}, std::optional<QString> type = std::nullopt)
{
    ParsedEvent e;
    e.sessionId = session;
    e.toolUseIds = uses;
    e.type = type;
    return e;
}

// Describes a live agent with a session, so that a test varies only the open calls, the turn and
// the quiet time in seconds; the screen flags keep their defaults.
AgentWorkEvidence evidence(int open, bool inTurn, double quiet)
{
    AgentWorkEvidence e;
    e.hasSession = true;
    e.processAlive = true;
    e.outstandingCalls = open;
    e.inTurn = inTurn;
    e.quietFor = quiet;
    return e;
}

InboxRow row(InboxRow::Kind kind, std::optional<QString> session, std::optional<QString> branch)
{
    InboxRow r;
    r.kind = kind;
    r.sessionId = session;
    r.branch = branch;
    return r;
}

} // namespace

class AgentStateStoreTest : public QObject {
    Q_OBJECT

private slots:
    void eventsFoldIntoTheirSessionsSpine()
    {
        AgentStateStore store;
        // An event without a session id is dropped and not filed under an empty key, where the
        // lookup with a null string would find it.
        store.record(line(std::nullopt, {"t0"}), completed, t0);
        QCOMPARE(store.spine(QString()), std::nullopt);

        store.record(line(QStringLiteral("s1"), {"t1"}), completed, t0);
        QCOMPARE(store.spine(QStringLiteral("s1"))->outstandingCount(t0), 1);
        // The event's type is in the completed set, so it closes the turn that the spine tracks.
        store.record(line(QStringLiteral("s1"), {}, QStringLiteral("assistant:end_turn")), completed, t0.addSecs(1));
        QVERIFY(!store.spine(QStringLiteral("s1"))->inTurn());
        QCOMPARE(store.spine(QStringLiteral("s2")), std::nullopt);
    }

    // The state line is written for a session's first state and for every
    // change, never for a repeat (whose effects are still returned).
    void advanceTracesChangesOnly()
    {
        TraceCapture trace;
        AgentStateStore store;
        const QString s = QStringLiteral("0123456789abcdef");

        // No earlier state exists, so from is a dash. An infinite quiet time is written as never,
        // and the session id is cut to its first eight characters.
        auto first = store.advance(s, evidence(2, true, std::numeric_limits<double>::infinity()));
        QCOMPARE(first.state, AgentActivityState::working(0));
        QCOMPARE(trace.take(),
                 QStringList{"stage=state session=01234567 from=- to=working open=2 inTurn=yes quiet=never "
                             "subagents=0 screen=- effects=-"});

        // Both screen flags are set to show that approval wins over a question, in the state and
        // in screen=; 12.4 seconds come out as 12s.
        AgentWorkEvidence approval = evidence(0, true, 12.4);
        approval.approvalOnScreen = true;
        approval.questionOnScreen = true;
        auto blocked = store.advance(s, approval);
        QCOMPARE(blocked.state, AgentActivityState::blocked(AgentActivityState::Cause::approval));
        QCOMPARE(trace.take(),
                 QStringList{"stage=state session=01234567 from=working to=blocked(approval) open=0 inTurn=yes "
                             "quiet=12s subagents=0 screen=approval effects=" +
                             describeEffects(blocked.effects)});
        QVERIFY(!blocked.effects.isEmpty());

        // The same evidence gives the same state: no line is traced, but the result still carries
        // the effects of a transition from that state to itself.
        auto again = store.advance(s, approval);
        QVERIFY(trace.take().isEmpty());
        QCOMPARE(again.effects, AgentStateTransition::effects(blocked.state, blocked.state));
        QCOMPARE(store.lastState(s), blocked.state);
    }

    void pruneForgetsSessionsOfStoppedPanels()
    {
        AgentStateStore store;
        store.record(line(QStringLiteral("a")), completed, t0);
        store.record(line(QStringLiteral("b")), completed, t0);
        // Gives b a last state beside its spine, so the checks below prove that prune drops both
        // for a session missing from the kept set.
        store.advance(QStringLiteral("b"), evidence(0, false, 1));
        store.prune({QStringLiteral("a")});
        QVERIFY(store.spine(QStringLiteral("a")));
        QCOMPARE(store.spine(QStringLiteral("b")), std::nullopt);
        QCOMPARE(store.lastState(QStringLiteral("b")), std::nullopt);
    }

    void traceTexts()
    {
        using S = AgentActivityState;
        // A count of zero is left out: working(0) reads working, while working(2) keeps its
        // number.
        const QList<std::pair<S, QString>> states{
            {S::working(0), "working"}, {S::working(2), "working(2)"},
            {S::blocked(S::Cause::question), "blocked(question)"}, {S::blocked(S::Cause::error), "blocked(error)"},
            {S::starting(), "starting"}, {S::done(), "done"}, {S::idle(), "idle"}, {S::stalled(), "stalled"},
            {S::exited(), "exited"}};
        for (const auto& [state, text] : states)
            QCOMPARE(NotchTrace::describe(state), text);

        using K = InboxRow::Kind;
        QCOMPARE(NotchTrace::describe(QList<InboxRow>{}), QStringLiteral("none"));
        // The session id wins over the branch and is cut to eight characters; the branch stands in
        // only when no id is set. The third row's id is set but empty, which gives a dash and not
        // feature.
        QCOMPARE(NotchTrace::describe(QList<InboxRow>{row(K::blocked, QStringLiteral("3f9a1c2e99"), QStringLiteral("x")),
                                                     row(K::errored, std::nullopt, QStringLiteral("main")),
                                                     row(K::checksFailed, QString(), QStringLiteral("feature")),
                                                     row(K::awaitingReview, std::nullopt, std::nullopt)}),
                 QStringLiteral("blocked:3f9a1c2e,errored:main,checksFailed:-,awaitingReview:-"));

        QCOMPARE(NotchTrace::line(NotchTrace::Stage::chip, {{"from", "idle(2)"}, {"to", ""}, {"live", "0"}}),
                 QStringLiteral("stage=chip from=idle(2) to=- live=0"));
    }

    // Event lines are debug messages, off unless the category's debug output
    // is turned on; the other stages are on by default.
    void eventLinesNeedDebugOutput()
    {
        TraceCapture trace;
        NotchTrace::write(NotchTrace::Stage::event, {{"session", "s"}});
        NotchTrace::write(NotchTrace::Stage::rows, {{"total", "0"}});
        QCOMPARE(trace.take(), QStringList{"stage=rows total=0"});

        // category() hands out a const reference, hence the cast. The setting belongs to the
        // category, which outlives this test, so the last line switches it off again.
        const_cast<QLoggingCategory&>(NotchTrace::category()).setEnabled(QtDebugMsg, true);
        NotchTrace::write(NotchTrace::Stage::event, {{"session", "s"}});
        QCOMPARE(trace.take(), QStringList{"stage=event session=s"});
        QCOMPARE(TraceCapture::levels().last(), QtDebugMsg);
        const_cast<QLoggingCategory&>(NotchTrace::category()).setEnabled(QtDebugMsg, false);
    }
};

QTEST_GUILESS_MAIN(AgentStateStoreTest)
#include "tst_AgentStateStore.moc"
