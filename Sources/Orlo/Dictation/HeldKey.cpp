/*
 * Fetches the X server's current key map and reads the one bit that belongs to the released key.
 */
#include "Orlo/Dictation/HeldKey.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace orlo::HeldKey {

std::optional<bool> isDown(const QKeyEvent& release)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    // On X11 a key event's native scan code is the server's key code.
    const quint32 keycode = release.nativeScanCode();
    // The key map has one bit for each code from 0 to 255, so a larger code would index past its
    // 32 bytes.
    if (!connection || keycode == 0 || keycode > 255)
        return std::nullopt;
    const std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr), &std::free);
    if (!keymap)
        return std::nullopt;
    // Key code 38, for example, is bit 6 of byte 4.
    return ((keymap->keys[keycode / 8] >> (keycode % 8)) & 1) != 0;
}

} // namespace orlo::HeldKey
