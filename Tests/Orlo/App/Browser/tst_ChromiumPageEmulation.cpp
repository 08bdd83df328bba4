// What an engine page's emulation sends when the bridge cannot take it yet,
// and which probe answers become the tint. The page on chromium itself is
// tried in the runtime's test; here the bridge's acceptance is the test's.

#include "Orlo/App/Browser/ChromiumPageEmulation.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace orlo;

namespace {

struct Bridge {
    bool accepting = false;
    QList<QByteArray> sent;
    QList<double> zooms;
    QHash<qint64, std::function<void(const QByteArray&)>> asked;
    qint64 nextId = 1000000000;
    QList<NavigatorPageTint> tints;

    ChromiumPageEmulation::Page page()
    {
        ChromiumPageEmulation::Page page;
        page.send = [this](const QByteArray& message) {
            if (accepting)
                sent.append(message);
            return accepting;
        };
        page.ask = [this](qint64 id, const QByteArray&, std::function<void(const QByteArray&)> reply) {
            asked.insert(id, std::move(reply));
            return accepting;
        };
        page.zoom = [this](double factor) { zooms.append(factor); };
        page.takeIds = [this](int count) {
            const qint64 first = nextId;
            nextId += count;
            return first;
        };
        page.tinted = [this](const NavigatorPageTint& tint) { tints.append(tint); };
        return page;
    }
    QStringList methods() const
    {
        QStringList found;
        for (const QByteArray& message : sent)
            found << QJsonDocument::fromJson(message).object().value("method").toString();
        return found;
    }
    qint64 firstSentId() const { return QJsonDocument::fromJson(sent.value(0)).object().value("id").toInteger(); }
};

QJsonObject params(const QByteArray& message)
{
    return QJsonDocument::fromJson(message).object().value("params").toObject();
}

QByteArray probeAnswer(qint64 id, const QString& top)
{
    const QString value = QString::fromUtf8(QJsonDocument(QJsonObject{{"top", top}, {"bottom", top}}).toJson(QJsonDocument::Compact));
    return QJsonDocument(QJsonObject{{"id", id}, {"result", QJsonObject{{"result", QJsonObject{{"type", "string"}, {"value", value}}}}}})
        .toJson(QJsonDocument::Compact);
}

const NavigatorDeviceEmulation phone(NavigatorDevice::iPhone16Pro(), false, 0.5);

} // namespace

class ChromiumPageEmulationTest : public QObject {
    Q_OBJECT

private slots:
    void aDeliveryWaitsForThePage()
    {
        Bridge bridge;
        ChromiumPageEmulation emulation(bridge.page());
        // Clearing what was never set sends nothing.
        emulation.setEmulation(std::nullopt);
        QCOMPARE(bridge.nextId, 1000000000);
        QVERIFY(!emulation.isUndelivered());

        // Two changes before the page exists use up ids all the same.
        emulation.setEmulation(phone);
        emulation.setEmulation(NavigatorDeviceEmulation(NavigatorDevice::iPhone16Pro(), true, 0.5));
        QVERIFY(bridge.sent.isEmpty());
        QVERIFY(emulation.isUndelivered());
        QCOMPARE(bridge.nextId, 1000000006);

        // The page's first report delivers the latest, whole, with fresh ids.
        bridge.accepting = true;
        emulation.reported(true, true);
        QCOMPARE(bridge.methods(), (QStringList{"Emulation.setDeviceMetricsOverride", "Emulation.setUserAgentOverride",
                                                "Emulation.setTouchEmulationEnabled"}));
        QCOMPARE(bridge.firstSentId(), 1000000006);
        QCOMPARE(params(bridge.sent[0]).value("screenOrientation").toObject().value("angle").toInt(), 90);
        QVERIFY(!emulation.isUndelivered());
        bridge.sent.clear();
        emulation.reported(true, false);
        QVERIFY(bridge.sent.isEmpty());
        // A new browser (after a self-close) gets it again.
        emulation.reported(true, true);
        QCOMPARE(bridge.sent.size(), 3);
    }

    void theZoomJoinsTheDevice()
    {
        Bridge bridge;
        bridge.accepting = true;
        ChromiumPageEmulation emulation(bridge.page());
        emulation.setZoom(0.75);
        QCOMPARE(bridge.zooms, QList<double>{0.75});
        // The bridge's own zoom goes before the device's metrics carry it.
        emulation.setEmulation(phone);
        QCOMPARE(bridge.zooms, (QList<double>{0.75, 1}));
        const QJsonObject metrics = params(bridge.sent[0]);
        QCOMPARE(metrics["width"].toInt(), 536);
        QCOMPARE(metrics["deviceScaleFactor"].toDouble(), 2.25);
        QCOMPARE(metrics["scale"].toDouble(), 0.375);
        // Zoomed in past the device's own size, the page fills its screen.
        bridge.sent.clear();
        emulation.setZoom(3);
        QCOMPARE(params(bridge.sent[0]).value("width").toInt(), 201);
        QCOMPARE(params(bridge.sent[0]).value("scale").toDouble(), 1.0);
        QCOMPARE(bridge.zooms.size(), 2);
        // Without the device the bridge zooms again.
        bridge.sent.clear();
        emulation.setEmulation(std::nullopt);
        QCOMPARE(bridge.methods().value(0), QString("Emulation.clearDeviceMetricsOverride"));
        QCOMPARE(bridge.zooms.last(), 3.0);
    }

    void onlyTheNewestProbeBecomesTheTint()
    {
        Bridge bridge;
        bridge.accepting = true;
        ChromiumPageEmulation emulation(bridge.page());
        emulation.reported(false, true);
        QVERIFY2(bridge.asked.isEmpty(), "a page without a device is probed");
        emulation.setEmulation(phone);
        emulation.reported(false, false);
        const qint64 first = emulation.pendingTintId().value_or(0);
        emulation.reported(true, false);
        QCOMPARE(emulation.pendingTintId(), first);
        emulation.reported(false, false);
        const qint64 second = emulation.pendingTintId().value_or(0);
        QVERIFY(second > first);

        bridge.asked[first](probeAnswer(first, "rgb(1, 2, 3)"));
        QVERIFY(bridge.tints.isEmpty());
        // An answer the reader refuses leaves the probe awaited.
        bridge.asked[second](QByteArray("{\"id\":") + QByteArray::number(second) + ",\"result\":{\"exceptionDetails\":{}}}");
        QCOMPARE(emulation.pendingTintId(), second);
        bridge.asked[second](probeAnswer(second, "rgb(255, 0, 0)"));
        const NavigatorTintColor red{1, 0, 0};
        QCOMPARE(bridge.tints, QList<NavigatorPageTint>{(NavigatorPageTint{red, red})});
        QVERIFY(!emulation.pendingTintId());
    }
};

QTEST_GUILESS_MAIN(ChromiumPageEmulationTest)
#include "tst_ChromiumPageEmulation.moc"
