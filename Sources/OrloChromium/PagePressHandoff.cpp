#include "PagePressHandoff.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>

#include <xcb/xcb.h>

#include <cstdlib>

namespace orlo {

PagePressHandoff* PagePressHandoff::make(Pressed pressed)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    return new PagePressHandoff(connection, std::move(pressed));
}

PagePressHandoff::PagePressHandoff(xcb_connection_t* connection, Pressed pressed)
    : m_connection(connection)
    , m_pressed(std::move(pressed))
    , m_thread([this] { run(); })
{
    // It lasts as long as the application's display does, as the guard that
    // made it does: the thread ends with the process.
    m_thread.detach();
}

void PagePressHandoff::watch(uint32_t page)
{
    // Presses come here first (the pointer held until they are let on), so
    // that a click is known whenever the page's focus arrives. The wheel's
    // buttons (4 to 7) pass unheld.
    for (const uint8_t button : {XCB_BUTTON_INDEX_1, XCB_BUTTON_INDEX_2, XCB_BUTTON_INDEX_3})
        xcb_grab_button(m_connection, 0, page, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_SYNC, XCB_GRAB_MODE_ASYNC,
                        XCB_NONE, XCB_NONE, button, XCB_MOD_MASK_ANY);
    xcb_flush(m_connection);
}

void PagePressHandoff::forget(uint32_t page)
{
    // The window may be gone already; the error that answers is dropped.
    xcb_ungrab_button(m_connection, XCB_BUTTON_INDEX_ANY, page, XCB_MOD_MASK_ANY);
    xcb_flush(m_connection);
    QMutexLocker lock(&m_mutex);
    m_pressedAt.remove(page);
    m_handed.remove(page);
}

bool PagePressHandoff::pressedWithin(uint32_t page, qint64 milliseconds) const
{
    QMutexLocker lock(&m_mutex);
    const auto press = m_pressedAt.constFind(page);
    return press != m_pressedAt.constEnd() && press->elapsed() < milliseconds;
}

bool PagePressHandoff::takeHandedFocus(uint32_t page)
{
    QMutexLocker lock(&m_mutex);
    return m_handed.remove(page);
}

void PagePressHandoff::clearPresses()
{
    QMutexLocker lock(&m_mutex);
    m_pressedAt.clear();
    m_handed.clear();
}

void PagePressHandoff::run()
{
    xcb_connection_t* c = m_connection;
    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        if ((event->response_type & ~0x80) == XCB_BUTTON_PRESS) {
            // Reported on the window grabbed: the page.
            const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
            const uint32_t page = press->event;
            {
                QMutexLocker lock(&m_mutex);
                m_pressedAt[page].start();
            }
            // The press goes on to chromium as if never held, and the
            // keyboard into the page with it, not once chromium has handled
            // it and takes it itself.
            xcb_allow_events(c, XCB_ALLOW_REPLAY_POINTER, press->time);
            xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
            const bool elsewhere = !focus || focus->focus != page;
            free(focus);
            if (elsewhere) {
                {
                    QMutexLocker lock(&m_mutex);
                    m_handed.insert(page);
                }
                xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, page, XCB_CURRENT_TIME);
            }
            xcb_flush(c);
            if (QCoreApplication* application = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    application, [pressed = m_pressed, page] { pressed(page); }, Qt::QueuedConnection);
        }
        free(event);
    }
}

} // namespace orlo
