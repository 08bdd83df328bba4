/*
 * Asks an X11 compositor to blur regions behind translucent windows, through a property on each
 * window. A process-wide registry keeps every owner's area per window; each change rebuilds the
 * union of those areas and publishes it, so owners don't overwrite one another. On platforms other
 * than X11 there is no connection, and both the query and the publishing do nothing.
 */
#include "Orlo/UI/Chrome/CompositorBlur.h"

#include <QGuiApplication>
#include <QHash>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orlo::CompositorBlur {

namespace {

constexpr char blurAtomName[] = "_KDE_NET_WM_BLUR_BEHIND_REGION";

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name, bool onlyIfExists)
{
    // Waits for the server's answer. With onlyIfExists, a name nobody has interned comes back as
    // XCB_ATOM_NONE, which callers read as not supported. The reply belongs to the caller and is
    // freed here.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, onlyIfExists, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return result;
}

// The compositor lists the blur region among the properties it supports.
bool announced(xcb_connection_t* c)
{
    const xcb_atom_t supported = atom(c, "_NET_SUPPORTED", true);
    const xcb_atom_t blur = atom(c, blurAtomName, true);
    if (supported == XCB_ATOM_NONE || blur == XCB_ATOM_NONE)
        return false;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, screen->root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr);
    bool found = false;
    if (reply) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        // The value length is in bytes, so 40 bytes are 10 atoms.
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        found = std::find(atoms, atoms + count, blur) != atoms + count;
    }
    free(reply);
    return found;
}

// The areas each owner asked for, per window.
using WindowAreas = QHash<const QObject*, QRegion>;

QHash<QWidget*, WindowAreas>& registry()
{
    static QHash<QWidget*, WindowAreas> windows;
    return windows;
}

void publish(QWidget* window, const QRegion& region)
{
    xcb_connection_t* c = connection();
    // A window without a native handle has nothing to carry the property. Its areas stay in the
    // registry and go out with the next setArea call made once the handle exists.
    if (!c || !window->windowHandle())
        return;
    const xcb_window_t id = xcb_window_t(window->windowHandle()->winId());
    const xcb_atom_t blur = atom(c, blurAtomName, false);
    if (region.isEmpty()) {
        xcb_delete_property(c, id, blur);
    } else {
        const qreal ratio = window->devicePixelRatioF();
        QList<uint32_t> values;
        for (const QRect& rect : region) {
            // Each rectangle becomes four numbers in device pixels: at a ratio of 1.5, one at (10,
            // 20) sized 100 by 40 is sent as 15, 30, 150, 60.
            values << uint32_t(qRound(rect.x() * ratio)) << uint32_t(qRound(rect.y() * ratio))
                   << uint32_t(qRound(rect.width() * ratio)) << uint32_t(qRound(rect.height() * ratio));
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, blur, XCB_ATOM_CARDINAL, 32, uint32_t(values.size()),
                            values.constData());
    }
    xcb_flush(c);
}

} // namespace

bool available(QWidget* window)
{
    if (!window || !window->testAttribute(Qt::WA_TranslucentBackground))
        return false;
    xcb_connection_t* c = connection();
    return c && announced(c);
}

void setArea(QWidget* window, const QObject* owner, const QRegion& area)
{
    if (!window)
        return;
    QHash<QWidget*, WindowAreas>& windows = registry();
    // Creates an empty entry for a new window; the end of the function drops it again if no area
    // is left.
    WindowAreas& areas = windows[window];
    if (area.isEmpty())
        areas.remove(owner);
    else
        areas.insert(owner, area);
    QRegion united;
    for (const QRegion& one : std::as_const(areas))
        united += one;
    publish(window, united);
    if (areas.isEmpty())
        windows.remove(window);
}

} // namespace orlo::CompositorBlur
