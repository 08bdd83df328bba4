#include "Orlo/Environment/EnvironmentTick.h"

#include <QTest>

using namespace orlo;

// Ticks against a manual clock, recording which steps each one ran.
class EnvironmentTickTest : public QObject {
    Q_OBJECT

    const QDateTime m_start = QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC);
    std::unique_ptr<ManualClock> m_clock;
    std::optional<QDateTime> m_liveness;
    std::optional<QDateTime> m_quit;
    bool m_occluded = false;
    QStringList m_steps;
    std::unique_ptr<EnvironmentTick> m_tick;

    // One tick one second after the last; the steps it ran.
    QStringList tick()
    {
        m_clock->advance(1000);
        m_steps.clear();
        m_tick->run();
        return m_steps;
    }

private slots:
    void init()
    {
        m_clock = std::make_unique<ManualClock>(m_start);
        m_liveness.reset();
        m_quit.reset();
        m_occluded = false;
        EnvironmentTick::Steps steps;
        steps.refreshApprovalAttention = [this] { m_steps.append("prompts"); };
        steps.nextLivenessRefreshAt = [this] { return m_liveness; };
        steps.refreshSessions = [this] { m_steps.append("sessions"); };
        steps.refreshActivityPresentation = [this] { m_steps.append("activity"); };
        steps.advanceCloseHandoffs = [this](const QDateTime& now) { QCOMPARE(now, m_clock->now()); };
        steps.quitDeadline = [this] { return m_quit; };
        steps.settleQuit = [this] { m_steps.append("quit"); };
        steps.isOccluded = [this] { return m_occluded; };
        steps.sampleResources = [this](bool occluded) { m_steps.append(occluded ? "hidden" : "sample"); };
        steps.slowWork = [this] { m_steps.append("slow"); };
        steps.clock = m_clock->clock();
        m_tick = std::make_unique<EnvironmentTick>(steps);
    }

    void theStepsOfEachTick()
    {
        // The first tick does the slow work, then every fifth.
        QCOMPARE(tick(), (QStringList{"prompts", "activity", "sample", "slow"}));
        for (int n = 2; n <= 5; ++n)
            QVERIFY(!tick().contains("slow"));
        QVERIFY(tick().contains("slow"));

        // A liveness deadline reached: the session list instead of the activity.
        m_liveness = m_clock->now().addSecs(1);
        QCOMPARE(tick().mid(0, 2), (QStringList{"prompts", "sessions"}));
        m_liveness = m_clock->now().addSecs(5);
        QCOMPARE(tick().mid(0, 2), (QStringList{"prompts", "activity"}));

        // The quit hand-off settles only once its deadline is strictly past.
        m_quit = m_clock->now().addSecs(1);
        QVERIFY(!tick().contains("quit"));
        QVERIFY(tick().contains("quit"));

        m_occluded = true;
        QVERIFY(tick().contains("hidden"));
    }
};

QTEST_GUILESS_MAIN(EnvironmentTickTest)
#include "tst_EnvironmentTick.moc"
