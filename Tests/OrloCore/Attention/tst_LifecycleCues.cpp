/*
 * Checks when a session's lifecycle sounds play and how a throttle spaces them. The throttle is
 * driven alone first, then through LifecycleCues, which reads the switches from a preferences
 * store, asks one callback whether a session is bound and hands its cues to another. Times are
 * passed in as offsets from a fixed start, so no test waits on a clock.
 */
#include "OrloCore/Attention/LifecycleCues.h"
#include "OrloCore/Attention/NotificationPrefs.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace orlo;

namespace {

using Asks = QList<std::pair<QString, double>>;

const QDateTime t0 = QDateTime::fromString(QStringLiteral("2026-03-01T09:30:00Z"), Qt::ISODate);

QDateTime at(double seconds)
{
    return t0.addMSecs(qint64(seconds * 1000));
}

} // namespace

class LifecycleCuesTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // Each step asks for session A or B at a time; the answers in order.
    void throttle_data()
    {
        QTest::addColumn<Asks>("asks");
        QTest::addColumn<QList<bool>>("answers");
        // B at 0.3 falls under the floor between sounds of different sessions, while 0.6 clears
        // it. A at 1.5 clears the floor too but comes less than 2 seconds after its own last
        // sound, so it is refused until 2.1.
        QTest::newRow("floor across sessions, then per session")
            << Asks{{"A", 0}, {"B", 0.3}, {"B", 0.6}, {"A", 1.5}, {"A", 2.1}}
            << QList<bool>{true, false, true, false, true};
        // Had the refusal at 1.9 been recorded, the ask at 2.0 would come only 0.1 seconds later
        // and be refused as well.
        QTest::newRow("a refusal records nothing")
            << Asks{{"A", 0}, {"A", 1.9}, {"A", 2.0}} << QList<bool>{true, false, true};
        QTest::newRow("a time before a recorded one is refused")
            << Asks{{"A", 5}, {"B", 1}} << QList<bool>{true, false};
    }
    void throttle()
    {
        QFETCH(Asks, asks);
        QFETCH(QList<bool>, answers);
        CueThrottle throttle;
        QList<bool> got;
        for (const auto& [session, seconds] : asks)
            got.append(throttle.allows(session, at(seconds)));
        QCOMPARE(got, answers);
    }

    // Ready once per bound session, turn finished spaced by the throttle, all
    // behind the switches.
    void cues_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("turnFinished");
        QTest::addColumn<QStringList>("played");
        QTest::addColumn<int>("throttled");
        QTest::newRow("both sounds on")
            << true << true << true << QStringList{"agentReady", "turnFinished", "turnFinished"} << 1;
        QTest::newRow("defaults: neither lifecycle sound") << true << false << false << QStringList{} << 0;
        QTest::newRow("attention off: silent, yet the greeting is spent")
            << false << true << true << QStringList{} << 0;
    }
    void cues()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, ready);
        QFETCH(bool, turnFinished);
        QFETCH(QStringList, played);
        QFETCH(int, throttled);
        // One file per row in the temporary directory, so a row starts from the default
        // preferences and not from what an earlier one saved.
        QSettings settings(m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()) + ".ini"), QSettings::IniFormat);
        NotificationPrefsStore store(&settings);
        NotificationPrefs prefs = store.prefs();
        prefs.attentionEnabled = enabled;
        prefs.agentReadySound = ready;
        prefs.turnFinishedSound = turnFinished;
        store.setPrefs(prefs);

        // The lambdas capture bound and got by reference and cues gets a pointer to throttle, so
        // all three are declared ahead of it and outlive it.
        QSet<QString> bound;
        CueThrottle throttle;
        QStringList got;
        LifecycleCues cues(&store, [&](const QString& s) { return bound.contains(s); }, &throttle,
                           [&](SoundCue cue) { got.append(SoundCues::name(cue)); });

        // Events before the session's panel runs: nothing, not even the greeting.
        cues.observed(QStringLiteral("s1"), true, at(0));
        QVERIFY(!cues.wasGreeted(QStringLiteral("s1")));
        bound.insert(QStringLiteral("s1"));
        cues.observed(QStringLiteral("s1"), false, at(1));
        QVERIFY(cues.wasGreeted(QStringLiteral("s1")));
        // With the sounds on, this plays one second after the greeting, so the greeting does not
        // count against the session's 2 seconds. The turn at 4.5 plays because it is 2.5 seconds
        // after this one; the refused turn at 3 does not count.
        cues.observed(QStringLiteral("s1"), true, at(2));
        cues.observed(QStringLiteral("s1"), true, at(3)); // within 2 s of the last
        cues.observed(QStringLiteral("s1"), true, at(4.5));
        // A session that is never bound is never greeted.
        cues.observed(QStringLiteral("stranger"), true, at(9));
        QVERIFY(!cues.wasGreeted(QStringLiteral("stranger")));
        cues.agentExited(); // on by default
        QCOMPARE(got, played + (enabled ? QStringList{"agentExited"} : QStringList{}));
        QCOMPARE(throttle.sessionCount(), throttled);

        // An empty set keeps no session, so both the greeting and the throttle's record go.
        cues.prune({});
        QVERIFY(!cues.wasGreeted(QStringLiteral("s1")));
        QCOMPARE(throttle.sessionCount(), 0);
    }
};

QTEST_GUILESS_MAIN(LifecycleCuesTest)
#include "tst_LifecycleCues.moc"
