#include "OrloCore/Browser/BrowserArming.h"
#include "OrloCore/Browser/BrowserDriveGrant.h"

#include <QTest>

using namespace orlo;

class BrowserArmingTest : public QObject {
    Q_OBJECT

private slots:
    void oneDriverPerPanelAndOnePanelPerDriver()
    {
        BrowserArming arming;
        QVERIFY(!arming.isArmed("P"));
        QCOMPARE(arming.arm("P", "A"), std::nullopt);
        // Moving agent A to panel B releases P.
        QCOMPARE(arming.arm("B", "A"), std::optional<QString>("P"));
        QVERIFY(!arming.isArmed("P"));
        QCOMPARE(arming.panelDriven("A"), std::optional<QString>("B"));
        // Arming the same pair again changes nothing.
        QCOMPARE(arming.arm("B", "A"), std::nullopt);
        // Another agent takes B over; A drives nothing.
        QCOMPARE(arming.arm("B", "C"), std::nullopt);
        QCOMPARE(arming.driver("B"), std::optional<QString>("C"));
        QCOMPARE(arming.panelDriven("A"), std::nullopt);
        arming.arm("A-panel", "D");
        QCOMPARE(arming.drivenPanels(), (QStringList{"A-panel", "B"}));
    }

    void decisions()
    {
        using Kind = ArmingDecision::Kind;
        BrowserArming arming;
        QCOMPARE(arming.decide("B", "A"), (ArmingDecision{Kind::blockedNotArmed, "B", {}}));
        arming.arm("B", "A");
        QVERIFY(arming.isArmed("B"));
        QCOMPARE(arming.decide("B", "A"), (ArmingDecision{Kind::allow, {}, {}}));
        QCOMPARE(arming.decide("B", "C"), (ArmingDecision{Kind::blockedOtherDriver, {}, "A"}));
        arming.disarm("B");
        QCOMPARE(arming.decide("B", "A").kind, Kind::blockedNotArmed);
    }

    void grantsAndPins()
    {
        const BrowserDriveGrant grant{"A", 50000, "T"};
        QCOMPARE(grant.url(), QString("ws://127.0.0.1:50000/T"));
        QCOMPARE(grant.pageURL(), QString("ws://127.0.0.1:50000/T/page"));
        for (int i = 0; i < 2000; ++i)
            QVERIFY(BrowserDriveGrant::randomEphemeralPort() >= 49152);

        const PanelPin pin;
        QVERIFY(pin.admits(QUrl("http://127.0.0.1:8123/x")));
        QVERIFY(pin.admits(QUrl("https://app.localhost/")));
        QVERIFY(!pin.admits(QUrl("https://example.com/")));
        QVERIFY(!pin.admits(QUrl("file:///etc/passwd")));
    }
};

QTEST_GUILESS_MAIN(BrowserArmingTest)
#include "tst_BrowserArming.moc"
