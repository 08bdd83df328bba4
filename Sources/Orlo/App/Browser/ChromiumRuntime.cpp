/*
 * Loads the browser engine from a shared library at run time and gives each attached
 * NavigatorController a page of its own. A Session ties together the controller, its host widget,
 * the engine's handle and the DevTools replies still awaited; the controller's commands are
 * lambdas over that session. The engine calls back into static functions with the Session as
 * context, and these pass state, failures and answers on to the controller, the emulation and the
 * page's followers. Library functions are looked up by name, and nearly every use tests for a
 * missing one. ensureInitialized has to succeed before a page can be made.
 */
#include "Orlo/App/Browser/ChromiumRuntime.h"

#include "Orlo/App/Browser/ChromiumPageEmulation.h"
#include "Orlo/App/Browser/ChromiumSession.h"

#include "OrloCore/Browser/WebDataStoreID.h"
#include "OrloShell/Browser/NavigatorController.h"

#include <QCoreApplication>
#include "OrloCore/Browser/CDPTargetRouter.h"
#include "OrloCore/Browser/CredentialFreeScope.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <vector>

namespace orlo {

namespace {

Q_LOGGING_CATEGORY(engineLog, "com.tovin.orlo.browser")

} // namespace

// The context of a pinned page's navigation filter.
struct PanelPinFilter {
    PanelPin pin;
};

// Nothing is loaded here; the first attach does that. An empty modulePath means that the library
// is looked for relative to the application's own folder.
ChromiumRuntime::ChromiumRuntime(QString supportDirectory, QString modulePath, QObject* parent)
    : QObject(parent)
    , m_supportDirectory(std::move(supportDirectory))
    , m_modulePath(std::move(modulePath))
{
}

// The emulation's send, ask and takeIds, as well as stateCallback, test runtime for null before
// they reach back into this object.
ChromiumRuntime::~ChromiumRuntime()
{
    // Pages still open hold sessions as their context: they stay allocated
    // for as long as the engine may call back, which is the rest of the run.
    for (Session* session : std::as_const(m_sessions))
        session->runtime = nullptr;
    for (Session* session : std::as_const(m_developerToolsSessions))
        session->runtime = nullptr;
    for (Session* session : std::as_const(m_popupSessions))
        session->runtime = nullptr;
}

// The folder has to come out the same for an id each time: attach opens the jar by it, and
// removeJar finds by it what to delete.
QString ChromiumRuntime::jarFolder(const QString& identityId) const
{
    // Each identity's own folder, by the same stable id its system web view
    // data has: ids that differ only in characters a folder name cannot hold
    // stay apart.
    return profileRoot() + QStringLiteral("/identity-") + WebDataStoreID::derive(identityId).toString(QUuid::WithoutBraces);
}

bool ChromiumRuntime::ensureInitialized()
{
    if (m_attempted)
        return m_usable;
    // Set before anything can fail, so a failure holds for the rest of the run and later calls
    // return false without trying again.
    m_attempted = true;
    QStringList candidates;
    if (!m_modulePath.isEmpty()) {
        candidates << m_modulePath;
    } else {
        const QString dir = QCoreApplication::applicationDirPath();
        candidates << dir + QStringLiteral("/libOrloChromium.so") << dir + QStringLiteral("/../lib/orlo/libOrloChromium.so");
    }
    // The first candidate that loads wins. One that exists but does not load is passed over for
    // the next.
    for (const QString& candidate : std::as_const(candidates)) {
        if (!QFileInfo::exists(candidate))
            continue;
        m_library.setFileName(candidate);
        if (m_library.load())
            break;
    }
    if (!m_library.isLoaded())
        return false;
    const auto initialize = resolveExport<decltype(&orlo_cef_initialize)>(m_library, "orlo_cef_initialize");
    if (!initialize)
        return false;
    // An older layout's folder goes; the profile is the user's alone.
    const QString older = m_supportDirectory + QStringLiteral("/Chromium");
    // A folder that cannot be removed keeps the engine from starting at all, and m_attempted keeps
    // later calls from trying again.
    if (QFileInfo(older).isDir() && !QDir(older).removeRecursively()) {
        qCCritical(engineLog, "Browser storage migration failed: could not remove the older folder");
        return false;
    }
    // The permissions are narrowed before initialize is handed the folder, so the engine starts
    // with it already closed to other users.
    if (!QDir().mkpath(profileRoot())
        || !QFile::setPermissions(profileRoot(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        qCCritical(engineLog, "Browser storage migration failed: could not make the profile folder");
        return false;
    }
    m_usable = initialize(profileRoot().toUtf8().constData(), nullptr);
    // Chords that came in before the engine was usable were only stored by reserveKeys; they are
    // handed over now.
    if (m_usable)
        reserveKeys(m_reservedKeys);
    return m_usable;
}

// The chords are stored whether or not the engine runs, so the call may come at any time. The
// library takes them as two parallel arrays: entry i of keycodes and entry i of modifiers make one
// chord.
void ChromiumRuntime::reserveKeys(const QList<XKeyGrab>& chords)
{
    // When ensureInitialized calls, chords is m_reservedKeys itself. The assignment then changes
    // nothing, but clearing the member first would empty the list being read.
    m_reservedKeys = chords;
    const auto reserve = m_usable ? resolveExport<decltype(&orlo_cef_reserve_keys)>(m_library, "orlo_cef_reserve_keys") : nullptr;
    if (!reserve)
        return;
    std::vector<unsigned> keycodes;
    std::vector<unsigned> modifiers;
    for (const XKeyGrab& chord : chords) {
        keycodes.push_back(chord.keycode);
        modifiers.push_back(chord.modifiers);
    }
    reserve(keycodes.data(), modifiers.data(), keycodes.size());
}

void ChromiumRuntime::attach(NavigatorController* controller)
{
    // ensureInitialized stands last in the test, so the library is loaded only once there is a
    // controller that needs a page. A controller that already has a session or another browser
    // view is left alone.
    if (!controller || m_sessions.contains(controller) || controller->alternateBrowserView() || !ensureInitialized())
        return;
    const auto requestContext = resolveExport<decltype(&orlo_cef_request_context)>(m_library, "orlo_cef_request_context");
    if (!requestContext)
        return;
    void* jar = requestContext(jarFolder(controller->identityId()).toUtf8().constData());
    if (!jar)
        return;
    // These fields are filled before createBrowser runs, because it reads host, jar, initialURL
    // and the controller's pin, and installHandlers reads opensPopupWindows.
    auto* session = new Session;
    session->runtime = this;
    session->controller = controller;
    session->identityId = controller->identityId();
    session->jar = jar;
    session->initialURL = controller->url();
    session->opensPopupWindows = true;
    auto* host = new ChromiumHostView;
    // The host stays a plain widget: a native one makes every widget above it
    // native too, and once a view drawn with OpenGL (a web view) joins the
    // window, Qt composes the window with OpenGL and draws those native
    // widgets black. The page's window sits in the top-level window all the same.
    session->host = host;
    // Neither the map nor the controller knows of the session yet, so a failed create frees it and
    // the host here, and a later attach can try again.
    if (!createBrowser(session)) {
        delete host;
        delete session;
        return;
    }
    m_sessions.insert(controller, session);

    NavigatorEngineCommands commands;
    QLibrary* library = &m_library;
    // Turns a library function into a command for this session. The handle is read when the
    // command runs and not when it is made, so a browser created again for the panel is reached
    // too; with no handle or no such function the command does nothing.
    const auto onHandle = [session](auto function) {
        return [session, function](auto&&... arguments) {
            if (session->handle && function)
                function(session->handle, arguments...);
        };
    };
    const auto load = resolveExport<decltype(&orlo_cef_load)>(*library, "orlo_cef_load");
    commands.load = [session, load](const QUrl& address) {
        if (session->handle && load)
            load(session->handle, address.toString(QUrl::FullyEncoded).toUtf8().constData());
    };
    commands.goBack = onHandle(resolveExport<decltype(&orlo_cef_go_back)>(*library, "orlo_cef_go_back"));
    commands.goForward = onHandle(resolveExport<decltype(&orlo_cef_go_forward)>(*library, "orlo_cef_go_forward"));
    commands.reload = onHandle(resolveExport<decltype(&orlo_cef_reload)>(*library, "orlo_cef_reload"));
    const auto zoom = resolveExport<decltype(&orlo_cef_set_zoom)>(*library, "orlo_cef_set_zoom");
    ChromiumPageEmulation::Page page;
    // sendDevTools answers false for a null handle. The emulation then counts itself as
    // undelivered and sends everything again at the next state report.
    page.send = [session](const QByteArray& message) {
        return session->runtime && session->runtime->sendDevTools(session->handle, message);
    };
    // The answer is turned back into bytes because the emulation's reply takes a QByteArray, while
    // sendOwnMessage hands out a parsed object.
    page.ask = [session](qint64 id, const QByteArray& message, std::function<void(const QByteArray&)> reply) {
        return session->runtime
            && session->runtime->sendOwnMessage(session, id, message, [reply = std::move(reply)](const QJsonObject& answer) {
                   reply(QJsonDocument(answer).toJson(QJsonDocument::Compact));
               });
    };
    page.zoom = [session, zoom](double factor) {
        if (session->handle && zoom)
            zoom(session->handle, factor);
    };
    page.takeIds = [session](int count) {
        if (!session->runtime)
            return qint64(0);
        // Reserves a run of ids: with the counter at n, a count of 3 gives the caller n, n+1 and
        // n+2 and leaves the counter at n+3. sendOwn draws from the same counter, so two awaited
        // replies of a session do not share an id.
        const qint64 first = session->runtime->m_nextOwnId;
        session->runtime->m_nextOwnId += count;
        return first;
    };
    page.tinted = [session](const NavigatorPageTint& tint) {
        if (session->controller)
            session->controller->setPageTint(tint);
    };
    // The emulation is made only after createBrowser, so stateCallback tests for it before passing
    // a report on.
    session->emulation = std::make_unique<ChromiumPageEmulation>(std::move(page));
    commands.setZoom = [session](double factor) { session->emulation->setZoom(factor); };
    commands.setDeviceEmulation = [session](const std::optional<NavigatorDeviceEmulation>& emulation) {
        session->emulation->setEmulation(emulation);
    };
    commands.showDevTools = [this, session] { openDeveloperTools(session); };
    // The text becomes a JavaScript string literal by way of a one-element JSON array: a"b is
    // written as ["a\"b"], and dropping the first and last characters leaves "a\"b", quoted and
    // escaped. Pasted in raw, a quote in the text would end the literal early. The search ignores
    // letter case and wraps around at the end of the page.
    commands.find = [this, session](const QString& text, bool backward, std::function<void(bool)> done) {
        // The page's own search: it selects the match and scrolls to it.
        const QString expression = QStringLiteral("window.find(%1, false, %2, true)")
                                       .arg(QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1),
                                            backward ? QStringLiteral("true") : QStringLiteral("false"));
        sendOwn(session, QStringLiteral("Runtime.evaluate"), {{QStringLiteral("expression"), expression}, {QStringLiteral("returnByValue"), true}},
                [done](const QJsonObject& reply) {
                    // The outer result is the protocol's envelope, the inner one the evaluated
                    // value's description. A missing key reads as an empty object and ends as
                    // false, so a message that could not be sent reports "not found" through done.
                    done(reply.value(QStringLiteral("result")).toObject().value(QStringLiteral("result")).toObject().value(QStringLiteral("value")).toBool());
                });
    };
    controller->installAlternateBrowser(host, std::move(commands));
    // The application's copy chord copies the page's selection, as it does a
    // terminal's; the page sees no key of it.
    host->onCopy = [this, session] {
        // userGesture makes the evaluation count as a user's action, which a page's copy command
        // needs. The reply does nothing but must be callable, as sendOwnMessage calls it without a
        // test when sending fails.
        sendOwn(session, QStringLiteral("Runtime.evaluate"),
                {{QStringLiteral("expression"), QStringLiteral("document.execCommand('copy')")}, {QStringLiteral("userGesture"), true}},
                [](const QJsonObject&) {});
    };

    // A closed panel's page stops with it.
    const auto close = resolveExport<decltype(&orlo_cef_close)>(m_library, "orlo_cef_close");
    const auto unobserve = resolveExport<decltype(&orlo_cef_devtools_unobserve)>(m_library, "orlo_cef_devtools_unobserve");
    // The controller is already being destroyed here, so its pointer serves only as the key to
    // remove.
    connect(controller, &QObject::destroyed, this, [this, controller, session, close, unobserve] {
        m_sessions.remove(controller);
        // Set before close is called, so the flag already holds if the engine calls back from
        // within it.
        session->closingOnRequest = true;
        hideDeveloperTools(session);
        if (session->registration && unobserve)
            unobserve(session->registration);
        session->registration = nullptr;
        // Replies still awaited are dropped without being called. The session itself is not
        // deleted, because the engine has it as the context of its callbacks.
        session->replies.clear();
        if (session->handle && close)
            close(session->handle);
    });
}

bool ChromiumRuntime::createBrowser(Session* session)
{
    // Both ways of creating a page have to be there, even though one call uses only one of them.
    // On success session->handle is set and the handlers are installed on it; without an initial
    // address the page starts at about:blank.
    const auto create = resolveExport<decltype(&orlo_cef_create)>(m_library, "orlo_cef_create");
    const auto createPinned = resolveExport<decltype(&orlo_cef_create_pinned)>(m_library, "orlo_cef_create_pinned");
    if (!create || !createPinned || !session->host || !session->jar)
        return false;
    const QString url = session->initialURL ? session->initialURL->toString(QUrl::FullyEncoded) : QStringLiteral("about:blank");
    // A pinned panel gets a page confined to its origin that sees none of
    // the identity's cookies.
    const bool pinned = session->controller && session->controller->pin;
    session->handle = (pinned ? createPinned : create)(session->host, url.toUtf8().constData(), session, &stateCallback, session->jar);
    if (!session->handle)
        return false;
    installHandlers(session);
    const auto resize = resolveExport<decltype(&orlo_cef_resize)>(m_library, "orlo_cef_resize");
    // The handle is read at each layout, so a resize reaches the browser the session has at that
    // time.
    session->host->onLayout = [session, resize] {
        if (session->handle && resize)
            resize(session->handle);
    };
    return true;
}

// Handlers belong to one browser handle, not to the session, so they have to be installed again
// for every new browser. Each is optional: where the library lacks the function, that handler is
// skipped and the others still go in.
void ChromiumRuntime::installHandlers(Session* session)
{
    if (const auto onClose = resolveExport<decltype(&orlo_cef_set_close_handler)>(m_library, "orlo_cef_set_close_handler"))
        onClose(session->handle, session, &closeCallback);
    if (const auto onClosed = resolveExport<decltype(&orlo_cef_set_closed_handler)>(m_library, "orlo_cef_set_closed_handler"))
        onClosed(session->handle, session, &closedCallback);
    // A browser made again for a pinned panel keeps its filter.
    if (session->controller && session->controller->pinFilter)
        if (const auto filter = resolveExport<decltype(&orlo_cef_set_navigation_filter)>(m_library, "orlo_cef_set_navigation_filter"))
            filter(session->handle, session->controller->pinFilter.get(), &pinFilterCallback);
    // Failures are reported to the controller alone, so a session without one does not ask for
    // them.
    if (session->controller)
        if (const auto onFailure = resolveExport<decltype(&orlo_cef_set_failure_handler)>(m_library, "orlo_cef_set_failure_handler"))
            onFailure(session->handle, session, &failureCallback);
    if (session->opensPopupWindows)
        if (const auto onPopup = resolveExport<decltype(&orlo_cef_set_popup_handler)>(m_library, "orlo_cef_set_popup_handler"))
            onPopup(session->handle, session, &popupCallback, &popupReadyCallback);
}

// Null for a controller that was never attached as well as for a page with no browser at present.
// The handle changes when the browser is made again; whoever keeps one should learn of that
// through followPage.
void* ChromiumRuntime::browserHandle(NavigatorController* controller) const
{
    const Session* session = m_sessions.value(controller);
    return session ? session->handle : nullptr;
}

void ChromiumRuntime::flushCookiesBeforeExit()
{
    if (!m_usable)
        return;
    const auto flush = resolveExport<decltype(&orlo_cef_flush_cookies)>(m_library, "orlo_cef_flush_cookies");
    if (!flush)
        return;
    // The pages end with their processes; none is made again.
    for (Session* session : std::as_const(m_sessions))
        session->closingOnRequest = true;
    for (Session* session : std::as_const(m_developerToolsSessions))
        session->closingOnRequest = true;
    for (Session* session : std::as_const(m_popupSessions))
        session->discarded = true;
    // flush returns how many jars are still unconfirmed and writes how many it began with into
    // started: 1 and 3 are logged as "1 of 3 jars unconfirmed".
    int started = 0;
    const int pending = flush(1500, &started);
    if (pending > 0)
        qCWarning(engineLog, "Cookie flush timed out: %d of %d jars unconfirmed", pending, started);
    else
        qCInfo(engineLog, "Cookie flush finished: %d jars", started);
}

// Builds a DevTools message under a fresh id. The result of sendOwnMessage can be ignored here,
// because a failure also reaches the caller as a reply with an empty object.
void ChromiumRuntime::sendOwn(Session* session, const QString& method, const QJsonObject& params,
                              std::function<void(const QJsonObject& reply)> reply)
{
    const qint64 id = m_nextOwnId++;
    const QByteArray message = QJsonDocument(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("method"), method},
                                                         {QStringLiteral("params"), params}})
                                   .toJson(QJsonDocument::Compact);
    sendOwnMessage(session, id, message, std::move(reply));
}

