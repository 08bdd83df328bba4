/*
 * Checks two steps in table form: how evidence observed about an agent resolves to one activity
 * state, and which effects a move from one state to the next sets off. The resolver rows start
 * from a shared baseline of a live process with a session and change a few fields, so they show
 * which signal wins when several hold at once. The transition rows pair a previous state with a
 * next one and expect an exact effect list. A last test pins which states count as waiting on a
 * person, the distinction that explains many of the silent transitions.
 */
#include "OrloCore/State/AgentStateResolver.h"
#include "OrloCore/State/AgentStateTransition.h"

#include <QTest>

#include <limits>

using namespace orlo;
using State = AgentActivityState;
using Cause = AgentActivityState::Cause;
using AgentStateTransition::Cue;
using AgentStateTransition::Effect;

namespace {

// Baseline for the resolver rows. Unchanged it resolves to idle, as the "no turn end recorded" row
// confirms, so another result in a row comes from the fields that row sets.
AgentWorkEvidence inSession()
{
    AgentWorkEvidence evidence;
    evidence.hasSession = true;
    evidence.processAlive = true;
    return evidence;
}

// Applies the change to a fresh baseline and returns it by value, so rows cannot leak settings
// into one another. The std::function parameter fixes the type behind the rows' auto& as
// AgentWorkEvidence.
AgentWorkEvidence with(std::function<void(AgentWorkEvidence&)> change)
{
    AgentWorkEvidence evidence = inSession();
    change(evidence);
    return evidence;
}

// Infinity compares greater than any finite dwell, so an agent that never showed activity counts
// as quiet for long enough without a special case.
const double kNever = std::numeric_limits<double>::infinity();

} // namespace

