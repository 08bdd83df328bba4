// The break's mini window on a real X server (a private Xvfb): the window
// system is told it is a utility window above the others on every desktop;
// dragged by its rim with the X server's own pointer, it reopens where it
// was left after a dismiss.

#include "../UI/Window/WindowFixture.h"
#include "Support/XdotoolDriving.h"
#include "Support/Xvfb.h"

#include "Orlo/App/OverlayWiring.h"
#include "Orlo/Break/BreakMiniWindow.h"
#include "Orlo/UI/Window/BreakMiniPresenter.h"

#include <QGuiApplication>
#include <QProcess>
#include <QtTest>

using namespace orlo;
using namespace orlo::test;

namespace {

QString xprop(WId window, const QString& property)
{
    QProcess process;
    process.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), property});
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

} // namespace

class BreakMiniOnDisplayTest : public QObject {
    Q_OBJECT

private slots:
    void placedAboveOnEveryDesktopAndDragged()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("placedAboveOnEveryDesktopAndDragged"), &output), output.constData());
            return;
        }
        WindowServices services;
        services.existingBreakFeed = [](const QUrl&) { return std::optional(BreakFeed{}); };
        services.makeBreakOverlay = [](WindowSceneModel*) { return new QWidget; };
        WindowFixture f(services);
        BreakMiniPresenter::lastOrigin.reset();
        std::unique_ptr<BreakMiniPresenter> presenter = OverlayWiring::installMini(*f.env, *f.windows);
        WindowSceneModel* model = f.windows->open(WindowLaunchSpec::make())->model();

        model->openBreak();
        model->shrinkBreak();
        QTRY_VERIFY(presenter->hasWindow());
        auto* mini = qobject_cast<BreakMiniWindow*>(presenter->window());
        QVERIFY(mini);
        QVERIFY(QTest::qWaitForWindowExposed(mini));
        // First placed 24 in from the bottom-right corner of the screen.
        const QRect screen = mini->screen()->availableGeometry();
        QTRY_COMPARE(mini->frameGeometry().bottomRight() + QPoint(1, 1),
                     screen.bottomRight() + QPoint(1, 1) - QPoint(24, 24));
        QVERIFY(xprop(mini->winId(), QStringLiteral("_NET_WM_WINDOW_TYPE")).contains(QStringLiteral("_NET_WM_WINDOW_TYPE_UTILITY")));
        QTRY_VERIFY(xprop(mini->winId(), QStringLiteral("_NET_WM_STATE")).contains(QStringLiteral("_NET_WM_STATE_ABOVE")));
        QVERIFY(xprop(mini->winId(), QStringLiteral("_NET_WM_STATE")).contains(QStringLiteral("_NET_WM_STATE_STICKY")));

        // A drag on the rim (outside the feed) moves it.
        const QPoint from = mini->mapToGlobal(QPoint(5, 200));
        const QPoint before = mini->pos();
        QCOMPARE(xdo::run({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
                          QStringLiteral("mousedown"), QStringLiteral("1")}),
                 0);
        for (int step = 1; step <= 5; ++step) {
            QTest::qWait(50);
            xdo::run({QStringLiteral("mousemove"), QString::number(from.x() - 40 * step), QString::number(from.y() - 30 * step)});
        }
        QTest::qWait(100);
        QCOMPARE(xdo::run({QStringLiteral("mouseup"), QStringLiteral("1")}), 0);
        QTRY_COMPARE(mini->pos(), before - QPoint(200, 150));
        const QPoint moved = mini->pos();
        xdo::snapshot(QStringLiteral("break-mini-dragged"));

        // Grown and shrunk again: where it was left.
        model->growBreak();
        QTRY_VERIFY(!presenter->hasWindow());
        model->shrinkBreak();
        QTRY_VERIFY(presenter->hasWindow());
        QVERIFY(QTest::qWaitForWindowExposed(presenter->window()));
        QTRY_COMPARE(presenter->window()->pos(), moved);
        model->closeBreak();
    }
};

QTEST_MAIN(BreakMiniOnDisplayTest)
#include "tst_BreakMiniOnDisplay.moc"
