/*
 * Checks which agent may drive which browser panel, the addresses of a drive grant, the choice of
 * its port, and which pages a panel's pin admits. Arming keeps panels and drivers paired one to
 * one, and decide() answers from the pairing that the earlier calls left behind, so the order of
 * calls matters in those tests. Ports are drawn at random, so they are checked over many draws
 * against bounds and not against one value.
 */
#include "OrloCore/Browser/BrowserArming.h"
#include "OrloCore/Browser/BrowserDriveGrant.h"

#include <QTest>

#include <algorithm>
#include <optional>

using namespace orlo;

class BrowserArmingTest : public QObject {
    Q_OBJECT

private slots:
    void oneDriverPerPanelAndOnePanelPerDriver()
    {
        BrowserArming arming;
        QVERIFY(!arming.isArmed("P"));
        // arm() returns the panel the agent had to give up, and nullopt when it drove none.
        QCOMPARE(arming.arm("P", "A"), std::nullopt);
        // Moving agent A to panel B releases P.
        QCOMPARE(arming.arm("B", "A"), std::optional<QString>("P"));
        QVERIFY(!arming.isArmed("P"));
        QCOMPARE(arming.panelDriven("A"), std::optional<QString>("B"));
        // Arming the same pair again changes nothing.
        QCOMPARE(arming.arm("B", "A"), std::nullopt);
        // Another agent takes B over; A drives nothing.
        QCOMPARE(arming.arm("B", "C"), std::nullopt);
        // The takeover is not in arm()'s result, because C gave up no panel; A's loss shows only
        // in the queries.
        QCOMPARE(arming.driver("B"), std::optional<QString>("C"));
        QCOMPARE(arming.panelDriven("A"), std::nullopt);
        arming.arm("A-panel", "D");
        // "A-panel" comes first though it was armed last, so the list does not follow the order of
        // arming.
        QCOMPARE(arming.drivenPanels(), (QStringList{"A-panel", "B"}));
    }

    void decisions()
    {
        using Kind = ArmingDecision::Kind;
        BrowserArming arming;
        // A refusal names what stands in the way: the panel when nobody is armed, the current
        // driver when somebody else is.
        QCOMPARE(arming.decide("B", "A"), (ArmingDecision{Kind::blockedNotArmed, "B", {}}));
        arming.arm("B", "A");
        QVERIFY(arming.isArmed("B"));
        QCOMPARE(arming.decide("B", "A"), (ArmingDecision{Kind::allow, {}, {}}));
        QCOMPARE(arming.decide("B", "C"), (ArmingDecision{Kind::blockedOtherDriver, {}, "A"}));
        arming.disarm("B");
        // After disarming, the former driver is refused like any other agent until the panel is
        // armed again.
        QCOMPARE(arming.decide("B", "A").kind, Kind::blockedNotArmed);
    }

    void grants()
    {
        const BrowserDriveGrant grant{"A", 50000, "T"};
        QCOMPARE(grant.url(), QString("ws://127.0.0.1:50000/T"));
        QCOMPARE(grant.pageURL(), QString("ws://127.0.0.1:50000/T/page"));
        for (int i = 0; i < 2000; ++i)
            QVERIFY(BrowserDriveGrant::randomEphemeralPort() >= 49152);
    }

    // A grant's port stays out of the ports the system hands out to outgoing
    // connections (Linux's are 32768 to 60999), which could hold it by the
    // time the user arms a panel; all of the dynamic range when the system's
    // covers it.
    void portsKeepOutOfTheOutgoingRange_data()
    {
        QTest::addColumn<std::optional<BrowserDriveGrant::PortRange>>("outgoing");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        QTest::addColumn<int>("avoidFirst");
        QTest::addColumn<int>("avoidLast");
        using Range = BrowserDriveGrant::PortRange;
        // An avoided range of 0 to -1 is empty: each port is greater than -1, so the second check
        // in the test passes.
        QTest::newRow("unknown") << std::optional<Range>() << 49152 << 65535 << 0 << -1;
        // This covers the lower part of the dynamic range, 49152 to 60999, and leaves 61000 to
        // 65535.
        QTest::newRow("Linux's default") << std::optional<Range>(Range{32768, 60999}) << 61000 << 65535 << 32768 << 60999;
        // The hole lies in the middle, so ports on both sides stay in use: 49152 to 49999 and
        // 60001 to 65535.
        QTest::newRow("inside the dynamic range") << std::optional<Range>(Range{50000, 60000}) << 49152 << 65535 << 50000 << 60000;
        // Nothing would be left after the exclusion, so the whole dynamic range is used and
        // nothing is avoided.
        QTest::newRow("the dynamic range exactly") << std::optional<Range>(Range{49152, 65535}) << 49152 << 65535 << 0 << -1;
        QTest::newRow("all ports") << std::optional<Range>(Range{1024, 65535}) << 49152 << 65535 << 0 << -1;
        // No overlap with the dynamic range, so there is nothing to take out of it.
        QTest::newRow("below the dynamic range") << std::optional<Range>(Range{10000, 20000}) << 49152 << 65535 << 0 << -1;
    }

    void portsKeepOutOfTheOutgoingRange()
    {
        QFETCH(std::optional<BrowserDriveGrant::PortRange>, outgoing);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        QFETCH(int, avoidFirst);
        QFETCH(int, avoidLast);
        // Both start beyond the opposite end, so the first draw replaces them.
        int low = 65536;
        int high = 0;
        // Enough draws for the check of the ends: spread evenly over 16384 ports, about 244 of the
        // 20000 fall among the lowest 200.
        for (int i = 0; i < 20000; ++i) {
            const int port = BrowserDriveGrant::randomEphemeralPort(outgoing);
            QVERIFY2(port >= lowest && port <= highest, qPrintable(QString::number(port)));
            QVERIFY2(port < avoidFirst || port > avoidLast, qPrintable(QString::number(port)));
            low = std::min(low, port);
            high = std::max(high, port);
        }
        // Both ends of what is left are drawn.
        QVERIFY2(low - lowest < 200 && highest - high < 200, qPrintable(QStringLiteral("%1 to %2").arg(low).arg(high)));
    }

    void pins()
    {

        // A pin made without arguments admits loopback addresses and names under localhost, by
        // http or https, and refuses other hosts and file URLs.
        const PanelPin pin;
        QVERIFY(pin.admits(QUrl("http://127.0.0.1:8123/x")));
        QVERIFY(pin.admits(QUrl("https://app.localhost/")));
        QVERIFY(!pin.admits(QUrl("https://example.com/")));
        QVERIFY(!pin.admits(QUrl("file:///etc/passwd")));
    }
};

QTEST_GUILESS_MAIN(BrowserArmingTest)
#include "tst_BrowserArming.moc"
