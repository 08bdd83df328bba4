#include "OrloCore/State/NotchActivityItem.h"

#include <QTest>

using namespace orlo;

namespace {

NotchActivityItem item(const QString& id, AgentActivityState state, int secondsAgo)
{
    NotchActivityItem result;
    result.id = id;
    result.resolvedState = state;
    result.at = QDateTime::fromSecsSinceEpoch(1'780'000'000 - secondsAgo, Qt::UTC);
    return result;
}

} // namespace

class NotchActivityItemTest : public QObject {
    Q_OBJECT

private slots:
    // Approval, question, error, stalled, then everything else by time alone.
    void activityOrder()
    {
        using C = AgentActivityState::Cause;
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
        QCOMPARE(order, (QStringList{"approval-new", "approval-old", "question", "error", "stalled", "done-new",
                                     "exited", "working-old"}));
        QCOMPARE(NotchActivityItem::workingCount(items), 1);
    }

    void shownStates()
    {
        using S = NotchActivityItem::State;
        using C = AgentActivityState::Cause;
        const auto shown = [](AgentActivityState state) {
            return S::shown(state, QStringLiteral("Editing a.cpp"), QStringLiteral("rm -rf build"),
                            QStringLiteral("Which?"));
        };
        QCOMPARE(shown(AgentActivityState::working(2)), (S{S::Working{QStringLiteral("Editing a.cpp"), 2}}));
        QCOMPARE(shown(AgentActivityState::blocked(C::approval)), (S{S::AwaitingApproval{QStringLiteral("rm -rf build")}}));
        QCOMPARE(shown(AgentActivityState::blocked(C::question)), (S{S::Asking{QStringLiteral("Which?")}}));
        QCOMPARE(shown(AgentActivityState::blocked(C::error)), (S{S::Errored{}}));
        QCOMPARE(shown(AgentActivityState::starting()), (S{S::Idle{}}));
        QCOMPARE(shown(AgentActivityState::exited()), (S{S::Idle{}}));
        QCOMPARE(shown(AgentActivityState::done()), (S{S::Done{}}));
        QCOMPARE(shown(AgentActivityState::stalled()), (S{S::Stalled{}}));
    }
};

QTEST_GUILESS_MAIN(NotchActivityItemTest)
#include "tst_NotchActivityItem.moc"
