// The module's C exports over the jars and their pages.

#include "OrloChromiumBridge.h"

#include "BridgeBrowser.h"
#include "ChromiumJar.h"
#include "SessionLane.h"
#include "X11WindowFinder.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <filesystem>
#include <map>
#include <memory>

using namespace orlo;

namespace {

// State shared by the exports below: orlo_cef_initialize fills it, and the creation exports read
// it. It owns the jars, so the pointer a caller gets as a request context is borrowed. No entry of
// the map is erased here, which keeps such a pointer good until exit.
struct Bridge {
    bool initialized = false;
    QString profileRoot;
    QString program;
    std::map<QString, std::unique_ptr<ChromiumJar>> jars;
    // Made on the first pinned page that comes without a jar. It stands outside the map, so
    // whatever walks over the jars has to handle it separately, as orlo_cef_flush_cookies does.
    std::unique_ptr<ChromiumJar> pinnedJar;

    // At exit the application's objects are gone already: the jars are left
    // as they are, and their processes end as their pipes close with ours.
    ~Bridge()
    {
        for (auto& [key, jar] : jars)
            (void)jar.release();
        (void)pinnedJar.release();
    }
};

// Built on the first call and destroyed with the process's statics, which is why ~Bridge runs so
// late.
Bridge& bridge()
{
    static Bridge instance;
    return instance;
}

// A handle is the BridgeBrowser pointer that create() returned as void*, so it must be cast back
// to exactly that type. The cast checks nothing; null stays null, and callers test for it.
BridgeBrowser* browserOf(void* handle)
{
    return static_cast<BridgeBrowser*>(handle);
}

// A path given by the caller is final: if it is not executable the result is empty and
// initialization fails, with no fallback. The installed programs are looked for only when the path
// is null or empty.
QString enginePath(const char* helperPath)
{
    if (helperPath && *helperPath)
        return QFileInfo(QString::fromUtf8(helperPath)).isExecutable() ? QString::fromUtf8(helperPath) : QString();
    // Debian's program itself: its launcher script adds nothing the bridge
    // needs and keeps the process id of windows apart from ours.
    const QString debian = QStringLiteral("/usr/lib/chromium/chromium");
    if (QFileInfo(debian).isExecutable())
        return debian;
    return QStandardPaths::findExecutable(QStringLiteral("chromium"));
}

// Common end of both creation exports. An ordinary page passes no pinned origin, a pinned one
// passes the origin of its address. A null jar, as left by a refused request context, gives a null
// handle.
void* create(void* parent, const char* url, void* ctx, orlo_cef_state_fn onState, ChromiumJar* jar,
             std::optional<QString> pinnedOrigin)
{
    if (!bridge().initialized || !jar)
        return nullptr;
    return new BridgeBrowser(jar, static_cast<QWidget*>(parent), QString::fromUtf8(url ? url : ""), ctx, onState,
                             std::move(pinnedOrigin));
}

} // namespace

extern "C" {

// Once this has succeeded, later calls return true without looking at their arguments. A failed
// call leaves `initialized` false, so it can be tried again.
bool orlo_cef_initialize(const char* profileRoot, const char* helperPath)
{
    try {
        Bridge& b = bridge();
        if (b.initialized)
            return true;
        // Pages are windows of their own embedded into the application's: that
        // takes X11 (XWayland included), not native Wayland.
        if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb") || !X11WindowFinder::available())
            return false;
        if (QThread::currentThread() != qGuiApp->thread() || !profileRoot)
            return false;
        const QString program = enginePath(helperPath);
        if (program.isEmpty())
            return false;
        b.program = program;
        std::error_code error;
        const std::filesystem::path root = std::filesystem::canonical(std::filesystem::path(profileRoot), error);
        // canonical() fails for a folder that does not exist. Initialization still succeeds then,
        // but with an empty root no request context is given out, and creating a page without a
        // jar returns null.
        b.profileRoot = error ? QString() : QString::fromStdString(root.string());
        b.initialized = true;
        return true;
    } catch (...) {
        // Exceptions must not cross into a C caller, so they become the export's failure value.
        return false;
    }
}

// Gives the jar of a folder directly under the profile root, making it on first use. With the root
// /p, "/p/Default" is accepted, while "/p/a/b" is refused because its parent is /p/a.
void* orlo_cef_request_context(const char* jarPath)
{
    try {
        Bridge& b = bridge();
        if (!b.initialized || !jarPath || !*jarPath || b.profileRoot.isEmpty())
            return nullptr;
        std::error_code error;
        // The folder need not exist yet. Links and ".." are resolved before the parent is
        // compared, so a link leading out of the root is refused and two spellings of one folder
        // share one key.
        const std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::path(jarPath), error);
        // A relative path whose first part does not exist stays relative, hence the second test.
        if (error || !path.has_root_directory())
            return nullptr;
        if (QString::fromStdString(path.parent_path().string()) != b.profileRoot)
            return nullptr;
        const QString key = QString::fromStdString(path.string());
        auto found = b.jars.find(key);
        if (found == b.jars.end())
            found = b.jars.emplace(key, std::make_unique<ChromiumJar>(key, b.program)).first;
        return found->second.get();
    } catch (...) {
        return nullptr;
    }
}