// Sends a message and keeps its reply until messageCallback sees the answer; id must be the one
// written in the message. If it cannot be sent, reply is called at once with an empty object,
// before this returns false, so callers must be ready for it to run inside the call. The page is
// first observed when the first message needs it, and later messages share that registration.
bool ChromiumRuntime::sendOwnMessage(Session* session, qint64 id, const QByteArray& message,
                                     std::function<void(const QJsonObject& reply)> reply)
{
    const auto send = resolveExport<decltype(&orlo_cef_devtools_send)>(m_library, "orlo_cef_devtools_send");
    const auto observe = resolveExport<decltype(&orlo_cef_devtools_observe)>(m_library, "orlo_cef_devtools_observe");
    if (!session->handle || !send || !observe) {
        reply({});
        return false;
    }
    if (session->registration && session->registrationHandle != session->handle) {
        // A new browser of the panel (after a self-close) is observed anew.
        if (const auto unobserve = resolveExport<decltype(&orlo_cef_devtools_unobserve)>(m_library, "orlo_cef_devtools_unobserve"))
            unobserve(session->registration);
        session->registration = nullptr;
    }
    if (!session->registration) {
        session->registration = observe(session->handle, session, &messageCallback);
        // Remembered to notice, at the next message, that the session has moved to another browser
        // and the registration belongs to the old one.
        session->registrationHandle = session->handle;
    }
    if (!session->registration) {
        reply({});
        return false;
    }
    // Stored before sending, so that an answer arriving before send returns finds its entry.
    session->replies.insert(id, std::move(reply));
    if (send(session->handle, message.constData(), size_t(message.size())))
        return true;
    // Taking the entry out as it is called means that a late answer with this id finds nothing to
    // run.
    session->replies.take(id)({});
    return false;
}

