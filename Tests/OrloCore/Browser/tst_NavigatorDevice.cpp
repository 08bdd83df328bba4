/*
 * Checks the numbers and messages that make a page look as it would on a phone or tablet, and the
 * colours read back from that page. A catalogue entry gives a viewport and insets, the layout
 * functions scale a frame into a panel, and NavigatorDeviceEmulation turns device, rotation and
 * scale into numbered JSON commands. The tint goes the other way: a probe command is sent under an
 * id, and the reply with that id is parsed into colours for the top and bottom. Messages are built
 * and parsed in memory, so no browser engine takes part.
 */
#include "OrloCore/Browser/NavigatorDevice.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace orlo;

namespace {

// Bytes that are not a JSON object give an empty object, so lookups on it return defaults and the
// comparison after it fails instead of crashing.
QJsonObject object(const QByteArray& bytes) { return QJsonDocument::fromJson(bytes).object(); }

// Builds the nested reply to Runtime.evaluate: the outer "result" belongs to the command, the
// inner one describes the value. That value is a string which itself holds JSON, so the parser has
// to decode twice.
QByteArray reply(int id, const QString& value)
{
    const QJsonObject result{{"result", QJsonObject{{"type", "string"}, {"value", value}}}};
    return QJsonDocument(QJsonObject{{"id", id}, {"result", result}}).toJson(QJsonDocument::Compact);
}

} // namespace

