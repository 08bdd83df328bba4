/* The C interface of the engine bridge module (libOrloChromium.so).
 *
 * The application never links the module: it loads it with QLibrary and looks
 * each export up by name, so this header only gives the names and types.
 * Every export and every callback runs on the application's main thread; no
 * exception crosses the interface, and failures are NULL, false, -1 or no
 * effect. A NULL handle, or one whose page does not exist yet, is accepted
 * everywhere and does nothing.
 *
 * Opaque values: a browser handle is made by orlo_cef_create,
 * orlo_cef_create_pinned or by the bridge for a popup, and freed by the bridge
 * right after that browser's closed callback returns. A request context is
 * the bridge's, for the life of the process. A DevTools registration is the
 * caller's until orlo_cef_devtools_unobserve. A parent "view" is a QWidget*
 * the application owns; the bridge fills it with the page's window. Strings
 * handed to callbacks are valid only during the call. */
#pragma once

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*orlo_cef_state_fn)(void* ctx, const char* url, const char* title, bool canGoBack, bool canGoForward,
                                  bool isLoading);
typedef bool (*orlo_cef_navigation_filter_fn)(void* ctx, const char* url);
typedef void (*orlo_cef_close_fn)(void* ctx, const char* openerURL, const char* currentURL);
typedef void (*orlo_cef_closed_fn)(void* ctx);
/* Answers the QWidget* to host the popup in (NULL declines); may write the
 * popup's own context into *popupCtx. */
typedef void* (*orlo_cef_popup_fn)(void* ctx, const char* targetURL, void** popupCtx);
typedef void (*orlo_cef_popup_ready_fn)(void* popupCtx, void* popupHandle);
typedef void (*orlo_cef_devtools_message_fn)(void* ctx, const char* message, size_t length);
/* Why a page shows nothing of its own: its main-frame load failed (text is
 * the engine's error name, e.g. "net::ERR_CONNECTION_REFUSED"), nothing came
 * for the load time-out while its document was incomplete (the load is
 * stopped), its process ended again before the reload that followed the
 * last end had finished (the bridge reloads a page once, and no more), or
 * its jar cannot be opened. url is the address concerned, possibly empty.
 * A load that a navigation asked for since (orlo_cef_load, _reload, _go_back,
 * _go_forward) replaced is not told of, even when the engine tells of its
 * failure only after that request. */
#define ORLO_CEF_FAILURE_LOAD 1
#define ORLO_CEF_FAILURE_TIMEOUT 2
#define ORLO_CEF_FAILURE_CRASH 3
/* The jar's folder is held by a chromium of another computer (its
 * SingletonLock names another host): no engine is started on it. Loading or
 * reloading the page tries again. */
#define ORLO_CEF_FAILURE_STORAGE 4
/* The failure told last is over: the page's main frame loaded a document of
 * its own, whole, since (the engine reloads its error page by itself, and
 * the server answered at last). url is the page's address; text is empty. */
#define ORLO_CEF_FAILURE_CLEARED 0
typedef void (*orlo_cef_failure_fn)(void* ctx, int kind, const char* url, const char* text);

#if defined(ORLO_CHROMIUM_BUILDING)
#define ORLO_CEF_EXPORT __attribute__((visibility("default")))
#else
#define ORLO_CEF_EXPORT
#endif

/* Starts the engine once: profileRoot holds one cookie-jar folder per
 * identity; helperPath names the engine program (NULL or empty: Debian's
 * chromium). False on native Wayland or when the engine cannot be found. */
ORLO_CEF_EXPORT bool orlo_cef_initialize(const char* profileRoot, const char* helperPath);
/* The one request context of a jar folder directly inside the profile root. */
ORLO_CEF_EXPORT void* orlo_cef_request_context(const char* jarPath);
/* Writes every jar to disk and ends its engine process, waiting up to
 * timeoutMs with the event loop running; answers the jars still unconfirmed,
 * -1 before start-up. */
