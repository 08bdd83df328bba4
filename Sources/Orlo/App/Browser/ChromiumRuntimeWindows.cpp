// The engine browsers besides each panel's page: popups in windows of their
// own, a page that closes itself, and a panel's docked DevTools frontend.

#include "Orlo/App/Browser/ChromiumRuntime.h"

#include "Orlo/App/Browser/ChromiumSession.h"
#include "OrloCore/Browser/NavigatorFailure.h"
#include "OrloShell/Browser/NavigatorController.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>

namespace orlo {

namespace {

Q_LOGGING_CATEGORY(developerToolsLog, "com.tovin.orlo.browser-drive")

// An address the engine gave: none for nothing, empty text or no valid URL.
std::optional<QUrl> address(const char* text)
{
    if (!text || !*text)
        return std::nullopt;
    const QUrl url(QString::fromUtf8(text), QUrl::StrictMode);
    return url.isValid() && !url.isRelative() ? std::optional(url) : std::nullopt;
}

} // namespace

QString ChromiumDevToolsFrontend::url(const QString& pageWebSocket)
{
    const QString rest = pageWebSocket.startsWith(QLatin1String("ws://")) ? pageWebSocket.mid(5) : pageWebSocket;
    return QStringLiteral("devtools://devtools/bundled/devtools_app.html?ws=") + rest;
}

// ---------------------------------------------------------------- popups

void* ChromiumRuntime::popupCallback(void* ctx, const char* targetURL, void** popupCtx)
{
    auto* opener = static_cast<Session*>(ctx);
    if (!opener || !opener->runtime)
        return nullptr;
    Session* popup = opener->runtime->makePopupSession(address(targetURL));
    // The popup's page lives in its opener's process, in the same jar.
    popup->jar = opener->jar;
    if (popupCtx)
        *popupCtx = popup;
    return popup->host.data();
}

ChromiumRuntime::Session* ChromiumRuntime::makePopupSession(const std::optional<QUrl>& targetURL)
{
    auto* session = new Session;
    session->runtime = this;
    session->opensPopupWindows = true;
    auto* window = new ChromiumHostView;
    window->setObjectName(QStringLiteral("chromiumPopupWindow"));
    window->setAttribute(Qt::WA_NativeWindow);
    window->resize(720, 800);
    const QString host = targetURL ? targetURL->host() : QString();
    window->setWindowTitle(host.isEmpty() ? QStringLiteral("Sign in") : host);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    session->host = window;
    session->popupWindow = window;
    const auto resize = resolveExport<decltype(&orlo_cef_resize)>(m_library, "orlo_cef_resize");
    window->onLayout = [session, resize] {
        // A popup's browser is the bridge's to make; it is only kept in size.
        if (session->handle && resize)
            resize(session->handle);
    };
    window->onClose = [this, session] { discardPopup(session, false, false); };
    m_popupSessions.insert(session);
    window->show();
    window->raise();
    window->activateWindow();
    return session;
}

void ChromiumRuntime::popupReadyCallback(void* popupCtx, void* popupHandle)
{
    auto* session = static_cast<Session*>(popupCtx);
    if (!session || !popupHandle || !session->runtime)
        return;
    session->handle = popupHandle;
    // Popups of a popup open further windows.
    session->runtime->installHandlers(session);
    if (const auto resize = resolveExport<decltype(&orlo_cef_resize)>(session->runtime->m_library, "orlo_cef_resize"))
        resize(popupHandle);
}

void ChromiumRuntime::discardPopup(Session* session, bool closingWindow, bool browserAlreadyClosed)
{
    if (session->discarded)
        return;
    session->discarded = true;
    if (session->popupWindow)
        session->popupWindow->onClose = nullptr;
    if (session->handle && !browserAlreadyClosed)
        if (const auto close = resolveExport<decltype(&orlo_cef_close)>(m_library, "orlo_cef_close"))
            close(session->handle);
    if (closingWindow && session->popupWindow)
        session->popupWindow->close();
    // The window goes with its browser: the page's own window lies in it
    // until the engine has closed that.
    if (session->popupWindow)
        session->popupWindow->hide();
    if (!session->handle || browserAlreadyClosed) {
        m_popupSessions.remove(session);
        forget(session);
    }
}

// ---------------------------------------------------------------- a browser closes

void ChromiumRuntime::closeCallback(void* ctx, const char* opener, const char* current)
{
    auto* session = static_cast<Session*>(ctx);
    if (!session)
        return;
    session->handle = nullptr;
    // At once: the page's handle is not to be used again, and a page made in
    // its place is new even where it lies at the same address.
    session->reportedHandle = nullptr;
    session->registrationHandle = nullptr;
    if (session->runtime)
        session->runtime->pageMoved(session, nullptr);
    const std::optional<QUrl> openerURL = address(opener);
    const std::optional<QUrl> currentURL = address(current);
    if (session->runtime)
        QMetaObject::invokeMethod(session->runtime, [session, openerURL, currentURL] {
            if (session->runtime)
                session->runtime->handleSelfClose(session, openerURL, currentURL);
        }, Qt::QueuedConnection);
}

void ChromiumRuntime::handleSelfClose(Session* session, const std::optional<QUrl>& opener, const std::optional<QUrl>& current)
{
    // A popup given up, a browser the runtime closed itself, or a panel gone.
    if (session->discarded || session->closingOnRequest || (!session->popupWindow && !session->isDeveloperTools && !session->controller))
        return;
    const NavigatorSelfClose disposition = NavigatorSelfClose::disposition(opener, current, session->popupWindow != nullptr);
    switch (disposition.kind) {
    case NavigatorSelfClose::Kind::restore:
        session->handle = nullptr;
        session->initialURL = disposition.url;
        createBrowser(session);
        break;
    case NavigatorSelfClose::Kind::stay:
        session->handle = nullptr;
        session->initialURL = current;
        createBrowser(session);
        break;
    case NavigatorSelfClose::Kind::dismiss:
        discardPopup(session, true, true);
        break;
    }
}

void ChromiumRuntime::closedCallback(void* ctx)
{
    auto* session = static_cast<Session*>(ctx);
    if (!session)
        return;
    session->handle = nullptr;
    if (session->runtime)
        session->runtime->pageMoved(session, nullptr);
    // After the close report's own task: a browser made in its place keeps
    // the session.
    if (session->runtime)
        QMetaObject::invokeMethod(session->runtime, [session] {
            if (session->runtime)
                session->runtime->finishBrowserClose(session);
        }, Qt::QueuedConnection);
}

void ChromiumRuntime::finishBrowserClose(Session* session)
{
    if (session->handle)
        return;
    for (auto it = m_developerToolsSessions.begin(); it != m_developerToolsSessions.end(); ++it) {
        if (it.value() == session) {
            m_developerToolsSessions.erase(it);
            forget(session);
            return;
        }
    }
    if (session->discarded && m_popupSessions.remove(session))
        forget(session);
}

void ChromiumRuntime::forget(Session* session)
{
    if (session->follower)
        disconnect(session->follower);
    if (session->host)
        session->host->deleteLater();
    // Tasks already queued for it run first.
    QTimer::singleShot(0, [session] { delete session; });
}

// ---------------------------------------------------------------- developer tools

void ChromiumRuntime::openDeveloperTools(Session* panel)
{
    NavigatorController* controller = panel->controller;
    if (!controller)
        return;
    if (controller->alternateDeveloperToolsView()) {
        hideDeveloperTools(panel);
        return;
    }
    if (!controller->panelId || !openDeveloperToolsChannel) {
        QApplication::beep();
        return;
    }
    const Result<QString> channel = openDeveloperToolsChannel(*controller->panelId);
    if (!channel) {
        QApplication::beep();
        return;
    }
    // The address holds the channel's token: it is not logged.
    qCInfo(developerToolsLog, "DevTools opening");
    showDeveloperTools(ChromiumDevToolsFrontend::url(*channel), panel);
}

void ChromiumRuntime::showDeveloperTools(const QString& frontendURL, Session* panel)
{
    NavigatorController* controller = panel->controller;
    if (m_developerToolsSessions.contains(panel) || !controller)
        return;
    auto* session = new Session;
    session->runtime = this;
    session->isDeveloperTools = true;
    session->jar = panel->jar;
    session->initialURL = QUrl(frontendURL);
    auto* host = new ChromiumHostView;
    host->setObjectName(QStringLiteral("chromiumDeveloperTools"));
    // No native window of its own, as the page's host: one would make every
    // view it lies in native, and those windows would cover the page's.
    host->resize(1100, 760);
    session->host = host;
    if (!createBrowser(session)) {
        delete host;
        delete session;
        QApplication::beep();
        return;
    }
    // The frontend follows the panel's channel wherever it moves (an agent
    // armed, then stopped).
    session->followedChannel = controller->debugChannelPageURL();
    const auto load = resolveExport<decltype(&orlo_cef_load)>(m_library, "orlo_cef_load");
    session->follower = connect(controller, &NavigatorController::changed, this, [session, controller, load] {
        const std::optional<QString> channel = controller->debugChannelPageURL();
        if (channel == session->followedChannel)
            return;
        session->followedChannel = channel;
        if (!channel)
            return;
        qCInfo(developerToolsLog, "DevTools following the panel's channel");
        const QString frontend = ChromiumDevToolsFrontend::url(*channel);
        session->initialURL = QUrl(frontend);
        if (session->handle && load)
            load(session->handle, frontend.toUtf8().constData());
    }, Qt::QueuedConnection);
    m_developerToolsSessions.insert(panel, session);
    controller->installAlternateDeveloperTools(host);
}

void ChromiumRuntime::hideDeveloperTools(Session* panel)
{
    NavigatorController* controller = panel->controller;
    if (controller)
        controller->hideAlternateDeveloperTools();
    if (Session* tools = m_developerToolsSessions.value(panel)) {
        tools->closingOnRequest = true;
        if (tools->host)
            tools->host->onLayout = nullptr;
        if (tools->follower)
            disconnect(tools->follower);
        if (tools->handle) {
            if (const auto close = resolveExport<decltype(&orlo_cef_close)>(m_library, "orlo_cef_close"))
                close(tools->handle);
        } else {
            m_developerToolsSessions.remove(panel);
            forget(tools);
        }
    }
    if (controller && controller->panelId && closeDeveloperToolsChannel)
        closeDeveloperToolsChannel(*controller->panelId);
}

} // namespace orlo
