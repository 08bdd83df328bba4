/*
 * Checks the arithmetic that places the chip and its expanded panel at the top of a screen, and
 * the choice of the screen to use. NotchScreenGeometry::of takes its measurements from a screen;
 * collapsedFrame then sizes the band, and its result is passed on to expandedFrame. The expected
 * numbers mostly rest on a frame from x = 1000 to 2920, whose centre is 1960.
 */
#include "OrloCore/Attention/NotchDisplayOptions.h"
#include "OrloCore/Attention/NotchScreenGeometry.h"

#include <QTest>

using namespace orlo;

namespace {

// A 1920-wide screen at x = 1000 whose top panel is panelHeight tall.
NotchScreen screen(double panelHeight, double scale = 1)
{
    NotchScreen s;
    s.frame = QRectF(1000, 0, 1920, 1080);
    // The panel height reaches the geometry only as the gap between the tops of the two
    // rectangles.
    s.available = QRectF(1000, panelHeight, 1920, 1080 - panelHeight);
    s.scale = scale;
    return s;
}

NotchScreen withHousing(double left, double right)
{
    NotchScreen s = screen(32);
    s.leftAreaMaxX = left;
    s.rightAreaMinX = right;
    return s;
}

} // namespace

class NotchScreenGeometryTest : public QObject {
    Q_OBJECT

private slots:
    void bandHeight_data()
    {
        QTest::addColumn<double>("panel");
        QTest::addColumn<double>("nudge");
        QTest::addColumn<double>("band");
        QTest::newRow("the top panel's height") << 27.0 << 0.0 << 27.0;
        QTest::newRow("no top panel: the default inset") << 0.0 << 0.0 << 24.0;
        QTest::newRow("nudged") << 27.0 << 5.0 << 32.0;
        QTest::newRow("nudged to 12: the floor") << 20.0 << -8.0 << 16.0;
        QTest::newRow("nudged to 16 exactly") << 24.0 << -8.0 << 16.0;
    }
    void bandHeight()
    {
        QFETCH(double, panel);
        QFETCH(double, nudge);
        QFETCH(double, band);
        QCOMPARE(NotchScreenGeometry::of(screen(panel), nudge).bandHeight, band);
    }

    // Centred over the screen's top panel without a housing; around the
    // housing where a screen reports one.
    void frames()
    {
        const NotchScreen plain = screen(27, 2);
        const NotchScreenGeometry geometry = NotchScreenGeometry::of(plain, 0);
        // Each side gets at least 104, so a content width of 80 still gives 2 x 104 = 208. In the
        // next check the second argument is added once to the whole width: 2 x 200 + 20 = 420.
        QCOMPARE(geometry.collapsedFrame(80, 0, plain), QRectF(1960 - 104, 0, 208, 27)); // the floor of 104
        QCOMPARE(geometry.collapsedFrame(200, 20, plain), QRectF(1960 - 210, 0, 420, 27));
        QCOMPARE(geometry.collapsedFrame(900, 0, plain), QRectF(1960 - 320, 0, 640, 27)); // the cap
        // The -300 outweighs the 208 of the floor, and the width stops at zero instead of going
        // negative.
        QCOMPARE(geometry.collapsedFrame(50, -300, plain).width(), 0.0);
        NotchScreen narrow = plain;
        narrow.frame.setWidth(500);
        QCOMPARE(geometry.collapsedFrame(300, 0, narrow).width(), 500.0);
        QCOMPARE(geometry.flareRadius(), 11.0);

        const QRectF collapsed = geometry.collapsedFrame(80, 0, plain);
        // Height is the band plus the content: 27 + 300 = 327. In the next two checks a content of
        // 2000 is capped at 460, giving 487, and with the flag set at 760, giving 787, while the
        // width goes from 640 to 780.
        QCOMPARE(geometry.expandedFrame(collapsed, 300, false, plain), QRectF(1960 - 320, 0, 640, 327));
        QCOMPARE(geometry.expandedFrame(collapsed, 2000, false, plain).height(), 487.0);
        QCOMPARE(geometry.expandedFrame(collapsed, 2000, true, plain), QRectF(1960 - 390, 0, 780, 787));
        NotchScreen small = plain;
        small.frame.setWidth(600);
        QCOMPARE(geometry.expandedFrame(collapsed, 100, false, small).left(), 960.0); // kept on the screen

        const NotchScreen housed = withHousing(1860, 2060);
        const NotchScreenGeometry around = NotchScreenGeometry::of(housed, 0);
        QCOMPARE(around.housingWidth(), 200.0);
        // The wings stand beside the housing: 200 + 2 x 150 = 500, starting at 1860 - 150 = 1710.
        QCOMPARE(around.collapsedFrame(150, 0, housed), QRectF(1710, 0, 500, 32));
        QCOMPARE(around.expandedFrame(QRectF(1710, 0, 500, 32), 100, false, housed), QRectF(1640, 0, 640, 132));
        // A housing of 2310 - 1610 = 700 is already wider than the 640 cap, so no room is left for
        // wings and the frame covers just the housing.
        const NotchScreen wide = withHousing(1610, 2310);
        const NotchScreenGeometry wideHousing = NotchScreenGeometry::of(wide, 0);
        QCOMPARE(wideHousing.wingCap(), 0.0);
        QCOMPARE(wideHousing.collapsedFrame(150, 0, wide), QRectF(1610, 0, 700, 32));
    }

