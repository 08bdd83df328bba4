/*
 * Raises a widget's window with Qt's own calls and, on the xcb platform, follows up with an EWMH
 * activation request sent to the root window. That request needs a current server timestamp, which
 * is fetched over a second, short-lived X connection. When the timestamp, the atom or Qt's
 * connection can't be had, the request is dropped and the Qt calls already made stand alone.
 * Fetching the time can hold the calling thread for about a second if the server is slow to
 * answer.
 */
#include "Orlo/UI/Window/WindowActivation.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace orlo::WindowActivation {

namespace {

// Interns the name, creating the atom if the server doesn't know it yet (the 0 is only_if_exists),
// and waits for the reply. A failed request gives XCB_ATOM_NONE, which callers must check.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The server's time now: a property change on a window of a connection of
// our own, read back from its notification (the application's connection
// hands its events to the toolkit).
std::optional<xcb_timestamp_t> serverTimeNow()
{
    xcb_connection_t* own = xcb_connect(nullptr, nullptr);
    if (!own || xcb_connection_has_error(own)) {
        // xcb_connect reports failure through an error state on a non-null object, which still has
        // to be disconnected to free it.
        if (own)
            xcb_disconnect(own);
        return std::nullopt;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(own)).data;
    std::optional<xcb_timestamp_t> time;
    if (screen) {
        const xcb_window_t window = xcb_generate_id(own);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // The window is input-only and never mapped, so nothing appears on screen. Its event mask
        // is set at creation, so the property change that follows is already reported.
        xcb_create_window(own, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        // Appending zero bytes leaves the property's content alone but still makes the server send
        // a PropertyNotify carrying its time.
        xcb_change_property(own, XCB_PROP_MODE_APPEND, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(own);
        // The answer is one round trip away; a second is plenty.
        QElapsedTimer clock;
        clock.start();
        while (!time && clock.elapsed() < 1000 && !xcb_connection_has_error(own)) {
            xcb_generic_event_t* event = xcb_poll_for_event(own);
            if (!event) {
                // Sleeps only for what is left of the second, and at least 1 ms: at 1003 ms
                // elapsed the difference is -3, and a negative timeout would make poll wait
                // forever.
                pollfd wait{xcb_get_file_descriptor(own), POLLIN, 0};
                ::poll(&wait, 1, int(std::max<qint64>(1, 1000 - clock.elapsed())));
                continue;
            }
            // The top bit marks events sent by another client, so it is masked off before the type
            // is compared.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY)
                time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
            std::free(event);
        }
        xcb_destroy_window(own, window);
    }
    xcb_disconnect(own);
    return time;
}

void askWindowManager(QWidget* window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // Tested before winId() is used, because winId() would create a native window for a widget
    // that has none.
    if (!connection || !window->windowHandle())
        return;
    const std::optional<xcb_timestamp_t> now = serverTimeNow();
    if (!now)
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t active = atom(connection, "_NET_ACTIVE_WINDOW");
    if (!screen || active == XCB_ATOM_NONE)
        return;
    xcb_client_message_event_t message;
    // Zeroing clears the two data words left unset below, so no stack content goes out with the
    // event.
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = active;
    message.data.data32[0] = 1; // from an application
    message.data.data32[1] = *now;
    message.data.data32[2] = XCB_NONE;
    xcb_send_event(connection, 0, screen->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

} // namespace

void bringForward(QWidget* window)
{
    if (!window)
        return;
    // Restoring and showing come first: show() creates the native window, and askWindowManager
    // gives up without a window handle.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        askWindowManager(window);
}

} // namespace orlo::WindowActivation
