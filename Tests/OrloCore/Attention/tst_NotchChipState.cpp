/*
 * Checks how the facts about attention, inbox rows and agents become the one state the collapsed
 * chip shows. pendingTints ranks the tints a list of items can ask for. The chipStates table feeds
 * whole sets of facts to NotchChipState::of and compares both the described text and the tint
 * name, so a row fails if either changes.
 */
#include "OrloCore/Attention/NotchChipState.h"

#include <QTest>

using namespace orlo;
using C = AgentActivityState::Cause;
using Tint = NotchChipState::Tint;

namespace {

NotchActivityItem item(AgentActivityState state)
{
    NotchActivityItem result;
    result.id = QStringLiteral("p");
    result.resolvedState = state;
    return result;
}

InboxRow live(InboxRow::Kind kind, bool question)
{
    InboxRow row;
    row.kind = kind;
    row.isQuestion = question;
    row.sessionId = QStringLiteral("s");
    return row;
}

} // namespace

Q_DECLARE_METATYPE(orlo::NotchChipState::Facts)
Q_DECLARE_METATYPE(orlo::NotchChipState)

class NotchChipStateTest : public QObject {
    Q_OBJECT

private slots:
    void pendingTints()
    {
        const auto tint = [](QList<AgentActivityState> states) {
            QList<NotchActivityItem> items;
            for (const AgentActivityState& state : states)
                items.append(item(state));
            return NotchChipState::pendingTintOf(items);
        };
        QCOMPARE(tint({}), std::nullopt);
        // Working, done and exited agents ask for nothing, so no tint results.
        QCOMPARE(tint({AgentActivityState::working(2), AgentActivityState::done(), AgentActivityState::exited()}),
                 std::nullopt);
        // The question is last in the list and still wins over a stall and an error, so rank
        // decides and not position.
        QCOMPARE(tint({AgentActivityState::stalled(), AgentActivityState::blocked(C::error),
                       AgentActivityState::blocked(C::question)}),
                 Tint::askingQuestion);
        // Approval outranks a question in turn, though it stands between the two others.
        QCOMPARE(tint({AgentActivityState::blocked(C::error), AgentActivityState::blocked(C::approval),
                       AgentActivityState::blocked(C::question)}),
                 Tint::needsYou);
        QCOMPARE(tint({AgentActivityState::stalled()}), Tint::stalled);
    }

    // What the collapsed chip shows for the overlay's facts, and the words
    // the trace gives it.
    void chipStates_data()
    {
        QTest::addColumn<NotchChipState::Facts>("facts");
        QTest::addColumn<QString>("chip");
        QTest::addColumn<QString>("tint");
        using F = NotchChipState::Facts;
        const QList<NotchActivityItem> approval{item(AgentActivityState::blocked(C::approval))};

        // The facts are given by position: attention on, shown for setup, inbox rows, activity
        // items, working agents, panels, then the done flash and the done period.
        QTest::newRow("attention off hides even working agents") << F{false, false, {}, {}, 3, 5} << "hidden" << "idle";
        QTest::newRow("attention off, shown for its setup") << F{false, true, {}, {}, 3, 5} << "working(3)" << "working";
        QTest::newRow("live rows, all questions")
            << F{true, false, {live(InboxRow::Kind::blocked, true), live(InboxRow::Kind::blocked, true)}, {}, 0, 2}
            << "pending(2,askingQuestion)" << "askingQuestion";
        // One row that is no question is enough to leave the pending form. The text then names the
        // kind of the first row, errored, even though the second is blocked.
        QTest::newRow("live rows, one not a question: the first row's kind")
            << F{true, false, {live(InboxRow::Kind::errored, true), live(InboxRow::Kind::blocked, false)}, {}, 0, 2}
            << "rows(2,errored)" << "broken";
        QTest::newRow("review rows are not live")
            << F{true, false, {live(InboxRow::Kind::awaitingReview, false)}, {}, 0, 1} << "idle(1)" << "idle";
        // With agents working the count is theirs, 3; in the next row none work and it is the
        // number of panels, 5.
        QTest::newRow("an approval among working agents") << F{true, false, {}, approval, 3, 5} << "pending(3,needsYou)"
                                                           << "needsYou";
        QTest::newRow("an approval, none working") << F{true, false, {}, approval, 0, 5} << "pending(5,needsYou)"
                                                   << "needsYou";
        // There are no panels to count, so the chip hides although an approval item is present.
        QTest::newRow("a tint without panels is ignored") << F{true, false, {}, approval, 0, 0} << "hidden" << "idle";
        // The flash takes the pending form with a done tint; with the flash off, the done period
        // in the next row gives done(2).
        QTest::newRow("the done flash") << F{true, false, {}, {}, 0, 2, true, true} << "pending(2,done)" << "done";
        QTest::newRow("the done period") << F{true, false, {}, {}, 0, 2, false, true} << "done(2)" << "done";
        QTest::newRow("working wins over the done period") << F{true, false, {}, {}, 1, 2, false, true} << "working(1)"
                                                           << "working";
        QTest::newRow("afterwards idle") << F{true, false, {}, {}, 0, 2} << "idle(2)" << "idle";
    }
    void chipStates()
    {
        QFETCH(NotchChipState::Facts, facts);
        QFETCH(QString, chip);
        QFETCH(QString, tint);
        const NotchChipState state = NotchChipState::of(facts);
        QCOMPARE(state.describe(), chip);
        QCOMPARE(NotchChipState::tintName(state.tint()), tint);
    }
};

QTEST_GUILESS_MAIN(NotchChipStateTest)
#include "tst_NotchChipState.moc"