// Qt Test runs the slots in declaration order and calls a slot's _data partner first, then the
// slot once per row. The name pairing is what connects them, so rename both together.
class AgentActivityStateTest : public QObject {
    Q_OBJECT

private slots:
    void resolution_data()
    {
        QTest::addColumn<AgentWorkEvidence>("evidence");
        QTest::addColumn<State>("expected");

        // A dead process outranks whatever is still on screen; a leftover prompt must not make the
        // agent look blocked.
        QTest::newRow("dead process with an approval prompt") << with([](auto& e) {
            e.processAlive = false;
            e.approvalOnScreen = true;
        }) << State::exited();
        // A missing session means starting as long as no prompt is showing; the last two rows of
        // this table cover the exception.
        QTest::newRow("no session yet") << with([](auto& e) { e.hasSession = false; }) << State::starting();
        QTest::newRow("approval before question") << with([](auto& e) {
            e.approvalOnScreen = true;
            e.questionOnScreen = true;
            e.outstandingCalls = 2;
        }) << State::blocked(Cause::approval);
        QTest::newRow("question over open calls") << with([](auto& e) {
            e.questionOnScreen = true;
            e.outstandingCalls = 1;
        }) << State::blocked(Cause::question);
        // Live sub-agents are enough to count as working, even with no open call and no turn. The
        // argument of working() is the sub-agent count.
        QTest::newRow("two live sub-agents, no call, no turn") << with([](auto& e) { e.subagentCount = 2; })
                                                              << State::working(2);
        // An open call suspends the quiet check: 500 is far past the 120 dwell, yet the state
        // stays working.
        QTest::newRow("open call, quiet for long") << with([](auto& e) {
            e.outstandingCalls = 1;
            e.inTurn = true;
            e.quietFor = 500;
        }) << State::working(0);
        // The dwell limit is inclusive: quiet for 120 is already stalled, while 119.9 below is
        // still working.
        QTest::newRow("in turn, quiet exactly the dwell") << with([](auto& e) {
            e.inTurn = true;
            e.quietFor = 120;
        }) << State::stalled();
        // Same timing as the row above; the errored last event turns stalled into blocked on an
        // error.
        QTest::newRow("in turn, quiet the dwell, errored") << with([](auto& e) {
            e.inTurn = true;
            e.quietFor = 120;
            e.lastEventErrored = true;
        }) << State::blocked(Cause::error);
        QTest::newRow("in turn, quiet 119.9") << with([](auto& e) {
            e.inTurn = true;
            e.quietFor = 119.9;
        }) << State::working(0);
        QTest::newRow("in turn, never any activity") << with([](auto& e) {
            e.inTurn = true;
            e.quietFor = kNever;
        }) << State::stalled();
        // The agent waits out the model service's rate limit, or gave up on
        // it: not the user's turn, and no finished one.
        QTest::newRow("in turn, quiet for long, rate limit on screen") << with([](auto& e) {
            e.inTurn = true;
            e.quietFor = 600;
            e.rateLimitOnScreen = true;
        }) << State::rateLimited();
        QTest::newRow("in turn, quiet, errored, rate limit on screen") << with([](auto& e) {
            e.inTurn = true;
            e.quietFor = 600;
            e.lastEventErrored = true;
            e.rateLimitOnScreen = true;
        }) << State::rateLimited();
        QTest::newRow("retrying a rate limit") << with([](auto& e) {
            e.inTurn = true;
            e.retryOnScreen = true;
            e.rateLimitOnScreen = true;
        }) << State::rateLimited();
        QTest::newRow("turn ended on a rate limit") << with([](auto& e) {
            e.turnEndedAgo = 1;
            e.rateLimitOnScreen = true;
        }) << State::rateLimited();
        // The first request of a turn failed and is being retried: no tool
        // opened the turn yet, and it is under way.
        QTest::newRow("retrying, no turn opened") << with([](auto& e) { e.retryOnScreen = true; }) << State::working(0);
        // A retry outranks a recent turn end: 5 lies inside the 120 window and would otherwise
        // read as done.
        QTest::newRow("retrying after a finished turn") << with([](auto& e) {
            e.turnEndedAgo = 5;
            e.retryOnScreen = true;
        }) << State::working(0);
        QTest::newRow("approval over a rate limit") << with([](auto& e) {
            e.inTurn = true;
            e.approvalOnScreen = true;
            e.rateLimitOnScreen = true;
        }) << State::blocked(Cause::approval);
        // The finished window excludes its end: at 120 the state has fallen back to idle, at 119.9
        // it is still done.
        QTest::newRow("turn ended exactly the window ago") << with([](auto& e) { e.turnEndedAgo = 120; })
                                                            << State::idle();
        QTest::newRow("turn ended 119.9 ago") << with([](auto& e) { e.turnEndedAgo = 119.9; }) << State::done();
        QTest::newRow("no turn end recorded") << inSession() << State::idle();
        // Three open calls and one sub-agent give working(1), so calls do not add to the count.
        QTest::newRow("open calls and a sub-agent") << with([](auto& e) {
            e.outstandingCalls = 3;
            e.subagentCount = 1;
            e.inTurn = true;
        }) << State::working(1);
        // Once the turn has ended, neither the error nor the long quiet matters; 10 is within the
        // window, so the result is done.
        QTest::newRow("error after the turn ended") << with([](auto& e) {
            e.lastEventErrored = true;
            e.quietFor = 500;
            e.turnEndedAgo = 10;
        }) << State::done();
        // An offer at start waits for the user before any session exists.
        QTest::newRow("no session yet, a prompt on screen") << with([](auto& e) {
            e.hasSession = false;
            e.approvalOnScreen = true;
            e.outstandingCalls = 1;
        }) << State::blocked(Cause::approval);
        QTest::newRow("no session yet, a question on screen") << with([](auto& e) {
            e.hasSession = false;
            e.questionOnScreen = true;
        }) << State::blocked(Cause::question);
    }
    void resolution()
    {
        QFETCH(AgentWorkEvidence, evidence);
        QFETCH(State, expected);
        QVERIFY(AgentStateResolver::resolve(evidence) == expected);
    }