    // The first entry is a default-constructed one, followed by each screen name once. A stored
    // name that no screen has stays in the list, marked false.
    void displayOptions()
    {
        using O = NotchDisplayOptions::Option;
        QCOMPARE(NotchDisplayOptions::build({"A", "B"}, std::nullopt), (QList<O>{O{}, O{"A", true}, O{"B", true}}));
        QCOMPARE(NotchDisplayOptions::build({"A", "A"}, QStringLiteral("A")), (QList<O>{O{}, O{"A", true}}));
        QCOMPARE(NotchDisplayOptions::build({"A"}, QStringLiteral("Dell")),
                 (QList<O>{O{}, O{"A", true}, O{"Dell", false}}));
    }

    // An empty screen list gives no index, whatever is stored or focused. Otherwise the stored
    // name decides, then the focused index if it is in range, then the first screen, 0.
    void displayTarget_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QStringList>("screens");
        QTest::addColumn<std::optional<int>>("focused");
        QTest::addColumn<std::optional<int>>("index");
        QTest::newRow("no screens") << std::optional<QString>("A") << QStringList{} << std::optional<int>(0)
                                    << std::optional<int>();
        QTest::newRow("the first screen of the stored name")
            << std::optional<QString>("B") << QStringList{"A", "B", "B"} << std::optional<int>(0) << std::optional<int>(1);
        QTest::newRow("names compare exactly") << std::optional<QString>("b") << QStringList{"A", "B"}
                                               << std::optional<int>(0) << std::optional<int>(0);
        QTest::newRow("the focused screen") << std::optional<QString>() << QStringList{"A", "B"} << std::optional<int>(1)
                                            << std::optional<int>(1);
        // The stored name matches no screen and index 3 is beyond the two present, so the result
        // falls back to 0.
        QTest::newRow("a focused index past the screens") << std::optional<QString>("gone") << QStringList{"A", "B"}
                                                          << std::optional<int>(3) << std::optional<int>(0);
    }
    void displayTarget()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QStringList, screens);
        QFETCH(std::optional<int>, focused);
        QFETCH(std::optional<int>, index);
        QCOMPARE(NotchDisplayTarget::resolve(stored, screens, focused), index);
    }
};

QTEST_GUILESS_MAIN(NotchScreenGeometryTest)
#include "tst_NotchScreenGeometry.moc"
