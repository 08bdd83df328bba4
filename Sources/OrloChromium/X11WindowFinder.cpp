#include "X11WindowFinder.h"

#include "PagePressHandoff.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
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
QList<Candidate> candidates(qint64 pid, bool withTitles, bool topLevelOnly = false)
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
        if (consider(top) || topLevelOnly)
            continue;
        for (xcb_window_t inner : children(c, top))
            consider(inner);
    }
    return found;
}

// The keyboard of an application window that hosts pages. X sends a key
// to the window under the pointer when that window lies inside the focused
// one, so with the focus on the application's top-level window, keys typed
// with the pointer over an embedded page would go to chromium. The focus is
// kept instead on a 1x1 input-only child of the top-level (a focus proxy)
// that no page lies inside; its key and focus events reach Qt as the
// top-level's own. A chromium window that takes the focus on its own (as it
// shows and loads) gives it back at once and Qt never hears of it; one
// clicked into, or given the keyboard by the application, keeps it until
// the user clicks the application again.
//
// While a page has the keyboard, the application's chords still reach the
// application: each is grabbed on the page's window (a passive key grab, with
// and without Caps Lock and Num Lock), so the X server sends it to us instead
// of chromium, and it reaches Qt as a key of the top-level window, where the
// view hosting the page holds Qt's focus. Afterwards the page keeps the
// keyboard only when its view still has the focus and nothing covers it (a
// zoom, a step back); a chord that moved the focus or laid an overlay over
// the page (find, the sky view, a sheet) leaves the keyboard with the
// application.
class FocusGuard : public QObject, public QAbstractNativeEventFilter {
public:
    struct Page {
        QPointer<QWidget> host;
        uint32_t owner() const { return host ? uint32_t(host->window()->winId()) : 0; }
    };
    // Embedded window -> the view hosting it.
    QHash<uint32_t, Page> pages;
    // Pages the application gave the keyboard to, until their focus arrives.
    QSet<uint32_t> handing;
    // Presses on pages, each of which gives its page the keyboard (a quick
    // click is over before its page's focus arrives); none without a second
    // connection to the display.
    PagePressHandoff* presses = nullptr;
    // How long after a press on a page the page's own taking of the focus
    // counts as the click's: chromium takes it once it has handled the press,
    // which on a loaded machine has taken more than half a second.
    static constexpr qint64 kClickTakesFocusWithin = 3000;
    QList<std::pair<uint32_t, uint32_t>> reserved;
    QHash<uint32_t, uint32_t> proxyOf;
    QHash<uint32_t, uint32_t> topLevelOf;
    // Pages whose windows are on their way, with the process that makes them.
    QHash<const void*, std::function<qint64()>> awaited;

    uint32_t proxyFor(uint32_t topLevel)
    {
        xcb_connection_t* c = connection();
        if (!c || !topLevel)
            return 0;
        if (const auto known = proxyOf.constFind(topLevel); known != proxyOf.constEnd())
            return *known;
        const uint32_t proxy = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE;
        xcb_create_window(c, 0, proxy, topLevel, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, &mask);
        xcb_map_window(c, proxy);
        proxyOf.insert(topLevel, proxy);
        topLevelOf.insert(proxy, topLevel);
        return proxy;
    }

    void focusApplication(uint32_t topLevel)
    {
        if (const uint32_t proxy = proxyFor(topLevel))
            setFocus(proxy);
    }

    void grabReserved(uint32_t window)
    {
        xcb_connection_t* c = connection();
        // Caps Lock and Num Lock (Mod2) held or not.
        const uint32_t lock = XCB_MOD_MASK_LOCK, numLock = XCB_MOD_MASK_2;
        for (const auto& [keycode, modifiers] : std::as_const(reserved)) {
            for (const uint32_t locks : {0u, lock, numLock, lock | numLock})
                xcb_grab_key(c, 0, window, uint16_t(modifiers | locks), xcb_keycode_t(keycode), XCB_GRAB_MODE_ASYNC,
                             XCB_GRAB_MODE_ASYNC);
        }
    }

    // A chord of the application, pressed while the page had the keyboard,
    // has been handled.
    void afterChord(uint32_t embedded)
    {
        const auto page = pages.constFind(embedded);
        if (page == pages.constEnd() || !page->host)
            return;
        // Given to another window meanwhile. (With the focus on the root
        // window, as a closed dialog leaves it on a bare X server, keys go
        // to the page under the pointer.)
        const uint32_t focused = inputFocus();
        xcb_connection_t* c = connection();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (focused != embedded && focused != XCB_INPUT_FOCUS_POINTER_ROOT && focused != XCB_NONE
            && (!screen || focused != screen->root))
            return;
        QWidget* host = page->host;
        QWidget* window = host->window();
        const QWidget* focus = window->focusWidget();
        const QWidget* top = window->childAt(host->mapTo(window, host->rect().center()));
        const bool pageFocused = focus && (focus == host || host->isAncestorOf(focus));
        const bool uncovered = host->isVisible() && top && (top == host || host->isAncestorOf(top));
        if (!pageFocused || !uncovered)
            focusApplication(page->owner());
    }

