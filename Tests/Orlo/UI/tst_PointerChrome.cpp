#include "Orlo/UI/Chrome/EventCatchers.h"
#include "Orlo/UI/Chrome/HoverTip.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

using namespace orlo;

namespace {

void enter(QWidget* widget)
{
    QEnterEvent event(QPointF(5, 5), widget->mapTo(widget->window(), QPointF(5, 5)), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget* widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

// A wheel event at a point of a window as the application delivers one from
// the window system: to the deepest widget there, then up its parents until
// one takes it.
void wheel(QWidget* window, QPoint at, QPoint angle, Qt::ScrollPhase phase = Qt::NoScrollPhase, QPoint pixels = {})
{
    for (QWidget* w = window->childAt(at) ? window->childAt(at) : window; w; w = w->parentWidget()) {
        QWheelEvent event(w->mapFrom(window, QPointF(at)), window->mapToGlobal(QPointF(at)), pixels, angle, Qt::NoButton,
                          Qt::NoModifier, phase, false);
        event.ignore();
        QApplication::sendEvent(w, &event);
        if (event.isAccepted() || w->isWindow())
            break;
    }
}

} // namespace

// The application's own tooltips and the hover and scroll catchers, with
// events sent as the window system would.
class PointerChromeTest : public QObject {
    Q_OBJECT

private slots:
    void tipShowsAfterTheDelay();
    void tipPlacement_data();
    void tipPlacement();
    void tipKeepsToThreeLines();
    void scrollCatcher();
    void hoverCatcher();
};

void PointerChromeTest::tipShowsAfterTheDelay()
{
    QWidget window;
    window.resize(300, 200);
    auto* button = new QPushButton("Go", &window);
    button->setGeometry(10, 10, 80, 30);
    auto* empty = new QPushButton("Empty", &window);
    empty->setGeometry(100, 10, 80, 30);
    HoverTip* tip = nativeHelp(button, "Open the settings");
    nativeHelp(empty, "");
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    HoverTipWindow& shared = HoverTipWindow::shared();

    // Leaving before 0.6 s shows nothing; entering again restarts the delay.
    enter(button);
    QTest::qWait(400);
    leave(button);
    enter(button);
    QTest::qWait(400);
    QVERIFY(!shared.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(shared.isVisible(), 1000);
    QCOMPARE(shared.text(), QString("Open the settings"));
    QVERIFY(shared.testAttribute(Qt::WA_ShowWithoutActivating));
    QVERIFY(shared.windowFlags() & Qt::WindowTransparentForInput);

    // A click anywhere hides it, and the click still reaches its target.
    int clicked = 0;
    connect(empty, &QPushButton::clicked, [&] { ++clicked; });
    QTest::mouseClick(empty, Qt::LeftButton);
    QVERIFY(!shared.isVisible());
    QCOMPARE(clicked, 1);
    QVERIFY(!tip->isPending());

    // An empty text never shows.
    enter(empty);
    QTest::qWait(800);
    QVERIFY(!shared.isVisible());
    leave(empty);

    // A widget hidden while its tip is shown takes the tip with it; a pending
    // click during the delay cancels it.
    enter(button);
    QTRY_VERIFY_WITH_TIMEOUT(shared.isVisible(), 1500);
    button->hide();
    QVERIFY(!shared.isVisible());
    button->show();
    enter(button);
    QTest::mouseClick(empty, Qt::LeftButton);
    QTest::qWait(800);
    QVERIFY(!shared.isVisible());
    leave(button);

    // Retexting a tip on screen keeps the old text until the next showing.
    enter(button);
    QTRY_VERIFY_WITH_TIMEOUT(shared.isVisible(), 1500);
    nativeHelp(button, "New text");
    QCOMPARE(shared.text(), QString("Open the settings"));
    if (qEnvironmentVariableIsSet("ORLO_RENDER_DIR"))
        shared.grab().save(qEnvironmentVariable("ORLO_RENDER_DIR") + "/tooltip.png");
    leave(button);
    QVERIFY(!shared.isVisible());
}

void PointerChromeTest::tipPlacement_data()
{
    QTest::addColumn<QPoint>("pointer");
    QTest::addColumn<QRect>("frame");
    const QSize tip(100, 20);
    // The available area: x 0..1919, y 0..1079 (menu bars aside).
    QTest::newRow("middle: below and right of the pointer") << QPoint(500, 500) << QRect(QPoint(502, 522), tip);
    QTest::newRow("near the bottom: above the pointer") << QPoint(500, 1050) << QRect(QPoint(502, 1050 - 18 - 20), tip);
    QTest::newRow("near the right edge: 4 inside") << QPoint(1900, 500) << QRect(QPoint(1920 - 100 - 4, 522), tip);
    QTest::newRow("near the left edge: 4 inside") << QPoint(0, 500) << QRect(QPoint(4, 522), tip);
}

void PointerChromeTest::tipPlacement()
{
    QFETCH(QPoint, pointer);
    QFETCH(QRect, frame);
    QCOMPARE(HoverTipWindow::frame(pointer, QSize(100, 20), QRect(0, 0, 1920, 1080)), frame);
    QCOMPARE(HoverTipWindow::frame(QPoint(1900, 1070), QSize(100, 20), std::nullopt), QRect(QPoint(1902, 1092), QSize(100, 20)));
}

void PointerChromeTest::tipKeepsToThreeLines()
{
    QFont font;
    font.setPixelSize(11);
    const QString word = "overlong ";
    const QSize size = HoverTipWindow::fittingSize(word.repeated(80), font);
    QVERIFY(size.width() <= 320 + 14);
    QVERIFY(size.height() <= int(3 * QFontMetricsF(font).lineSpacing() + 8 + 1));
    QVERIFY(HoverTipWindow::fittingSize("short", font).width() < 100);
}

// A scroll over the catcher still scrolls the scroll view under it and is
// reported too, in any direction, with its phases; outside the area or in
// another window nothing is reported; clicks pass through.
void PointerChromeTest::scrollCatcher()
{
    QWidget window;
    window.resize(300, 300);
    auto* area = new QScrollArea(&window);
    area->setGeometry(0, 0, 300, 200);
    auto* content = new QLabel("tall", area);
    content->setMinimumSize(1000, 1000);
    area->setWidget(content);
    QList<ScrollEvent> reported;
    auto* catcher = new HorizontalScrollCatcher([&](const ScrollEvent& e) { reported << e; }, &window);
    catcher->setGeometry(0, 0, 300, 200);
    auto* below = new QPushButton("below", &window);
    below->setGeometry(0, 220, 100, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    wheel(&window, QPoint(50, 50), QPoint(0, -120));
    QCOMPARE(reported.size(), 1);
    QCOMPARE(reported.first(), (ScrollEvent{0, -15, false, false, false}));
    QVERIFY(area->verticalScrollBar()->value() > 0);

    wheel(&window, QPoint(50, 50), {}, Qt::ScrollBegin, QPoint(-4, 1));
    wheel(&window, QPoint(50, 50), {}, Qt::ScrollUpdate, QPoint(-12, 0));
    wheel(&window, QPoint(50, 50), {}, Qt::ScrollEnd, QPoint(0, 0));
    wheel(&window, QPoint(50, 50), {}, Qt::ScrollMomentum, QPoint(-6, 0));
    QCOMPARE(reported.size(), 5);
    QCOMPARE(reported[1], (ScrollEvent{-4, 1, true, false, false}));
    QCOMPARE(reported[2], (ScrollEvent{-12, 0, false, false, false}));
    QVERIFY(reported[3].ended);
    QVERIFY(reported[4].isMomentum);

    wheel(&window, QPoint(50, 250), QPoint(0, -120)); // outside the area
    QWidget other;
    other.resize(100, 100);
    other.show();
    wheel(&other, QPoint(50, 50), QPoint(0, -120)); // another window
    QCOMPARE(reported.size(), 5);

    int clicks = 0;
    auto* underneath = new QPushButton("under", &window);
    underneath->setGeometry(10, 10, 80, 30);
    underneath->show();
    catcher->raise();
    connect(underneath, &QPushButton::clicked, [&] { ++clicks; });
    QTest::mouseClick(window.childAt(20, 20), Qt::LeftButton);
    QCOMPARE(clicks, 1);

    delete catcher; // removed: nothing more is reported
    wheel(&window, QPoint(50, 50), QPoint(0, -120));
    QCOMPARE(reported.size(), 5);
}

void PointerChromeTest::hoverCatcher()
{
    QWidget window;
    window.resize(300, 300);
    auto* button = new QPushButton("under", &window);
    button->setGeometry(0, 0, 300, 300);
    QList<bool> changes;
    auto* catcher = new HoverCatcher([&](bool inside) { changes << inside; }, &window);
    catcher->setGeometry(100, 100, 100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QTRY_COMPARE(QGuiApplication::applicationState(), Qt::ApplicationActive);

    QTest::mouseMove(&window, QPoint(10, 10));
    QTest::mouseMove(&window, QPoint(150, 150));
    QTest::mouseMove(&window, QPoint(160, 150));
    QTest::mouseMove(&window, QPoint(250, 250));
    QCOMPARE(changes, (QList<bool>{true, false}));

    int clicks = 0;
    connect(button, &QPushButton::clicked, [&] { ++clicks; });
    // The catcher is invisible to the mouse: the click at its area lands on
    // the button underneath.
    QWidget* hit = window.childAt(150, 150);
    QCOMPARE(hit, static_cast<QWidget*>(button));
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&window, QPoint(150, 150)));
    QCOMPARE(clicks, 1);
}

QTEST_MAIN(PointerChromeTest)
#include "tst_PointerChrome.moc"