// Registers moved to be told when the page with this handle gets a new browser. The result is the
// number to give to unfollowPage, or 0 when no controller's page has the handle. Pages of popups
// and developer tools are not searched.
int ChromiumRuntime::followPage(void* handle, std::function<void(void* handle)> moved)
{
    for (Session* session : std::as_const(m_sessions)) {
        if (handle && session->handle == handle) {
            // The follower is tied to the session and not to the handle, so it keeps following
            // after the handle has changed.
            const int follower = m_nextPageFollower++;
            m_pageFollowers.insert(follower, PageFollower{session, std::move(moved)});
            return follower;
        }
    }
    return 0;
}

void ChromiumRuntime::unfollowPage(int follower)
{
    m_pageFollowers.remove(follower);
}

void ChromiumRuntime::pageMoved(Session* session, void* handle)
{
    // The callbacks are copied out first, since one of them may call followPage or unfollowPage
    // and change the map while it is being walked. A follower removed by an earlier callback of
    // the same round is therefore still told.
    QList<std::function<void(void*)>> told;
    for (const PageFollower& follower : std::as_const(m_pageFollowers))
        if (follower.session == session)
            told.append(follower.moved);
    for (const auto& moved : std::as_const(told))
        moved(handle);
}

// This and the next calls hand a caller's own context and callback straight to the library, apart
// from the replies kept in a Session. A null or false result stands for a missing handle and a
// missing library function alike.
void* ChromiumRuntime::observeDevTools(void* handle, void* ctx, orlo_cef_devtools_message_fn onMessage)
{
    const auto observe = resolveExport<decltype(&orlo_cef_devtools_observe)>(m_library, "orlo_cef_devtools_observe");
    return handle && observe ? observe(handle, ctx, onMessage) : nullptr;
}