    void effects_data()
    {
        // Qt Test checks each streamed value against its column's exact type. Hence the rows wrap
        // the previous state in std::optional, and the empty one is a typed variable instead of
        // std::nullopt.
        QTest::addColumn<std::optional<State>>("previous");
        QTest::addColumn<State>("next");
        QTest::addColumn<QList<Effect>>("expected");

        const QList<Effect> none;
        // Expected on entering approval, question or stalled from a state that is not waiting.
        // Entering the error state from there gives the errored sound without the pop.
        const QList<Effect> blockedPop{Effect::sound(Cue::blocked), Effect::popNotch()};
        const QList<Effect> errored{Effect::sound(Cue::errored)};
        const QList<Effect> finished{Effect::sound(Cue::turnFinished)};
        const QList<Effect> exited{Effect::sound(Cue::agentExited)};
        const std::optional<State> first;

        QTest::newRow("first state rings nothing") << first << State::blocked(Cause::approval) << none;
        // The two states compare unequal because their counts differ, so a plain inequality check
        // would not be enough to decide whether to ring.
        QTest::newRow("working 1 to 3") << std::optional(State::working(1)) << State::working(3) << none;
        QTest::newRow("working to approval") << std::optional(State::working(0)) << State::blocked(Cause::approval)
                                             << blockedPop;
        QTest::newRow("idle to question") << std::optional(State::idle()) << State::blocked(Cause::question)
                                          << blockedPop;
        QTest::newRow("working to stalled") << std::optional(State::working(0)) << State::stalled() << blockedPop;
        QTest::newRow("working to error") << std::optional(State::working(2)) << State::blocked(Cause::error)
                                          << errored;
        QTest::newRow("starting to done") << std::optional(State::starting()) << State::done() << finished;
        QTest::newRow("done to done") << std::optional(State::done()) << State::done() << none;
        QTest::newRow("done to idle") << std::optional(State::done()) << State::idle() << none;
        QTest::newRow("exited to approval") << std::optional(State::exited()) << State::blocked(Cause::approval)
                                            << blockedPop;
        QTest::newRow("idle to exited") << std::optional(State::idle()) << State::exited() << exited;
        QTest::newRow("exited to exited") << std::optional(State::exited()) << State::exited() << none;
        // Both states already wait on a person, so moving between them stays silent; the same
        // holds for the stalled, question and error pairs below.
        QTest::newRow("approval to error") << std::optional(State::blocked(Cause::approval))
                                           << State::blocked(Cause::error) << none;
        QTest::newRow("stalled to question") << std::optional(State::stalled()) << State::blocked(Cause::question)
                                             << none;
        QTest::newRow("question to working") << std::optional(State::blocked(Cause::question)) << State::working(0)
                                             << none;
        // Leaving a waiting state does not mute the finished sound, though going back to working
        // or idle is silent.
        QTest::newRow("question to done") << std::optional(State::blocked(Cause::question)) << State::done()
                                          << finished;
        QTest::newRow("stalled to exited") << std::optional(State::stalled()) << State::exited() << exited;
        QTest::newRow("stalled to idle") << std::optional(State::stalled()) << State::idle() << none;
        QTest::newRow("stalled to error") << std::optional(State::stalled()) << State::blocked(Cause::error) << none;
        QTest::newRow("error to stalled") << std::optional(State::blocked(Cause::error)) << State::stalled() << none;
        QTest::newRow("stalled to stalled") << std::optional(State::stalled()) << State::stalled() << none;
        QTest::newRow("error to exited") << std::optional(State::blocked(Cause::error)) << State::exited() << exited;
        QTest::newRow("starting to stalled") << std::optional(State::starting()) << State::stalled() << blockedPop;
        QTest::newRow("starting to starting") << std::optional(State::starting()) << State::starting() << none;
        QTest::newRow("done to error") << std::optional(State::done()) << State::blocked(Cause::error) << errored;
        QTest::newRow("exited to done") << std::optional(State::exited()) << State::done() << finished;
        QTest::newRow("exited to working") << std::optional(State::exited()) << State::working(0) << none;
        QTest::newRow("working to starting") << std::optional(State::working(1)) << State::starting() << none;
        QTest::newRow("working to idle") << std::optional(State::working(0)) << State::idle() << none;
        QTest::newRow("working to rate limited") << std::optional(State::working(0)) << State::rateLimited() << none;
    }
    void effects()
    {
        QFETCH(std::optional<State>, previous);
        QFETCH(State, next);
        QFETCH(QList<Effect>, expected);
        // List equality compares element by element, so the order counts too: the sound comes
        // before the notch pop.
        QVERIFY(AgentStateTransition::effects(previous, next) == expected);
    }

    void waitingOnHuman()
    {
        QVERIFY(State::stalled().isWaitingOnHuman());
        QVERIFY(State::blocked(Cause::error).isWaitingOnHuman());
        QVERIFY(!State::done().isWaitingOnHuman());
        QVERIFY(!State::working(0).isWaitingOnHuman());
        // The sub-agent count is part of equality; without that, the resolver rows could not tell
        // working(0) from working(2).
        QVERIFY(State::working(1) != State::working(2));
    }
};

// Runs under QCoreApplication, so no display is needed. The moc include must stay at the end,
// since the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(AgentActivityStateTest)
#include "tst_AgentActivityState.moc"