// Returns how many of the closing jars still run at the deadline: 0 when all have gone, -1 when
// the bridge is not initialized or something threw. `startedOut` receives how many were asked to
// close.
int orlo_cef_flush_cookies(int timeoutMs, int* startedOut)
{
    try {
        if (startedOut)
            *startedOut = 0;
        Bridge& b = bridge();
        if (!b.initialized)
            return -1;
        // Chromium writes its cookies when it closes: each running jar is
        // closed, and the event loop runs while they go.
        QList<QPointer<ChromiumJar>> closing;
        for (auto& [key, jar] : b.jars) {
            if (jar->requestClose())
                closing.append(jar.get());
        }
        if (b.pinnedJar && b.pinnedJar->requestClose())
            closing.append(b.pinnedJar.get());
        if (startedOut)
            *startedOut = int(closing.size());
        const auto pending = [&closing] {
            int count = 0;
            // Events run while waiting, so a jar may be destroyed meanwhile; its QPointer is then
            // null and it counts as gone.
            for (const QPointer<ChromiumJar>& jar : closing)
                count += jar && jar->isRunning() ? 1 : 0;
            return count;
        };
        // QDeadlineTimer takes -1 as "never", so negative times are raised to 0, which returns the
        // count without waiting.
        const QDeadlineTimer deadline(qMax(0, timeoutMs));
        while (pending() > 0 && !deadline.hasExpired()) {
            QEventLoop loop;
            // Other handlers of the application run inside this call, so callers must expect
            // re-entry.
            loop.processEvents(QEventLoop::AllEvents, 5);
            // processEvents returns at once when nothing is pending; the pause keeps the loop from
            // spinning.
            QThread::msleep(1);
        }
        return pending();
    } catch (...) {
        return -1;
    }
}

void* orlo_cef_create(void* parent, const char* url, void* ctx, orlo_cef_state_fn onState, void* requestContext)
{
    try {
        auto* jar = static_cast<ChromiumJar*>(requestContext);
        if (!jar) {
            // Without a jar, the profile's default one.
            Bridge& b = bridge();
            if (b.profileRoot.isEmpty())
                return nullptr;
            // Going through the export gives the same jar a caller gets by naming that folder, so
            // one profile folder does not end up with two jars.
            jar = static_cast<ChromiumJar*>(orlo_cef_request_context(QString(b.profileRoot + QStringLiteral("/Default")).toUtf8().constData()));
        }
        return create(parent, url, ctx, onState, jar, std::nullopt);
    } catch (...) {
        return nullptr;
    }
}

void* orlo_cef_create_pinned(void* parent, const char* url, void* ctx, orlo_cef_state_fn onState, void* requestContext)
{
    try {
        Bridge& b = bridge();
        if (!b.initialized || !url)
            return nullptr;
        // Checked before a jar is chosen, so an address without an origin does not leave a pinned
        // jar behind.
        const QString origin = BridgeBrowser::origin(QString::fromUtf8(url));
        if (origin.isEmpty())
            return nullptr;
        // The page runs in a context of its own kept in memory, inside the
        // given jar's process (or one kept for pinned pages): it sees none of
        // the jar's cookies.
        auto* jar = static_cast<ChromiumJar*>(requestContext);
        if (!jar) {
            if (b.profileRoot.isEmpty())
                return nullptr;
            if (!b.pinnedJar)
                b.pinnedJar = std::make_unique<ChromiumJar>(b.profileRoot + QStringLiteral("/pinned"), b.program);
            jar = b.pinnedJar.get();
        }
        return create(parent, url, ctx, onState, jar, origin);
    } catch (...) {
        return nullptr;
    }
}

void orlo_cef_resize(void* handle)
{
    if (BridgeBrowser* browser = browserOf(handle))
        browser->resize();
}

void orlo_cef_set_navigation_filter(void* handle, void* ctx, orlo_cef_navigation_filter_fn filter)
{
    if (BridgeBrowser* browser = browserOf(handle))
        browser->setNavigationFilter(ctx, filter);
}

void orlo_cef_set_close_handler(void* handle, void* ctx, orlo_cef_close_fn onClose)
{
    if (BridgeBrowser* browser = browserOf(handle))
        browser->setCloseHandler(ctx, onClose);
}

void orlo_cef_set_closed_handler(void* handle, void* ctx, orlo_cef_closed_fn onClosed)
{
    if (BridgeBrowser* browser = browserOf(handle))
        browser->setClosedHandler(ctx, onClosed);
}

