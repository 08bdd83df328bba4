// The break's mini window: one for the whole application, made when a
// window's break shrinks, closed when it grows back or closes, reopened where
// the user left it; its buttons do nothing once their window is gone.

#include "WindowFixture.h"

#include "Orlo/UI/Window/BreakMiniPresenter.h"

#include <QtTest>

using namespace orlo;
using namespace orlo::test;

Q_DECLARE_METATYPE(std::optional<QPoint>)
Q_DECLARE_METATYPE(std::optional<QRect>)

class BreakMiniTest : public QObject {
    Q_OBJECT

private slots:
    void oneMiniWindowWhereTheUserLeftIt()
    {
        int made = 0;
        std::function<void()> grow;
        std::function<void()> close;
        QList<BreakState> rendered;
        BreakMiniPresenter presenter([&](std::function<void()> onGrow, std::function<void()> onClose) {
            ++made;
            grow = std::move(onGrow);
            close = std::move(onClose);
            return BreakMiniPresenter::Window{new QWidget, [&](const BreakState& state) { rendered << state; }};
        });
        BreakMiniPresenter::lastOrigin.reset();

        WindowServices services;
        services.existingBreakFeed = [](const QUrl&) { return std::optional(BreakFeed{}); };
        services.makeBreakOverlay = [](WindowSceneModel*) { return new QWidget; };
        presenter.install(services);
        WindowFixture f(services);
        auto model = std::make_unique<WindowSceneModel>(WindowLaunchSpec::make(), *f.windows);

        presenter.dismiss(); // nothing to dismiss
        QVERIFY(!presenter.hasWindow());

        model->openBreak();
        model->shrinkBreak();
        QTRY_VERIFY(presenter.hasWindow());
        model->growBreak();
        QTRY_VERIFY(!presenter.hasWindow());
        model->shrinkBreak();
        QTRY_VERIFY(presenter.hasWindow());
        presenter.present(model.get()); // a second shrink brings the same window forward
        QCOMPARE(made, 2);

        QCOMPARE(rendered.size(), 2); // each opened showing the break
        QVERIFY(rendered.constLast().cards.isEmpty());

        InboxRow row;
        row.sessionId = QStringLiteral("s1");
        rendered.clear();
        model->breakAnnounced({row});
        QCOMPARE(rendered.size(), 1);
        QCOMPARE(rendered.constFirst().cards.size(), 1);

        // A card that came while the break was full is on the mini window
        // from its first frame.
        model->growBreak();
        QTRY_VERIFY(!presenter.hasWindow());
        InboxRow other;
        other.sessionId = QStringLiteral("s2");
        model->breakAnnounced({row, other});
        rendered.clear();
        model->shrinkBreak();
        QTRY_VERIFY(presenter.hasWindow());
        QCOMPARE(rendered.size(), 1);
        QCOMPARE(rendered.constFirst().cards.size(), 2);

        // Closed from its own button: the break closes, the place is kept.
        presenter.window()->move(140, 90);
        const QPoint left = presenter.window()->pos();
        close();
        QVERIFY(!model->breakShowing());
        QVERIFY(!presenter.hasWindow());
        QCOMPARE(BreakMiniPresenter::lastOrigin, std::optional(left));
        model->openBreak();
        model->shrinkBreak();
        QTRY_VERIFY(presenter.hasWindow());
        QCOMPARE(presenter.window()->pos(), left);

        // Its window closed, the mini window's buttons do nothing.
        model.reset();
        grow();
        close();
        QVERIFY(presenter.hasWindow());
    }

    // A remembered place counts while a screen still shows part of the
    // window; one on a monitor since unplugged falls back to the first
    // placement, 24 in from the active screen's bottom-right corner.
    void placement_data()
    {
        QTest::addColumn<std::optional<QPoint>>("remembered");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<std::optional<QRect>>("active");
        QTest::addColumn<QPoint>("expected");
        const QRect left(0, 0, 1920, 1050);
        const QRect right(1920, 0, 2560, 1410);
        const QList<QRect> both{left, right};
        QTest::newRow("first, active screen") << std::optional<QPoint>() << both << std::optional(right)
                                              << QPoint(1920 + 2560 - 334 - 24, 1410 - 454 - 24);
        QTest::newRow("first, no active window") << std::optional<QPoint>() << both << std::optional<QRect>()
                                                 << QPoint(1920 - 334 - 24, 1050 - 454 - 24);
        QTest::newRow("remembered") << std::optional(QPoint(2000, 100)) << both << std::optional(left) << QPoint(2000, 100);
        QTest::newRow("partly off screen") << std::optional(QPoint(-200, 900)) << both << std::optional(left)
                                           << QPoint(-200, 900);
        QTest::newRow("monitor unplugged") << std::optional(QPoint(2000, 100)) << QList<QRect>{left} << std::optional(left)
                                           << QPoint(1920 - 334 - 24, 1050 - 454 - 24);
        QTest::newRow("no screen") << std::optional(QPoint(2000, 100)) << QList<QRect>() << std::optional<QRect>()
                                   << QPoint(0, 0);
    }
    void placement()
    {
        QFETCH(std::optional<QPoint>, remembered);
        QFETCH(QList<QRect>, screens);
        QFETCH(std::optional<QRect>, active);
        QFETCH(QPoint, expected);
        QCOMPARE(BreakMiniPresenter::placement(remembered, QSize(334, 454), screens, active), expected);
    }
};

QTEST_MAIN(BreakMiniTest)
#include "tst_BreakMini.moc"