    // Whether a window is one of the application's top-level windows.
    static bool isOwnTopLevel(uint32_t window)
    {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        return std::any_of(windows.cbegin(), windows.cend(), [window](const QWindow* own) {
            return own->handle() && uint32_t(own->winId()) == window;
        });
    }

    // The keyboard has left an application window (`topLevel`, or its
    // proxy). A page's window shows first as a window of its own, where
    // chromium gives it the keyboard before the application has found and
    // taken it: the keyboard comes back at once, so keys the user goes on
    // typing reach the application and not the page still coming.
    void keyboardLeft(uint32_t topLevel)
    {
        if (awaited.isEmpty())
            return;
        const uint32_t focused = inputFocus();
        if (focused == XCB_NONE || focused == XCB_INPUT_FOCUS_POINTER_ROOT || pages.contains(focused)
            || topLevelOf.contains(focused) || isOwnTopLevel(focused))
            return;
        xcb_connection_t* c = connection();
        static const xcb_atom_t pidAtom = atom(c, "_NET_WM_PID");
        const std::optional<uint32_t> pid = cardinal(c, focused, pidAtom);
        if (!pid)
            return;
        for (const std::function<qint64()>& process : std::as_const(awaited)) {
            if (process && process() == qint64(*pid)) {
                focusApplication(topLevel);
                return;
            }
        }
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        switch (event->response_type & ~0x80) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
            if (const auto topLevel = topLevelOf.constFind(key->event); topLevel != topLevelOf.constEnd()) {
                key->event = *topLevel;
                key->child = XCB_NONE;
            } else if (const auto page = pages.constFind(key->event); page != pages.constEnd()) {
                // A grabbed chord: the application's, as if typed in its window.
                const uint32_t embedded = key->event;
                key->event = page->owner();
                key->child = XCB_NONE;
                if ((event->response_type & ~0x80) == XCB_KEY_PRESS)
                    QTimer::singleShot(50, this, [this, embedded] { afterChord(embedded); });
            }
            return false;
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            auto* focus = reinterpret_cast<xcb_focus_in_event_t*>(event);
            const bool in = (event->response_type & ~0x80) == XCB_FOCUS_IN;
            if (const auto topLevel = topLevelOf.constFind(focus->event); topLevel != topLevelOf.constEnd()) {
                if (!in && focus->mode == XCB_NOTIFY_MODE_NORMAL)
                    keyboardLeft(*topLevel);
                focus->event = *topLevel;
                return false;
            }
            if (!in && focus->mode == XCB_NOTIFY_MODE_NORMAL && focus->detail == XCB_NOTIFY_DETAIL_NONLINEAR
                && isOwnTopLevel(focus->event)) {
                keyboardLeft(focus->event);
                return false;
            }
            if (in && proxyOf.contains(focus->event)) {
                // The top-level itself took the focus (the window manager,
                // an activation, a click back from a page): on to its proxy.
                if (focus->detail == XCB_NOTIFY_DETAIL_ANCESTOR || focus->detail == XCB_NOTIFY_DETAIL_INFERIOR
                    || focus->detail == XCB_NOTIFY_DETAIL_NONLINEAR)
                    focusApplication(focus->event);
                return false;
            }
            const auto page = pages.constFind(focus->event);
            if (!in || page == pages.constEnd() || focus->mode != XCB_NOTIFY_MODE_NORMAL)
                return false;
            if (handing.remove(focus->event))
                return false;
            // Given with a press, however late this thread comes to it, or
            // taken by chromium for a click.
            if ((presses && presses->takeHandedFocus(focus->event)) || clickedOn(focus->event)) {
                followIntoPage(focus->event);
                return false;
            }
            focusApplication(page->owner());
            // Qt would take it for the user's move into the page and drop
            // the focus of the application's field.
            return true;
        }
        default:
            return false;
        }
    }

    // A click into the application while a page has the keyboard gives it
    // back to the application (a window manager does so too, no bare X
    // server does).
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonPress || pages.isEmpty())
            return false;
        auto* window = qobject_cast<QWindow*>(watched);
        if (!window)
            return false;
        while (window->parent())
            window = window->parent();
        const auto proxy = proxyOf.constFind(uint32_t(window->winId()));
        if (proxy == proxyOf.constEnd())
            return false;
        xcb_connection_t* c = connection();
        xcb_get_input_focus_reply_t* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const bool elsewhere = focus && focus->focus != *proxy;
        free(focus);
        if (elsewhere)
            setFocus(*proxy);
        // A press on a page before this one no longer stands for the page's
        // focus, should it come late.
        if (presses)
            presses->clearPresses();
        return false;
    }

    static uint32_t inputFocus()
    {
        xcb_connection_t* c = connection();
        xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const uint32_t window = reply ? reply->focus : XCB_NONE;
        free(reply);
        return window;
    }

    // Whether a button is down on `page`, or was pressed there a moment ago.
    bool clickedOn(uint32_t page) const
    {
        xcb_connection_t* c = connection();
        xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, page), nullptr);
        const bool down = pointer && (pointer->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3));
        free(pointer);
        return down || (presses && presses->pressedWithin(page, kClickTakesFocusWithin));
    }

    // Qt's focus follows the user into a page: its view.
    void followIntoPage(uint32_t embedded) const
    {
        const auto page = pages.constFind(embedded);
        if (page != pages.constEnd() && page->host)
            page->host->setFocus(Qt::MouseFocusReason);
    }

    static void setFocus(uint32_t window)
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
        made->presses = PagePressHandoff::make([made](uint32_t pressed) { made->followIntoPage(pressed); });
        qGuiApp->installNativeEventFilter(made);
        qGuiApp->installEventFilter(made);
        return made;
    }();
    return guard;
}

} // namespace