void ChromiumRuntime::unobserveDevTools(void* registration)
{
    if (const auto unobserve = resolveExport<decltype(&orlo_cef_devtools_unobserve)>(m_library, "orlo_cef_devtools_unobserve"))
        unobserve(registration);
}

bool ChromiumRuntime::sendDevTools(void* handle, const QByteArray& message)
{
    const auto send = resolveExport<decltype(&orlo_cef_devtools_send)>(m_library, "orlo_cef_devtools_send");
    return handle && send && send(handle, message.constData(), size_t(message.size()));
}

void* ChromiumRuntime::openDevToolsSession(void* handle, void* ctx, orlo_cef_devtools_message_fn onMessage)
{
    const auto open = resolveExport<decltype(&orlo_cef_devtools_open_session)>(m_library, "orlo_cef_devtools_open_session");
    return handle && open ? open(handle, ctx, onMessage) : nullptr;
}

// session is what openDevToolsSession returned, not a Session of this class.
bool ChromiumRuntime::sendOnDevToolsSession(void* session, const QByteArray& message)
{
    const auto send = resolveExport<decltype(&orlo_cef_devtools_session_send)>(m_library, "orlo_cef_devtools_session_send");
    return session && send && send(session, message.constData(), size_t(message.size()));
}

// Hands out the library's bare function, so a caller can send without going through this object.
// It is null when the library lacks it and has to be tested before use.
ChromiumRuntime::DirectSend ChromiumRuntime::directSender()
{
    return resolveExport<DirectSend>(m_library, "orlo_cef_devtools_session_send_direct");
}

