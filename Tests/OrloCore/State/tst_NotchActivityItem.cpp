/*
 * Checks how a notch item is ranked, turned into a display state, worded and timed, and which
 * items count as newly finished. The item helper builds inputs with an id, a state and an age, and
 * the tests pass them to the static functions or the item's own text methods. No test reads the
 * system clock: times derive from one fixed epoch second, and elapsed is handed its present
 * moment. The state texts run from a data table, one row per wording.
 */
#include "OrloCore/State/NotchActivityItem.h"

#include <QTest>

using namespace orlo;

namespace {

// A larger secondsAgo makes an older item, since it is subtracted from the fixed base second.
// Fields not set here keep their defaults, so a test adds a phrase, command or duration itself.
NotchActivityItem item(const QString& id, AgentActivityState state, int secondsAgo)
{
    NotchActivityItem result;
    result.id = id;
    result.resolvedState = state;
    result.at = QDateTime::fromSecsSinceEpoch(1'780'000'000 - secondsAgo, Qt::UTC);
    return result;
}

} // namespace

// QTest::addColumn and QFETCH carry values through Qt's metatype system, so the state type has to
// be declared to it. The macro belongs at global scope, outside the namespaces.
Q_DECLARE_METATYPE(orlo::AgentActivityState)

class NotchActivityItemTest : public QObject {
    Q_OBJECT

private slots:
    // Approval, question, error, stalled, then everything else by time alone.
    void activityOrder()
    {
        using C = AgentActivityState::Cause;
        // Ages are chosen so that rank has to beat time: "stalled" is the oldest at 90 seconds,
        // yet must come before "done-new" at 1 second. The two approvals show that within one rank
        // the newer goes first.
        const QList<NotchActivityItem> items{
            item("working-old", AgentActivityState::working(0), 50),
            item("done-new", AgentActivityState::done(), 1),
            item("stalled", AgentActivityState::stalled(), 90),
            item("approval-old", AgentActivityState::blocked(C::approval), 80),
            item("error", AgentActivityState::blocked(C::error), 70),
            item("approval-new", AgentActivityState::blocked(C::approval), 10),
            item("question", AgentActivityState::blocked(C::question), 60),
            item("exited", AgentActivityState::exited(), 1),
        };
        QStringList order;
        for (const NotchActivityItem& each : NotchActivityItem::sorted(items))
            order.append(each.id);
        // "done-new" and "exited" are both 1 second old and keep the order they had in the input.
        // "working-old" has no rank of its own, so its 50 seconds put it last.
        QCOMPARE(order, (QStringList{"approval-new", "approval-old", "question", "error", "stalled", "done-new",
                                     "exited", "working-old"}));
        QCOMPARE(NotchActivityItem::workingCount(items), 1);
    }

    void shownStates()
    {
        using S = NotchActivityItem::State;
        using C = AgentActivityState::Cause;
        // The same three texts are offered for each state, so the result shows which one the state
        // picks, if any: the phrase for working, the command for an approval, the question for
        // asking.
        const auto shown = [](AgentActivityState state) {
            return S::shown(state, QStringLiteral("Editing a.cpp"), QStringLiteral("rm -rf build"),
                            QStringLiteral("Which?"));
        };
        QCOMPARE(shown(AgentActivityState::working(2)), (S{S::Working{QStringLiteral("Editing a.cpp"), 2}}));
        QCOMPARE(shown(AgentActivityState::blocked(C::approval)), (S{S::AwaitingApproval{QStringLiteral("rm -rf build")}}));
        QCOMPARE(shown(AgentActivityState::blocked(C::question)), (S{S::Asking{QStringLiteral("Which?")}}));
        QCOMPARE(shown(AgentActivityState::blocked(C::error)), (S{S::Errored{}}));
        // Starting and exited have no display state of their own; both are shown as idle.
        QCOMPARE(shown(AgentActivityState::starting()), (S{S::Idle{}}));
        QCOMPARE(shown(AgentActivityState::exited()), (S{S::Idle{}}));
        QCOMPARE(shown(AgentActivityState::done()), (S{S::Done{}}));
        QCOMPARE(shown(AgentActivityState::stalled()), (S{S::Stalled{}}));
    }