ORLO_CEF_EXPORT int orlo_cef_flush_cookies(int timeoutMs, int* startedOut);
ORLO_CEF_EXPORT void* orlo_cef_create(void* parent, const char* url, void* ctx, orlo_cef_state_fn onState,
                                      void* requestContext);
/* A browser confined to the origin of url, in an in-memory context of its own. */
ORLO_CEF_EXPORT void* orlo_cef_create_pinned(void* parent, const char* url, void* ctx, orlo_cef_state_fn onState,
                                             void* requestContext);
ORLO_CEF_EXPORT void orlo_cef_resize(void* handle);
ORLO_CEF_EXPORT void orlo_cef_set_navigation_filter(void* handle, void* ctx, orlo_cef_navigation_filter_fn filter);
ORLO_CEF_EXPORT void orlo_cef_set_close_handler(void* handle, void* ctx, orlo_cef_close_fn onClose);
ORLO_CEF_EXPORT void orlo_cef_set_closed_handler(void* handle, void* ctx, orlo_cef_closed_fn onClosed);
ORLO_CEF_EXPORT void orlo_cef_set_failure_handler(void* handle, void* ctx, orlo_cef_failure_fn onFailure);
ORLO_CEF_EXPORT void orlo_cef_set_popup_handler(void* handle, void* ctx, orlo_cef_popup_fn onPopup,
                                                orlo_cef_popup_ready_fn onReady);
ORLO_CEF_EXPORT void* orlo_cef_devtools_observe(void* handle, void* ctx, orlo_cef_devtools_message_fn onMessage);
ORLO_CEF_EXPORT void orlo_cef_devtools_unobserve(void* registration);
ORLO_CEF_EXPORT bool orlo_cef_devtools_send(void* handle, const void* message, size_t length);
/* A DevTools session of the caller's own on the page, with the page's
 * messages as orlo_cef_devtools_send has them, but only its own session's
 * (and those of sessions attached under it) reach onMessage. What is set on
 * it (scripts for new documents, request interception, overrides) ends when
 * it is closed with orlo_cef_devtools_unobserve. NULL when the page cannot be
 * driven yet. onMessage is called on the main thread or on the engine pipe's
 * own thread, one call at a time per thread; none is under way or comes
 * once orlo_cef_devtools_unobserve has returned. */
ORLO_CEF_EXPORT void* orlo_cef_devtools_open_session(void* handle, void* ctx, orlo_cef_devtools_message_fn onMessage);
ORLO_CEF_EXPORT bool orlo_cef_devtools_session_send(void* session, const void* message, size_t length);
/* orlo_cef_devtools_session_send from any thread, for a message on the
 * attached session that the bridge does not answer itself: true when it went
 * to the engine; false, and nothing sent, when it must be sent with
 * orlo_cef_devtools_session_send on the main thread instead. */
ORLO_CEF_EXPORT bool orlo_cef_devtools_session_send_direct(void* session, const void* message, size_t length);
ORLO_CEF_EXPORT void orlo_cef_load(void* handle, const char* url);
ORLO_CEF_EXPORT void orlo_cef_go_back(void* handle);
ORLO_CEF_EXPORT void orlo_cef_go_forward(void* handle);
ORLO_CEF_EXPORT void orlo_cef_reload(void* handle);
ORLO_CEF_EXPORT void orlo_cef_set_zoom(void* handle, double factor);
ORLO_CEF_EXPORT void orlo_cef_close(void* handle);
/* The application's own chords, count pairs of an X key code and the core
 * modifier mask held with it (Shift 1, Control 4, Alt 8, Super 64): while a
 * page has the keyboard, each goes to the application's window and never to
 * the page. Replaces the chords given before; given again when the keyboard
 * layout changes. */
ORLO_CEF_EXPORT void orlo_cef_reserve_keys(const unsigned* keycodes, const unsigned* modifiers, size_t count);
/* A page's window sits above everything the application draws in its own
 * window. While the top-level window of a page's parent view has this dynamic
 * property true (an overlay of the application covers it), its pages are out
 * of sight; they show again when it turns false. */
#define ORLO_CEF_COVERED_PROPERTY "orloPagesCovered"

#ifdef __cplusplus
}
#endif