// Setting the device it already has is not idle: setEmulation delivers whenever a device is given,
// so all its messages go out again. A page without an emulated device is left untouched.
void ChromiumRuntime::reassertEmulation(void* handle)
{
    for (Session* session : std::as_const(m_sessions))
        if (handle && session->handle == handle && session->emulation && session->emulation->emulation())
            session->emulation->setEmulation(session->emulation->emulation());
}

// Receives all DevTools traffic of an observed page, events included, and gives up early while no
// reply is awaited.
void ChromiumRuntime::messageCallback(void* ctx, const char* bytes, size_t length)
{
    auto* session = static_cast<Session*>(ctx);
    if (!session || !bytes || session->replies.isEmpty())
        return;
    const QByteArray message(bytes, qsizetype(length));
    // Replies only, to the runtime's own ids; every other message is a
    // channel's business.
    if (!message.startsWith("{\"id\":1"))
        return;
    // The prefix test above spares parsing most traffic, but it is only a text match: it lets
    // through ids such as 1, 12 and 1000, and ids drawn from m_nextOwnId must begin with the digit
    // 1 to get here. The lookup decides; an unknown id yields an empty function. take removes the
    // entry, so a reply runs once at most.
    const QJsonObject object = QJsonDocument::fromJson(message).object();
    const auto reply = session->replies.take(object.value(QStringLiteral("id")).toInteger());
    if (reply)
        reply(object);
}

