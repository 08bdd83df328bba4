#pragma once

#include "OrloChromium/OrloChromiumBridge.h"

#include <QHash>
#include <QJsonObject>
#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "OrloCore/Browser/BrowserArming.h"
#include "OrloShell/Keyboard/ReservedChords.h"
#include "OrloCore/Foundation/Result.h"

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class NavigatorController;

namespace ChromiumDevToolsFrontend {
// The engine's own DevTools frontend connected to a page channel
// ("ws://127.0.0.1:<port>/<token>/page").
QString url(const QString& pageWebSocket);
} // namespace ChromiumDevToolsFrontend

// The application's side of the chromium engine: loads the bridge module,
// starts it once per run, and gives each browser panel's controller a page
// on the engine in the jar of the panel's identity. Without the module, on
// native Wayland or without chromium, panels stay on the system web view.
// Main thread only.
class ChromiumRuntime : public QObject {
public:
    // modulePath empty: beside the executable, then <prefix>/lib/orlo/.
    ChromiumRuntime(QString supportDirectory, QString modulePath = {}, QObject* parent = nullptr);
    ~ChromiumRuntime() override;

    // The workspace's DevTools channel of a browser panel, which the docked
    // developer tools connect to: opened (or the open one's page address)
    // when they show, closed when they hide.
    std::function<Result<QString>(const QString& browserPanelId)> openDeveloperToolsChannel;
    std::function<void(const QString& browserPanelId)> closeDeveloperToolsChannel;

    // Loads and starts the engine on the first call; whether it is usable.
    bool ensureInitialized();
    // Gives the controller a page on the engine (once; nothing when unusable).
    void attach(NavigatorController* controller);
    // The engine page of a controller, or null.
    void* browserHandle(NavigatorController* controller) const;
    // Writes the jars to disk and ends the engine, up to 1500 ms.
    void flushCookiesBeforeExit();
    // Ends the identity's pages and with them its jar's process, then deletes
    // the jar; done gets whether the folder is gone.
    void removeJar(const QString& identityId, std::function<void(bool removed)> done);
    // The bridge's DevTools traffic of a page, for its debug channel.
    void* observeDevTools(void* handle, void* ctx, orlo_cef_devtools_message_fn onMessage);
    void unobserveDevTools(void* registration);
    bool sendDevTools(void* handle, const QByteArray& message);
    // A DevTools session of a channel's own on a page, which ends what its
    // clients set when it is closed (unobserveDevTools); null when the page
    // cannot be driven.
    void* openDevToolsSession(void* handle, void* ctx, orlo_cef_devtools_message_fn onMessage);
    bool sendOnDevToolsSession(void* session, const QByteArray& message);
    // What sends on such a session from any thread, when the message needs
    // nothing of the main thread (null without the export): see
    // orlo_cef_devtools_session_send_direct.
    using DirectSend = decltype(&orlo_cef_devtools_session_send_direct);
    DirectSend directSender();
    // The panel's own device emulation laid on its page again, after a
    // client's override of the page's size ended.
    void reassertEmulation(void* handle);
    // Who drives a panel's page (its debug channel) follows the panel when
    // the page is made anew (it closed itself, or its process ended): moved
    // gets null as the page goes, and the new page once it can be driven.
    // Returns 0 when the handle is no panel's page.
    int followPage(void* handle, std::function<void(void* handle)> moved);
    void unfollowPage(int follower);
    // Gives each debug channel of the run a number of its own, from 1.
    int takeChannelIdBase() { return ++m_channelIdBases; }
    // The engine's user agent and product version, once a page told them.
    const QString& userAgent() const { return m_userAgent; }
    const QString& productVersion() const { return m_productVersion; }

    // The application's chords on the keyboard layout in use: they reach
    // the application while a page has the keyboard.
    void reserveKeys(const QList<XKeyGrab>& chords);

    // Confines the controller's engine page to loopback pages (none: lifts
    // it); the filter lives in the controller's pinFilter.
    void applyPin(NavigatorController* controller, const std::optional<PanelPin>& pin);
    // The folder of an identity's cookie jar.
    QString jarFolder(const QString& identityId) const;
    QString profileRoot() const { return m_supportDirectory + QStringLiteral("/Chromium-Keychain-v2"); }

private:
    struct Session;
    static void stateCallback(void* ctx, const char* url, const char* title, bool back, bool forward, bool loading);
    static void closeCallback(void* ctx, const char* opener, const char* current);
    static void closedCallback(void* ctx);
    static void failureCallback(void* ctx, int kind, const char* url, const char* text);
    static void* popupCallback(void* ctx, const char* targetURL, void** popupCtx);
    static void popupReadyCallback(void* popupCtx, void* popupHandle);
    // Makes the session's engine browser in its host and installs its
    // handlers; false when the engine gave none.
    bool createBrowser(Session* session);
    void installHandlers(Session* session);
    Session* makePopupSession(const std::optional<QUrl>& targetURL);
    void discardPopup(Session* session, bool closingWindow, bool browserAlreadyClosed);
    void handleSelfClose(Session* session, const std::optional<QUrl>& opener, const std::optional<QUrl>& current);
    void finishBrowserClose(Session* session);
    // Toggles the panel's docked developer tools.
    void openDeveloperTools(Session* panel);
    void showDeveloperTools(const QString& frontendURL, Session* panel);
    void hideDeveloperTools(Session* panel);
    void forget(Session* session);
    void pageMoved(Session* session, void* handle);
    static void messageCallback(void* ctx, const char* bytes, size_t length);
    static bool pinFilterCallback(void* ctx, const char* url);
    // A DevTools command of the runtime's own on the page; reply gets its
    // answer (or an empty object when the page cannot take it).
    void sendOwn(Session* session, const QString& method, const QJsonObject& params,
                 std::function<void(const QJsonObject& reply)> reply);
    // The same with a message of its own, whose id the runtime gave; whether
    // it went out (reply gets an empty object when not).
    bool sendOwnMessage(Session* session, qint64 id, const QByteArray& message,
                        std::function<void(const QJsonObject& reply)> reply);

    QString m_supportDirectory;
    QString m_modulePath;
    QLibrary m_library;
    bool m_attempted = false;
    bool m_usable = false;
    QHash<NavigatorController*, Session*> m_sessions;
    // Each panel's docked developer tools, by the panel's session.
    QHash<Session*, Session*> m_developerToolsSessions;
    QSet<Session*> m_popupSessions;
    // The runtime's own DevTools ids, apart from every channel's.
    qint64 m_nextOwnId = 1000000000;
    int m_channelIdBases = 0;
    struct PageFollower {
        Session* session = nullptr;
        std::function<void(void* handle)> moved;
    };
    QHash<int, PageFollower> m_pageFollowers;
    int m_nextPageFollower = 1;
    QString m_userAgent;
    QString m_productVersion;
    QList<XKeyGrab> m_reservedKeys;
};

} // namespace orlo