    // The line under the project's name, per resolved state.
    void stateTexts_data()
    {
        using C = AgentActivityState::Cause;
        QTest::addColumn<AgentActivityState>("state");
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("command");
        QTest::addColumn<double>("duration");
        QTest::addColumn<QString>("text");
        // Stands for "no duration" in the table, because the column holds a plain double. It lies
        // far below zero so that the row with -3.0 still counts as a real duration.
        const double none = -1000;
        QTest::newRow("working, nothing to say") << AgentActivityState::working(0) << "" << "" << none << "Running";
        QTest::newRow("working with phrase and subagents")
            << AgentActivityState::working(3) << "Editing the parser" << "" << none
            << "Running \u2014 Editing the parser \u00b7 3 subagents running";
        QTest::newRow("one subagent") << AgentActivityState::working(1) << "" << "" << none
                                      << "Running \u2014 1 subagent running";
        // Without a command the line is the full sentence; with one it shrinks to "Approve", and
        // the command itself does not appear in the text.
        QTest::newRow("approval, empty command")
            << AgentActivityState::blocked(C::approval) << "" << "" << none << "Waiting on your approval";
        QTest::newRow("approval with command") << AgentActivityState::blocked(C::approval) << "" << "ls" << none << "Approve";
        QTest::newRow("question without text") << AgentActivityState::blocked(C::question) << "" << "" << none << "Asking";
        QTest::newRow("error") << AgentActivityState::blocked(C::error) << "x" << "x" << none << "Error";
        // The duration is rounded to whole seconds before it is split: 59.5 becomes 60, hence 1m
        // 0s and not 0m 60s. In the next row 125.2 becomes 125, which is 2 times 60 plus 5.
        QTest::newRow("done, 59.5 s") << AgentActivityState::done() << "" << "" << 59.5 << "Done \u2014 1m 0s";
        QTest::newRow("done, 125.2 s") << AgentActivityState::done() << "" << "" << 125.2 << "Done \u2014 2m 5s";
        // A negative duration is shown as zero seconds, not with a minus sign or left out.
        QTest::newRow("done, negative") << AgentActivityState::done() << "" << "" << -3.0 << "Done \u2014 0s";
        QTest::newRow("stalled") << AgentActivityState::stalled() << "" << "" << none << "Stopped \u2014 waiting on you";
        QTest::newRow("exited") << AgentActivityState::exited() << "x" << "" << none << "Idle";
    }
    void stateTexts()
    {
        QFETCH(AgentActivityState, state);
        QFETCH(QString, phrase);
        QFETCH(QString, command);
        QFETCH(double, duration);
        QFETCH(QString, text);
        NotchActivityItem each = item("p", state, 0);
        each.phrase = phrase;
        each.pendingCommand = command;
        // Rows holding the marker value leave turnDuration untouched, so stateText sees an item
        // without one.
        if (duration > -1000)
            each.turnDuration = duration;
        QCOMPARE(each.stateText(), text);
    }

    void elapsedTexts()
    {
        NotchActivityItem each = item("p", AgentActivityState::idle(), 0);
        // Moves the present moment relative to the item's own time; milliseconds keep fractions
        // such as 4.9 seconds.
        const auto after = [&](double seconds) { return each.elapsed(each.at.addMSecs(qint64(seconds * 1000))); };
        QCOMPARE(after(4.9), QStringLiteral("now"));
        QCOMPARE(after(-30), QStringLiteral("now"));
        // Elapsed time is cut down, not rounded as turn durations are: 59.9 seconds stays 59s, and
        // 3599 seconds, just short of an hour, stays 59m.
        QCOMPARE(after(59.9), QStringLiteral("59s"));
        QCOMPARE(after(3599), QStringLiteral("59m"));
        QCOMPARE(after(7200), QStringLiteral("2h"));
        // An invalid present moment gives "now" as well, like the time before the item's own
        // above.
        QCOMPARE(each.elapsed(QDateTime()), QStringLiteral("now"));
    }

    // Only items that were there and not done before count.
    void newlyDone()
    {
        // The id "a" occurs twice, first working and then done. The later done entry must not hide
        // the working one, so "a" still counts as newly finished.
        const QList<NotchActivityItem> before{item("a", AgentActivityState::working(0), 0),
                                              item("b", AgentActivityState::done(), 0),
                                              item("a", AgentActivityState::done(), 0)};
        // Of the three done items only "a" qualifies: "b" was done already and "c" was not in the
        // earlier list.
        const QList<NotchActivityItem> now{item("a", AgentActivityState::done(), 0),
                                           item("b", AgentActivityState::done(), 0),
                                           item("c", AgentActivityState::done(), 0)};
        QCOMPARE(NotchActivityItem::newlyDone(before, now), QSet<QString>{QStringLiteral("a")});
    }
};

// Needs only a core application, no display. The moc output is included below because the Q_OBJECT
// class is defined in this source file.
QTEST_GUILESS_MAIN(NotchActivityItemTest)
#include "tst_NotchActivityItem.moc"
