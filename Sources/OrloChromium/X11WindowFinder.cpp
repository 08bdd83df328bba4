#include "X11WindowFinder.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QHash>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>

namespace orlo::X11WindowFinder {

namespace {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t value = reply->atom;
    free(reply);
    return value;
}

std::optional<uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr);
    std::optional<uint32_t> value;
    if (reply && xcb_get_property_value_length(reply) >= 4)
        value = *static_cast<uint32_t*>(xcb_get_property_value(reply));
    free(reply);
    return value;
}

QString text(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr);
    QString value;
    if (reply)
        value = QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

QList<xcb_window_t> children(xcb_connection_t* c, xcb_window_t window)
{
    QList<xcb_window_t> list;
    xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
    if (!reply)
        return list;
    const xcb_window_t* items = xcb_query_tree_children(reply);
    for (int i = 0; i < xcb_query_tree_children_length(reply); ++i)
        list.append(items[i]);
    free(reply);
    return list;
}

struct Candidate {
    xcb_window_t window;
    QString title;
};

// Windows carrying the pid: children of the root and, under a window manager,
// the clients inside its frames.
QList<Candidate> candidates(qint64 pid, bool withTitles)
{
    QList<Candidate> found;
    xcb_connection_t* c = connection();
    if (!c)
        return found;
    const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
    const xcb_atom_t nameAtom = atom(c, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen)
        return found;
    const auto consider = [&](xcb_window_t window) {
        const std::optional<uint32_t> owner = cardinal(c, window, pidAtom);
        if (!owner || qint64(*owner) != pid)
            return false;
        found.append({window, withTitles ? text(c, window, nameAtom, utf8) : QString()});
        return true;
    };
    for (xcb_window_t top : children(c, screen->root)) {
        if (consider(top))
            continue;
        for (xcb_window_t inner : children(c, top))
            consider(inner);
    }
    return found;
}

class FocusGuard : public QAbstractNativeEventFilter {
public:
    QHash<uint32_t, std::function<uint32_t()>> owners;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_FOCUS_IN)
            return false;
        auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
        const auto owner = owners.constFind(focus->event);
        if (owner == owners.constEnd() || focus->mode != XCB_NOTIFY_MODE_NORMAL)
            return false;
        xcb_connection_t* c = connection();
        xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, focus->event), nullptr);
        const bool clicked = pointer && (pointer->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3));
        free(pointer);
        if (!clicked) {
            const uint32_t back = (*owner)();
            if (back)
                focus_(back);
        }
        return false;
    }

    static void focus_(uint32_t window)
    {
        xcb_connection_t* c = connection();
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
};

FocusGuard* focusGuard()
{
    static FocusGuard* guard = [] {
        auto* made = new FocusGuard;
        qGuiApp->installNativeEventFilter(made);
        return made;
    }();
    return guard;
}

} // namespace

void guardFocus(uint32_t embedded, std::function<uint32_t()> owner)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    focusGuard()->owners.insert(embedded, std::move(owner));
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(c, embedded, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
}

void unguardFocus(uint32_t embedded)
{
    if (connection())
        focusGuard()->owners.remove(embedded);
}

bool available()
{
    return connection() != nullptr;
}

std::optional<uint32_t> find(qint64 pid, const QString& titlePart, const QList<uint32_t>& skip)
{
    for (const Candidate& candidate : candidates(pid, !titlePart.isEmpty())) {
        if (skip.contains(candidate.window))
            continue;
        if (titlePart.isEmpty() || candidate.title.contains(titlePart))
            return candidate.window;
    }
    return std::nullopt;
}

void focus(uint32_t window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(c);
}

QList<uint32_t> windowsOf(qint64 pid)
{
    QList<uint32_t> list;
    for (const Candidate& candidate : candidates(pid, false))
        list.append(candidate.window);
    return list;
}

} // namespace orlo::X11WindowFinder