bool ChromiumRuntime::pinFilterCallback(void* ctx, const char* url)
{
    // What cannot be judged is answered with false: a missing context or address here, and below
    // an address that strict parsing rejects.
    if (!ctx || !url)
        return false;
    const QUrl address(QString::fromUtf8(url), QUrl::StrictMode);
    return address.isValid() && CredentialFreeScope::isCredentialFree(address);
}

void ChromiumRuntime::applyPin(NavigatorController* controller, const std::optional<PanelPin>& pin)
{
    void* handle = browserHandle(controller);
    if (!controller || !handle)
        return;
    const auto install = resolveExport<decltype(&orlo_cef_set_navigation_filter)>(m_library, "orlo_cef_set_navigation_filter");
    if (!pin) {
        if (install)
            install(handle, nullptr, nullptr);
        // The engine has let go of its pointer by now, so the struct behind it can be released.
        controller->pinFilter.reset();
        return;
    }
    // The new filter is in place before the old one is let go.
    auto filter = std::make_shared<PanelPinFilter>(PanelPinFilter{*pin});
    if (install)
        install(handle, filter.get(), &pinFilterCallback);
    // The engine was given a bare pointer, so this shared pointer is what keeps the filter alive
    // while it is installed. installHandlers takes it from here for a browser made again.
    controller->pinFilter = filter;
}

