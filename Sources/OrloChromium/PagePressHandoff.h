#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <cstdint>
#include <functional>
#include <thread>

typedef struct xcb_connection_t xcb_connection_t;

namespace orlo {

// Presses on embedded pages, taken on a display connection and a thread of
// their own. A press is held by a passive grab on the page's window until it
// is handled; handled on the application's thread, a press made while that
// thread was busy (laying out a window, a repaint in software) waited there,
// and the keys typed right after the click went to the application, which
// still had the keyboard. Here the keyboard goes into the page with the
// press whatever the application's thread is doing, and the press then
// reaches chromium.
class PagePressHandoff {
public:
    // Told on the application's thread after a press on `page`.
    using Pressed = std::function<void(uint32_t page)>;

    // None when the display cannot be reached a second time.
    static PagePressHandoff* make(Pressed pressed);

    // Holds the presses of the mouse's three buttons on `page`.
    void watch(uint32_t page);
    void forget(uint32_t page);
    // Whether `page` was pressed on within the last `milliseconds`.
    bool pressedWithin(uint32_t page, qint64 milliseconds) const;
    // Whether the keyboard went into `page` with a press, and has not been
    // asked of since: its focus then is the click's, however late the
    // application's thread comes to it.
    bool takeHandedFocus(uint32_t page);
    // Earlier presses no longer stand for a page's focus.
    void clearPresses();

private:
    PagePressHandoff(xcb_connection_t* connection, Pressed pressed);
    void run();

    xcb_connection_t* m_connection;
    Pressed m_pressed;
    mutable QMutex m_mutex;
    QHash<uint32_t, QElapsedTimer> m_pressedAt;
    QSet<uint32_t> m_handed;
    std::thread m_thread;
};

} // namespace orlo