// The device catalogue's geometry, the fit of a frame into a panel, the
// emulation commands, and the page tint read from probe replies.
class NavigatorDeviceTest : public QObject {
    Q_OBJECT

private slots:
    void geometry_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("rotated");
        QTest::addColumn<QSizeF>("viewport");
        QTest::addColumn<double>("top");
        QTest::addColumn<double>("leading");
        // Upright, the 20 points at the top come off the height: 647 + 20 = 667, the width of the
        // rotated row. Rotated, this phone loses nothing.
        QTest::newRow("SE") << "iphone-se" << false << QSizeF(375, 647) << 20.0 << 0.0;
        QTest::newRow("SE rotated") << "iphone-se" << true << QSizeF(667, 375) << 0.0 << 0.0;
        QTest::newRow("16 Pro") << "iphone-16-pro" << false << QSizeF(402, 778) << 62.0 << 0.0;
        // Rotation moves the 62 points from the top to the leading side. The screen is 874 points
        // long, and 874 - 2 * 62 = 750, so both ends are kept free.
        QTest::newRow("16 Pro rotated") << "iphone-16-pro" << true << QSizeF(750, 381) << 0.0 << 62.0;
        QTest::newRow("16 Pro Max") << "iphone-16-pro-max" << false << QSizeF(440, 860) << 62.0 << 0.0;
        QTest::newRow("16 Pro Max rotated") << "iphone-16-pro-max" << true << QSizeF(832, 419) << 0.0 << 62.0;
        QTest::newRow("iPad") << "ipad-pro-11" << false << QSizeF(834, 1150) << 24.0 << 0.0;
        // The tablet keeps its 24 points at the top in both positions. Upright, 1194 - 24 - 1150
        // leaves 20 for the bottom; rotated, 834 - 24 - 20 = 790 agrees.
        QTest::newRow("iPad rotated") << "ipad-pro-11" << true << QSizeF(1194, 790) << 24.0 << 0.0;
    }
    void geometry()
    {
        QFETCH(QString, id);
        QFETCH(bool, rotated);
        QFETCH(QSizeF, viewport);
        QFETCH(double, top);
        QFETCH(double, leading);
        // begin and end come from separate calls, so all() has to return the same container each
        // time and not a fresh copy.
        const auto device = std::find_if(NavigatorDevice::all().begin(), NavigatorDevice::all().end(),
                                         [&](const NavigatorDevice& d) { return d.id == id; });
        // An unknown id must stop the test here, before the iterator is dereferenced.
        QVERIFY(device != NavigatorDevice::all().end());
        QCOMPARE(device->viewportSize(rotated), viewport);
        QCOMPARE(device->insets(rotated).top, top);
        QCOMPARE(device->insets(rotated).leading, leading);
    }

    void fit()
    {
        // The padding of 24 counts on both sides, leaving 452 by 552. Width would allow 452 / 428,
        // over 1, and height 552 / 698, about 0.79; the smaller one is used so that the whole
        // frame fits.
        const NavigatorDeviceFit fitted = NavigatorDeviceLayout::fit({428, 698}, {500, 600}, 24);
        QVERIFY(qAbs(fitted.scale - 552.0 / 698.0) < 1e-9);
        QVERIFY(qAbs(fitted.screenSize.height() - 552) < 1e-9);
        // A panel 40 wide has 40 - 48 = -8 left. The fallback of 1.0 avoids a negative scale,
        // which would flip the frame.
        QCOMPARE(NavigatorDeviceLayout::scaleToFit({428, 698}, {40, 600}, 24), 1.0);
        // With room to spare the frame stays at its own size; it is not enlarged.
        QCOMPARE(NavigatorDeviceLayout::scaleToFit({428, 698}, {2000, 2000}, 24), 1.0);
        // A frame without width would mean dividing by zero, so it gets 1.0 as well.
        QCOMPARE(NavigatorDeviceLayout::scaleToFit({0, 698}, {500, 600}, 24), 1.0);
        QVERIFY(qAbs(NavigatorDeviceLayout::scaleToFit({858, 1218}, {600, 800}, 24) - 752.0 / 1218.0) < 1e-9);
    }

    void emulationMessages()
    {
        const NavigatorDeviceEmulation upright(NavigatorDevice::iPhone16Pro(), false, 0.8);
        const QList<QByteArray> messages = upright.messages(100);
        QCOMPARE(messages.size(), 3);
        // The bytes can be compared directly because QJsonObject writes its keys in sorted order.
        // Width and height are the viewport, 402 by 778, not the full screen.
        QCOMPARE(messages[0],
                 QByteArray(R"({"id":100,"method":"Emulation.setDeviceMetricsOverride","params":{"deviceScaleFactor":3,)"
                            R"("height":778,"mobile":true,"scale":0.8,"screenOrientation":{"angle":0,"type":"portraitPrimary"},)"
                            R"("width":402}})"));
        // The ids count up from the number passed in, so the caller has to reserve three: 100, 101
        // and 102.
        QCOMPARE(object(messages[1])["id"].toInt(), 101);
        QCOMPARE(object(messages[1])["params"].toObject()["userAgent"].toString(), NavigatorDevice::iPhone16Pro().userAgent);
        QCOMPARE(object(messages[1])["params"].toObject()["platform"].toString(), QString("iPhone"));
        QCOMPARE(messages[2], QByteArray(R"({"id":102,"method":"Emulation.setTouchEmulationEnabled","params":{"enabled":true,"maxTouchPoints":5}})"));

        // Rotation changes the size and the reported orientation together, so a page that asks for
        // either gets a matching answer.
        const QJsonObject rotated = object(NavigatorDeviceEmulation(NavigatorDevice::iPhone16Pro(), true, 1).messages(1)[0])["params"].toObject();
        QCOMPARE(rotated["width"].toInt(), 750);
        QCOMPARE(rotated["height"].toInt(), 381);
        QCOMPARE(rotated["screenOrientation"].toObject(), (QJsonObject{{"type", "landscapePrimary"}, {"angle", 90}}));

        // A scale that is no JSON number leaves its command out; the others
        // keep the ids of their places.
        const QList<QByteArray> broken = NavigatorDeviceEmulation(NavigatorDevice::iPhoneSE(), false, qInf()).messages(5);
        QCOMPARE(broken.size(), 2);
        // Id 5 belonged to the metrics command that was left out, so the first one remaining
        // carries 6. A reply can then still be matched by its place.
        QCOMPARE(object(broken[0])["id"].toInt(), 6);

        // Clearing undoes the three settings in the order they were made: metrics, user agent,
        // touch. It also uses three ids in a row.
        const QList<QByteArray> clear = NavigatorDeviceEmulation::clearMessages(7);
        QCOMPARE(clear, (QList<QByteArray>{R"({"id":7,"method":"Emulation.clearDeviceMetricsOverride","params":{}})",
                                           R"({"id":8,"method":"Emulation.setUserAgentOverride","params":{"userAgent":""}})",
                                           R"({"id":9,"method":"Emulation.setTouchEmulationEnabled","params":{"enabled":false}})"}));
    }

    void cssColours_data()
    {
        QTest::addColumn<QString>("css");
        QTest::addColumn<bool>("read");
        QTest::addColumn<double>("red");
        QTest::addColumn<bool>("dark");
        QTest::newRow("white") << "rgb(255, 255, 255)" << true << 1.0 << false;
        QTest::newRow("black") << "rgb(0, 0, 0)" << true << 0.0 << true;
        // An alpha of 0.5 is the lowest that counts. At 0.49 what lies behind would show through
        // more than the colour itself, so none is read.
        QTest::newRow("half alpha") << "rgba(10, 20, 30, 0.5)" << true << 10 / 255.0 << true;
        QTest::newRow("mostly transparent") << "rgba(10, 20, 30, 0.49)" << false << 0.0 << false;
        QTest::newRow("transparent") << "rgba(0, 0, 0, 0)" << false << 0.0 << false;
        QTest::newRow("space syntax") << "rgb(10 20 30 / 0.8)" << true << 10 / 255.0 << true;
        QTest::newRow("leading spaces") << "  rgb(1,2,3)" << true << 1 / 255.0 << true;
        // Leading spaces are accepted but capitals are not; the probe's replies carry computed
        // colours, which browsers write in lower case.
        QTest::newRow("capitals") << "RGB(1,2,3)" << false << 0.0 << false;
        QTest::newRow("named") << "transparent" << false << 0.0 << false;
        QTest::newRow("empty") << "" << false << 0.0 << false;
        QTest::newRow("color()") << "color(srgb 1 0 0)" << false << 0.0 << false;
        QTest::newRow("two numbers") << "rgb(1, 2)" << false << 0.0 << false;
        // A value with a percent sign is skipped, not converted, so 1, 2 and 3 become the three
        // channels and red is 1 / 255.
        QTest::newRow("percent skipped") << "rgb(50%, 1, 2, 3)" << true << 1 / 255.0 << true;
        // These two greys enclose the limit between light and dark: 118 / 255 is about 0.463 and
        // light, 117 / 255 about 0.459 and dark.
        QTest::newRow("mid grey light") << "rgb(118, 118, 118)" << true << 118 / 255.0 << false;
        QTest::newRow("mid grey dark") << "rgb(117, 117, 117)" << true << 117 / 255.0 << true;
    }
    void cssColours()
    {
        QFETCH(QString, css);
        QFETCH(bool, read);
        QFETCH(double, red);
        QFETCH(bool, dark);
        const std::optional<NavigatorTintColor> colour = NavigatorTintColor::fromCss(css);
        QCOMPARE(colour.has_value(), read);
        // For colours that cannot be read, the table's red and dark values are fillers and are not
        // compared.
        if (colour) {
            QCOMPARE(colour->red, red);
            QCOMPARE(colour->isDark(), dark);
        }
    }

    // Replies as the engine sends them to the probe command.
    void probeReplies()
    {
        const QJsonObject probe = object(*NavigatorPageTint::probeMessage(42));
        QCOMPARE(probe["id"].toInt(), 42);
        QCOMPARE(probe["method"].toString(), QString("Runtime.evaluate"));
        // Asks for the value itself; without it the engine may answer with a handle to an object.
        QCOMPARE(probe["params"].toObject()["returnByValue"].toBool(), true);
        QCOMPARE(probe["params"].toObject()["expression"].toString(), NavigatorPageTint::probeScript());

        // The raw string needs the delimiter j because the colour text contains )" and would end a
        // plain R"( literal early.
        const auto tint = NavigatorPageTint::fromProbeReply(reply(42, R"j({"top":"rgb(12, 34, 56)","bottom":"rgb(255, 255, 255)"})j"), 42);
        QVERIFY(tint);
        QCOMPARE(tint->top, (NavigatorTintColor{12 / 255.0, 34 / 255.0, 56 / 255.0}));
        QCOMPARE(tint->bottom, (NavigatorTintColor{1, 1, 1}));

        // One unreadable side does not spoil the other: the tint is returned with just its bottom
        // colour.
        const auto half = NavigatorPageTint::fromProbeReply(reply(3, R"j({"top":"","bottom":"rgb(1, 2, 3)"})j"), 3);
        QVERIFY(half && !half->top && half->bottom);
        // A valid answer without colours gives an empty tint. That differs from nullopt, which the
        // checks below expect for a reply that cannot be used.
        QCOMPARE(NavigatorPageTint::fromProbeReply(reply(3, R"({})"), 3), NavigatorPageTint());

        // The reply carries id 41 while 42 was asked for, so it answers some other command and
        // must not set the tint.
        QVERIFY(!NavigatorPageTint::fromProbeReply(reply(41, R"j({"top":"rgb(1, 2, 3)"})j"), 42));
        // A colour that is a number and not a string makes the whole reply unusable, unlike a
        // missing or empty one.
        QVERIFY(!NavigatorPageTint::fromProbeReply(reply(3, R"j({"top":1})j"), 3));
        QVERIFY(!NavigatorPageTint::fromProbeReply(reply(3, "not json"), 3));
        // When the script throws, the inner result has no "value", so there is nothing to parse.
        QVERIFY(!NavigatorPageTint::fromProbeReply(
            R"({"id":3,"result":{"result":{"type":"object","subtype":"error"},"exceptionDetails":{"text":"Uncaught"}}})", 3));
        // The id has to be a JSON number; the string "3" does not match 3.
        QVERIFY(!NavigatorPageTint::fromProbeReply(R"({"id":"3","result":{}})", 3));
        QVERIFY(!NavigatorPageTint::fromProbeReply("[]", 3));
    }
};

// QCoreApplication is enough here, as the sizes and colours are plain values and no window is
// opened.
QTEST_GUILESS_MAIN(NavigatorDeviceTest)
#include "tst_NavigatorDevice.moc"
