// The keyboard of a page embedded in the application's window, on a private
// X display: a window of another client stands for chromium's.

#include "OrloChromium/X11WindowFinder.h"
#include "Support/Xvfb.h"

#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace orlo;
using namespace orlo::test;

namespace {

// A window of a client of its own inside the application's window, as
// chromium's page window is once taken in; it counts the keys it gets.
class ForeignPage {
public:
    ForeignPage(uint32_t parent, QRect place) : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS};
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, parent, int16_t(place.x()), int16_t(place.y()),
                          uint16_t(place.width()), uint16_t(place.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_map_window(m_connection, m_window);
        xcb_aux_sync();
    }
    ~ForeignPage() { xcb_disconnect(m_connection); }

    uint32_t window() const { return m_window; }

    // The keys and presses that reached it so far.
    void read()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            const uint8_t type = event->response_type & ~0x80;
            keys += type == XCB_KEY_PRESS;
            presses += type == XCB_BUTTON_PRESS;
            free(event);
        }
    }

    int keys = 0;
    int presses = 0;

private:
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t* m_connection;
    uint32_t m_window = 0;
};

uint32_t inputFocus()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const uint32_t window = reply ? reply->focus : XCB_NONE;
    free(reply);
    xcb_disconnect(c);
    return window;
}

} // namespace

class X11WindowFinderTest : public QObject {
    Q_OBJECT

private slots:
    // A click into a page gives it the keyboard at once, even while the
    // application's thread is busy: the keys typed right after the click
    // reach the page, none the application.
    void aClickGivesThePageTheKeyboardWhileTheApplicationIsBusy()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            QByteArray output;
            QVERIFY2(runOnXvfb(QStringLiteral("aClickGivesThePageTheKeyboardWhileTheApplicationIsBusy"), &output),
                     output.constData());
            return;
        }
        QWidget window;
        window.setGeometry(0, 0, 400, 300);
        auto* host = new QWidget(&window);
        host->setGeometry(0, 0, 400, 300);
        host->setFocusPolicy(Qt::StrongFocus);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const uint32_t topLevel = uint32_t(window.winId());
        ForeignPage page(topLevel, QRect(100, 100, 200, 100));
        X11WindowFinder::guardFocus(page.window(), host);
        X11WindowFinder::focus(topLevel);
        QTest::qWait(300);
        QVERIFY(inputFocus() != page.window());

        // The click, and typing 300 ms later, while the application's thread
        // is held for four seconds: longer than a late focus of chromium's
        // own counts as a click's.
        QProcess user;
        user.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("150"),
                                               QStringLiteral("click"), QStringLiteral("1"), QStringLiteral("sleep"),
                                               QStringLiteral("0.3"), QStringLiteral("type"), QStringLiteral("abc")});
        QVERIFY(user.waitForStarted());
        QThread::msleep(4000);
        QVERIFY(user.waitForFinished(10000));
        QCOMPARE(user.exitCode(), 0);

        QTRY_COMPARE_WITH_TIMEOUT((page.read(), page.keys), 3, 5000);
        QCOMPARE(page.presses, 1);
        // Once the application's thread runs again the page keeps the
        // keyboard, and the view hosting it has the application's focus.
        QTest::qWait(500);
        QCOMPARE(inputFocus(), page.window());
        QCOMPARE(window.focusWidget(), host);
        X11WindowFinder::unguardFocus(page.window());
    }
};

QTEST_MAIN(X11WindowFinderTest)
#include "tst_X11WindowFinder.moc"