// Closes the identity's pages, then checks every 50 ms until its folder can be deleted and stays
// deleted. done is called from the timer, not from within this call, and tells whether the folder
// was gone at the end.
void ChromiumRuntime::removeJar(const QString& identityId, std::function<void(bool removed)> done)
{
    const auto close = resolveExport<decltype(&orlo_cef_close)>(m_library, "orlo_cef_close");
    for (Session* session : std::as_const(m_sessions)) {
        if (session->identityId == identityId && session->handle && close) {
            session->closingOnRequest = true;
            close(session->handle);
        }
    }
    const QString folder = jarFolder(identityId);
    // The process goes with its last page and takes its lock with it; the
    // folder goes after (given up after ten seconds).
    auto* wait = new QTimer(this);
    auto started = std::make_shared<QElapsedTimer>();
    auto goneSince = std::make_shared<QElapsedTimer>();
    started->start();
    wait->setInterval(50);
    connect(wait, &QTimer::timeout, this, [wait, started, goneSince, folder, done] {
        const bool timedOut = started->elapsed() >= 10000;
        // Chromium's lock is a symbolic link whose target is no real file. exists() follows links
        // and would report it as absent, so the link itself is asked for.
        if (QFileInfo(folder + QStringLiteral("/SingletonLock")).isSymLink() && !timedOut)
            return;
        // The engine's processes may still write as they end, and make the
        // folder again after it was removed: it is removed until it has stayed
        // gone for a second.
        if (QFileInfo::exists(folder)) {
            // A folder that came back restarts the count: gone at 200 ms and back at 600 ms, it is
            // removed again in that same check, and done(true) follows at about 1600 ms.
            goneSince->invalidate();
            if (!QDir(folder).removeRecursively() && !timedOut)
                return;
        }
        const bool removed = !QFileInfo::exists(folder);
        if (removed && !goneSince->isValid())
            goneSince->start();
        // The removed test comes first because goneSince runs only while the folder is gone. After
        // the time limit neither condition holds things up, and done reports whatever is true at
        // that moment.
        if (!timedOut && (!removed || goneSince->elapsed() < 1000))
            return;
        wait->deleteLater();
        if (!removed)
            qCWarning(engineLog, "Removing a cookie jar failed: %s", qPrintable(folder));
        done(removed);
    });
    wait->start();
}

namespace {

// What the engine's error names mean to the user, worded as the system web
// view's are; the engine's own name for any other.
QString describeEngineError(const QString& name)
{
    if (name == u"net::ERR_CONNECTION_REFUSED" || name == u"net::ERR_ADDRESS_UNREACHABLE")
        return QStringLiteral("Could not connect to the server.");
    if (name == u"net::ERR_NAME_NOT_RESOLVED" || name == u"net::ERR_NAME_RESOLUTION_FAILED")
        return QStringLiteral("A server with the specified hostname could not be found.");
    if (name == u"net::ERR_INTERNET_DISCONNECTED")
        return QStringLiteral("The Internet connection appears to be offline.");
    if (name == u"net::ERR_TIMED_OUT" || name == u"net::ERR_CONNECTION_TIMED_OUT")
        return QStringLiteral("The request timed out.");
    if (name == u"net::ERR_CONNECTION_RESET" || name == u"net::ERR_CONNECTION_CLOSED" || name == u"net::ERR_EMPTY_RESPONSE")
        return QStringLiteral("The network connection was lost.");
    // The prefix covers the whole family of certificate errors, such as
    // net::ERR_CERT_DATE_INVALID, under one wording.
    if (name.startsWith(u"net::ERR_CERT_") || name == u"net::ERR_SSL_PROTOCOL_ERROR")
        return QStringLiteral("The certificate for this server is invalid.");
    if (name == u"net::ERR_BLOCKED_BY_CLIENT")
        return QStringLiteral("This panel does not go to this address.");
    return name.isEmpty() ? QStringLiteral("The page could not be loaded.") : name;
}

} // namespace

