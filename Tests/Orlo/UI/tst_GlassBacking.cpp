#include "Orlo/UI/Chrome/FrostBacking.h"
#include "Orlo/UI/Chrome/GlassBacking.h"

#include "Support/XcbAtoms.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QtTest>

using namespace orlo;
using test::internAtom;

namespace {

// The blur region a window asks the compositor for, as x, y, width, height
// quadruples; empty when the property is absent.
QList<uint32_t> blurRegion(xcb_connection_t* c, QWidget& window)
{
    const xcb_atom_t blur = internAtom(c, "_KDE_NET_WM_BLUR_BEHIND_REGION");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window.winId()), blur, XCB_ATOM_CARDINAL, 0, 4096), nullptr);
    QList<uint32_t> values;
    if (reply) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        values = QList<uint32_t>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
}

} // namespace

// The glass backing and its frost, drawn offscreen and on a real X server.
class GlassBackingTest : public QObject {
    Q_OBJECT

private slots:
    // The backdrop frosts what lies under it: a bright block under the overlay
    // shows through blurred, spread beyond its own edges.
    void backdropFrostsTheContentBelow()
    {
        QWidget window;
        window.setPalette(QPalette(QColor(30, 32, 36)));
        window.resize(400, 300);
        auto* block = new QWidget(&window);
        block->setGeometry(150, 100, 100, 100);
        block->setAutoFillBackground(true);
        QPalette bright = block->palette();
        bright.setColor(QPalette::Window, Qt::red);
        block->setPalette(bright);
        auto* glass = new GlassBacking(GlassTreatment::glass(GlassMaterial::regular, 0.22, true), Qt::transparent,
                                       GlassBacking::rectangle(), &window);
        glass->setGeometry(window.rect());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();
        const QColor centre = image.pixelColor(200, 150);
        const QColor beside = image.pixelColor(140, 150); // outside the block
        const QColor far = image.pixelColor(20, 20);
        QVERIFY2(centre.red() > centre.green() + 40, "the block does not show through");
        QVERIFY2(beside.red() > far.red() + 5, "the block is not blurred beyond its edge");
        QVERIFY2(centre.red() < 250, "no veil over the block");

        glass->setTreatment(GlassTreatment::opaque());
        QVERIFY(glass->frost()->isHidden());
    }

    // On X11 under a compositor that announces KWin's blur region, a frosted
    // backing in a translucent window asks for the blur over its area while it
    // is shown; in an ordinary window it asks for none.
    // Runs itself again on a private Xvfb display.
    void compositorBlurOnX11()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(test::runOnXvfb(QStringLiteral("compositorBlurOnX11"), &output), output.constData());
            return;
        }
        xcb_connection_t* c = qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        const xcb_atom_t blur = internAtom(c, "_KDE_NET_WM_BLUR_BEHIND_REGION");
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, internAtom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 32, 1, &blur);
        xcb_flush(c);

        QWidget translucent;
        translucent.setAttribute(Qt::WA_TranslucentBackground);
        translucent.resize(300, 200);
        auto* frost = new FrostBacking(&translucent);
        frost->setGeometry(20, 30, 100, 50);
        translucent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&translucent));
        QVERIFY(frost->compositorBlurs());
        const qreal ratio = translucent.devicePixelRatioF();
        QCOMPARE(blurRegion(c, translucent), (QList<uint32_t>{uint32_t(20 * ratio), uint32_t(30 * ratio),
                                                               uint32_t(100 * ratio), uint32_t(50 * ratio)}));
        frost->hide();
        QTRY_VERIFY(blurRegion(c, translucent).isEmpty());

        QWidget plain;
        plain.resize(300, 200);
        auto* other = new FrostBacking(&plain);
        other->setGeometry(plain.rect());
        plain.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plain));
        QVERIFY(!other->compositorBlurs());
        QVERIFY(blurRegion(c, plain).isEmpty());
    }
};

QTEST_MAIN(GlassBackingTest)
#include "tst_GlassBacking.moc"