void guardFocus(uint32_t embedded, QWidget* host)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    FocusGuard* guard = focusGuard();
    guard->pages.insert(embedded, {host});
    const uint32_t mask = XCB_EVENT_MASK_FOCUS_CHANGE;
    xcb_change_window_attributes(c, embedded, XCB_CW_EVENT_MASK, &mask);
    guard->grabReserved(embedded);
    xcb_flush(c);
    if (guard->presses)
        guard->presses->watch(embedded);
}

void awaitWindow(const void* page, std::function<qint64()> pid)
{
    if (connection())
        focusGuard()->awaited.insert(page, std::move(pid));
}

void stopAwaiting(const void* page)
{
    if (connection())
        focusGuard()->awaited.remove(page);
}

void unguardFocus(uint32_t embedded)
{
    if (!connection())
        return;
    focusGuard()->pages.remove(embedded);
    focusGuard()->handing.remove(embedded);
    if (focusGuard()->presses)
        focusGuard()->presses->forget(embedded);
}

void focusPage(uint32_t embedded)
{
    if (!connection() || !focusGuard()->pages.contains(embedded) || FocusGuard::inputFocus() == embedded)
        return;
    focusGuard()->handing.insert(embedded);
    FocusGuard::setFocus(embedded);
}

void reserveKeys(const QList<std::pair<uint32_t, uint32_t>>& chords)
{
    xcb_connection_t* c = connection();
    if (!c)
        return;
    FocusGuard* guard = focusGuard();
    if (guard->reserved == chords)
        return;
    guard->reserved = chords;
    for (auto page = guard->pages.cbegin(); page != guard->pages.cend(); ++page) {
        xcb_ungrab_key(c, XCB_GRAB_ANY, page.key(), XCB_MOD_MASK_ANY);
        guard->grabReserved(page.key());
    }
    xcb_flush(c);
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

std::optional<uint32_t> findShown(qint64 pid, const QString& notInTitle, const QList<uint32_t>& skip)
{
    xcb_connection_t* c = connection();
    if (!c)
        return std::nullopt;
    // Only top-level windows: those under another are embedded already.
    for (const Candidate& candidate : candidates(pid, true, true)) {
        if (skip.contains(candidate.window) || candidate.title.contains(notInTitle))
            continue;
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, candidate.window), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (shown)
            return candidate.window;
    }
    return std::nullopt;
}

void focus(uint32_t topLevel)
{
    if (connection() && topLevel)
        focusGuard()->focusApplication(topLevel);
}

QList<uint32_t> windowsOf(qint64 pid)
{
    QList<uint32_t> list;
    for (const Candidate& candidate : candidates(pid, false))
        list.append(candidate.window);
    return list;
}

std::optional<QRect> placeOnScreen(uint32_t window)
{
    xcb_connection_t* c = connection();
    if (!c || !window)
        return std::nullopt;
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry)
        return std::nullopt;
    xcb_translate_coordinates_reply_t* origin =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, geometry->root, 0, 0), nullptr);
    std::optional<QRect> place;
    if (origin)
        place = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    free(origin);
    free(geometry);
    return place;
}

void coverBriefly(uint32_t embedded, int milliseconds)
{
    xcb_connection_t* c = connection();
    if (!c || !embedded)
        return;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, embedded), nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, embedded), nullptr);
    const xcb_window_t parent = tree ? tree->parent : XCB_NONE;
    if (parent != XCB_NONE && geometry && geometry->width > 0 && geometry->height > 0) {
        const xcb_window_t cover = xcb_generate_id(c);
        // No background: the server paints nothing, what the page showed stays.
        const uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, parent, geometry->x, geometry->y, geometry->width, geometry->height, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
        const uint32_t above[] = {embedded, XCB_STACK_MODE_ABOVE};
        xcb_configure_window(c, cover, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, above);
        xcb_map_window(c, cover);
        xcb_flush(c);
        QTimer::singleShot(milliseconds, qGuiApp, [cover] {
            if (xcb_connection_t* now = connection()) {
                xcb_destroy_window(now, cover);
                xcb_flush(now);
            }
        });
    }
    free(tree);
    free(geometry);
}

} // namespace orlo::X11WindowFinder
