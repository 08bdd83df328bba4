// The break's mini window: one for the whole application, made when a
// window's break shrinks, closed when it grows back or closes, reopened where
// the user left it; its buttons do nothing once their window is gone.

#include "WindowFixture.h"

#include "Orlo/UI/Window/BreakMiniPresenter.h"

#include <QtTest>

using namespace orlo;
using namespace orlo::test;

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

        InboxRow row;
        row.sessionId = QStringLiteral("s1");
        model->breakAnnounced({row});
        QCOMPARE(rendered.size(), 1);
        QCOMPARE(rendered.constFirst().cards.size(), 1);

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
};

QTEST_MAIN(BreakMiniTest)
#include "tst_BreakMini.moc"
