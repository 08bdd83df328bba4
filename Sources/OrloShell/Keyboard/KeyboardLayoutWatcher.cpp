#include "OrloShell/Keyboard/KeyboardLayoutWatcher.h"

#include "OrloShell/Keyboard/XkbKeyboardLayoutSource.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>
// The XKB protocol header names a member "explicit".
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>

namespace orlo {

namespace {

// A layout switch sends a burst of events; the layout is read once it ends.
constexpr int settleMilliseconds = 40;

} // namespace

KeyboardLayoutWatcher::KeyboardLayoutWatcher(std::shared_ptr<const KeyboardLayoutSource> initial,
                                             std::function<std::shared_ptr<const KeyboardLayoutSource>()> read,
                                             QObject* parent)
    : QObject(parent), m_read(std::move(read)), m_current(std::move(initial))
{
    if (!m_read)
        m_read = [] { return std::shared_ptr<const KeyboardLayoutSource>(XkbKeyboardLayoutSource::current()); };
    if (!m_current)
        m_current = m_read();
    m_settle.setSingleShot(true);
    m_settle.setInterval(settleMilliseconds);
    connect(&m_settle, &QTimer::timeout, this, &KeyboardLayoutWatcher::reread);

    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    uint8_t eventBase = 0;
    // Qt has set the extension up and asked for its events; this only learns
    // where its events are numbered.
    if (!xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase, nullptr))
        return;
    m_eventBase = eventBase;
    QCoreApplication::instance()->installNativeEventFilter(this);
}

KeyboardLayoutWatcher::~KeyboardLayoutWatcher()
{
    if (m_eventBase >= 0 && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool KeyboardLayoutWatcher::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != m_eventBase)
        return false;
    // The XKB event's own type is its second byte.
    switch (event->pad0) {
    case XCB_XKB_NEW_KEYBOARD_NOTIFY:
    case XCB_XKB_MAP_NOTIFY:
        m_settle.start();
        break;
    case XCB_XKB_STATE_NOTIFY:
        // Modifier presses come this way too: only a change of group counts.
        if (reinterpret_cast<const xcb_xkb_state_notify_event_t*>(event)->changed & XCB_XKB_STATE_PART_GROUP_STATE)
            m_settle.start();
        break;
    default:
        break;
    }
    return false;
}

void KeyboardLayoutWatcher::reread()
{
    m_current = m_read();
    emit layoutChanged(m_current);
}

} // namespace orlo