// Translates the engine's failure kinds into calls on the controller. text is used only for a
// failed load, and a kind not listed here is ignored.
void ChromiumRuntime::failureCallback(void* ctx, int kind, const char* url, const char* text)
{
    auto* session = static_cast<Session*>(ctx);
    if (!session || !session->controller)
        return;
    const QString address = QString::fromUtf8(url ? url : "");
    const QUrl parsed(address, QUrl::StrictMode);
    // An empty or unparsable address becomes no address, so the controller is not handed an
    // invalid QUrl.
    const std::optional<QUrl> failing = address.isEmpty() || !parsed.isValid() ? std::nullopt : std::optional(parsed);
    NavigatorController* controller = session->controller;
    switch (kind) {
    case ORLO_CEF_FAILURE_LOAD:
        controller->reportAlternateBrowserLoadError(
            NavigatorLoadError{QStringLiteral("engine"), 0, describeEngineError(QString::fromUtf8(text ? text : "")), failing});
        break;
    case ORLO_CEF_FAILURE_TIMEOUT:
        controller->pageLoadTimedOut(failing);
        break;
    case ORLO_CEF_FAILURE_CRASH:
        controller->alternateBrowserProcessEnded();
        break;
    case ORLO_CEF_FAILURE_CLEARED:
        controller->alternateBrowserLoaded();
        break;
    case ORLO_CEF_FAILURE_STORAGE:
        controller->reportAlternateBrowserFailure(QStringLiteral(
            "Couldn't open this identity's browser storage. Check available disk space and permissions, then retry."));
        break;
    default:
        break;
    }
}

// Called by the engine whenever a page's state changes. A popup's session gets its window title
// from it; everything after that needs a controller, so sessions without one stop there.
void ChromiumRuntime::stateCallback(void* ctx, const char* url, const char* title, bool back, bool forward, bool loading)
{
    auto* session = static_cast<Session*>(ctx);
    if (session && session->popupWindow && url && *url) {
        // A popup's window is titled with its page's host.
        const QString host = QUrl(QString::fromUtf8(url)).host();
        session->popupWindow->setWindowTitle(host.isEmpty() ? QStringLiteral("Sign in") : host);
    }
    if (!session || !session->controller)
        return;
    // The engine's own version, for the pages it presents to agents.
    if (session->runtime && session->runtime->m_productVersion.isEmpty() && !session->askedVersion) {
        // Each session asks once at most. As long as no answer has filled m_productVersion,
        // another page's session may still ask.
        session->askedVersion = true;
        // The answer comes later, when the runtime may be gone; the QPointer is null by then.
        QPointer<ChromiumRuntime> runtime = session->runtime;
        session->runtime->sendOwn(session, QStringLiteral("Browser.getVersion"), {}, [runtime](const QJsonObject& reply) {
            const std::optional<std::pair<QString, QString>> version =
                CDPTargetRouter::versionFrom(QJsonDocument(reply.value(QStringLiteral("result")).toObject()).toJson(QJsonDocument::Compact));
            if (runtime && version) {
                runtime->m_userAgent = version->first;
                runtime->m_productVersion = version->second;
            }
        });
    }
    const QString address = QString::fromUtf8(url ? url : "");
    const QString text = QString::fromUtf8(title ? title : "");
    // Empty strings are passed on as no value, so the controller can tell a page without a title
    // or address from one that has them.
    session->controller->updateAlternateBrowserState(address.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl(address)),
                                                     text.isEmpty() ? std::nullopt : std::optional<QString>(text), back,
                                                     forward, loading);
    // The emulated device reaches a new browser too, and its tint follows
    // each load.
    const bool newPage = session->handle && session->handle != session->reportedHandle;
    // Recorded before anything below is told, so a report that arrives while they run does not
    // count the same browser as new again.
    session->reportedHandle = session->handle;
    // The emulation goes before the followers, so the device's messages are sent to a new browser
    // before whoever drives the page is moved to it.
    if (session->emulation)
        session->emulation->reported(loading, newPage);
    // Whoever drives the panel's page moves to the new one.
    if (newPage && session->runtime)
        session->runtime->pageMoved(session, session->handle);
}

} // namespace orlo