void orlo_cef_set_failure_handler(void* handle, void* ctx, orlo_cef_failure_fn onFailure)
{
    if (BridgeBrowser* browser = browserOf(handle))
        browser->setFailureHandler(ctx, onFailure);
}

void orlo_cef_set_popup_handler(void* handle, void* ctx, orlo_cef_popup_fn onPopup, orlo_cef_popup_ready_fn onReady)
{
    if (BridgeBrowser* browser = browserOf(handle))
        browser->setPopupHandler(ctx, onPopup, onReady);
}

void* orlo_cef_devtools_observe(void* handle, void* ctx, orlo_cef_devtools_message_fn onMessage)
{
    try {
        BridgeBrowser* browser = browserOf(handle);
        return browser ? browser->observe(ctx, onMessage) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

// Ends a registration from either orlo_cef_devtools_observe or orlo_cef_devtools_open_session and
// frees it; the pointer must not be used afterwards. The order matters: the lane is closed first,
// since it delivers on another thread, then the page forgets the observer, then it is deleted.
void orlo_cef_devtools_unobserve(void* registration)
{
    auto* observer = static_cast<BridgeBrowser::Observer*>(registration);
    if (!observer)
        return;
    // Nothing reaches the caller after this, from any thread.
    if (observer->lane)
        observer->lane->close();
    // Null once the page's BridgeClientSessions is destroyed, which clears it in the observers it
    // still lists. Just the lane and the memory are left to end then.
    if (observer->browser)
        observer->browser->unobserve(observer);
    delete observer;
}

bool orlo_cef_devtools_send(void* handle, const void* message, size_t length)
{
    try {
        BridgeBrowser* browser = browserOf(handle);
        if (!browser || !message)
            return false;
        return browser->send(QByteArray(static_cast<const char*>(message), qsizetype(length)));
    } catch (...) {
        return false;
    }
}

// The session is returned before chromium has attached it. Messages sent until then wait in the
// observer and go out in order once it is attached.
void* orlo_cef_devtools_open_session(void* handle, void* ctx, orlo_cef_devtools_message_fn onMessage)
{
    try {
        BridgeBrowser* browser = browserOf(handle);
        return browser ? browser->openSession(ctx, onMessage) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

bool orlo_cef_devtools_session_send(void* session, const void* message, size_t length)
{
    try {
        auto* observer = static_cast<BridgeBrowser::Observer*>(session);
        if (!observer || !observer->browser || !message)
            return false;
        // The bytes are copied because a message may wait for the attachment long after the
        // caller's buffer is gone.
        return observer->browser->sendOn(observer, QByteArray(static_cast<const char*>(message), qsizetype(length)));
    } catch (...) {
        return false;
    }
}

// May be called from any thread, so it leaves the observer's `browser` alone and goes straight to
// the lane. False means nothing was sent, and the message can go through
// orlo_cef_devtools_session_send on the main thread.
bool orlo_cef_devtools_session_send_direct(void* session, const void* message, size_t length)
{
    try {
        if (!message)
            return false;
        // fromRawData wraps the caller's buffer without copying it, so the bytes must stay
        // unchanged and valid during the call.
        return BridgeClientSessions::sendDirect(static_cast<BridgeClientSessions::Observer*>(session),
                                                QByteArray::fromRawData(static_cast<const char*>(message), qsizetype(length)));
    } catch (...) {
        return false;
    }
}

void orlo_cef_load(void* handle, const char* url)
{
    if (BridgeBrowser* browser = browserOf(handle))
        browser->load(QString::fromUtf8(url ? url : ""));
}

void orlo_cef_go_back(void* handle)
{
    if (BridgeBrowser* browser = browserOf(handle))
        browser->goBack();
}

void orlo_cef_go_forward(void* handle)
{
    if (BridgeBrowser* browser = browserOf(handle))
        browser->goForward();
}

void orlo_cef_reload(void* handle)
{
    if (BridgeBrowser* browser = browserOf(handle))
        browser->reload();
}

void orlo_cef_set_zoom(void* handle, double factor)
{
    if (BridgeBrowser* browser = browserOf(handle))
        browser->setZoom(factor);
}

void orlo_cef_close(void* handle)
{
    if (BridgeBrowser* browser = browserOf(handle))
        browser->close();
}

void orlo_cef_reserve_keys(const unsigned* keycodes, const unsigned* modifiers, size_t count)
{
    QList<std::pair<uint32_t, uint32_t>> chords;
    // Pairs the arrays by index: keycodes {24, 25} with modifiers {4, 0} give (24, 4) and (25, 0).
    // If either array is null the list stays empty, and reserveKeys is still called with it.
    for (size_t i = 0; keycodes && modifiers && i < count; ++i)
        chords.append({keycodes[i], modifiers[i]});
    X11WindowFinder::reserveKeys(chords);
}

} // extern "C"
