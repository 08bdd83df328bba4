#pragma once

#include "BridgeClientSessions.h"
#include "BridgeFailureReports.h"
#include "OrloChromiumBridge.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <optional>

namespace orlo {

class ChromiumJar;

// One engine page behind a browser handle: a chromium window of the jar's
// process embedded in the application's view, driven over a private flattened
// DevTools session for the bridge's own commands (navigation, request
// filtering, the pin, file choosers, zoom); its clients' sessions are
// BridgeClientSessions'. Main thread only.
class BridgeBrowser : public QObject {
    Q_OBJECT

public:
    // What the title of a page the bridge opened starts with until it loads.
    static QString tokenPrefix();
    using Observer = BridgeClientSessions::Observer;

    // pinnedOrigin set: the page is confined to that origin, in a context of
    // its own kept in memory.
    BridgeBrowser(ChromiumJar* jar, QWidget* parent, QString url, void* ctx, orlo_cef_state_fn onState,
                  std::optional<QString> pinnedOrigin);
    ~BridgeBrowser() override;

    // Whether the page exists (its first state report was given).
    bool isLive() const { return m_live; }
    const QString& targetId() const { return m_targetId; }
    // The address the page shows, and its bridge's own first page's token.
    const QString& url() const { return m_url; }
    const QString& token() const { return m_token; }
    ChromiumJar* jar() const { return m_jar; }

    // The jar's part: the page of this browser appeared, changed or went.
    bool claims(const QJsonObject& targetInfo) const;
    void bind(const QString& targetId);
    void targetInfoChanged(const QJsonObject& targetInfo);
    void targetDestroyed();
    void targetCrashed();
    // A page this one opened.
    void popupCreated(const QJsonObject& targetInfo);
    void popupInfoChanged(const QJsonObject& targetInfo, bool final = false);
    bool isOpenerOf(const QString& targetId) const;
    bool hasPendingPopup(const QString& targetId) const { return m_pendingPopups.contains(targetId); }
    // Whether this page just asked for a new window on url (a link opened
    // in a new window); that window is then its popup.
    bool asksForWindow(const QString& url);
    // Chromium starts a download of this page: the user says where it goes.
    void downloadWillBegin(const QString& guid, const QString& suggestedName);
    // A message of one of this browser's sessions.
    void sessionMessage(const QString& sessionId, const QByteArray& message);
    void privateEvent(const QString& method, const QJsonObject& params);
    // The jar's process ended.
    void processEnded();
    // The jar cannot be opened: nothing was made; a load or reload asks again.
    void storageRefused();

    // The exports.
    void load(const QString& url);
    void goBack();
    void goForward();
    void reload();
    void setZoom(double factor);
    void close();
    void resize();
    void setNavigationFilter(void* ctx, orlo_cef_navigation_filter_fn filter);
    void setCloseHandler(void* ctx, orlo_cef_close_fn onClose);
    void setClosedHandler(void* ctx, orlo_cef_closed_fn onClosed);
    void setPopupHandler(void* ctx, orlo_cef_popup_fn onPopup, orlo_cef_popup_ready_fn onReady);
    void setFailureHandler(void* ctx, orlo_cef_failure_fn onFailure);
    Observer* observe(void* ctx, orlo_cef_devtools_message_fn onMessage) { return m_clients.observe(ctx, onMessage); }
    void unobserve(Observer* observer) { m_clients.unobserve(observer); }
    bool send(const QByteArray& message) { return m_clients.send(message); }
    Observer* openSession(void* ctx, orlo_cef_devtools_message_fn onMessage) { return m_clients.openSession(ctx, onMessage); }
    bool sendOn(Observer* observer, const QByteArray& message) { return m_clients.sendOn(observer, message); }

    // A popup's browser, made by its opener for a page that already exists.
    static BridgeBrowser* adopt(ChromiumJar* jar, QWidget* parent, const QString& targetId, void* ctx,
                                orlo_cef_state_fn onState, const QList<uint32_t>& knownWindows);

    // The origin (scheme://host:port) of an http or https address; empty for
    // any other.
    static QString origin(const QString& url);
    bool admits(const QString& url) const;

private:
    struct Adopted {};
    BridgeBrowser(ChromiumJar* jar, QWidget* parent, QString url, void* ctx, orlo_cef_state_fn onState,
                  std::optional<QString> pinnedOrigin, Adopted);
    // The parts' links back to the page.
    void connectParts();
    void attachSessions();
    void lookForWindow();
    void awaitWindow();
    void embed(uint32_t window);
    bool takeWindow(uint32_t window);
    void reembed();
    // Keeps a browser window's own tab strip and toolbar above the panel.
    void measureChrome(int remeasures = 8);
    void showContainer();
    // Lays the page's window where its container is again when something
    // else (a window manager letting it go as it is taken in) moved or
    // sized it; checked for a while after it was taken in or shown.
    void keepInPlace();
    void watchPlace();
    void becomeLive();
    // The window's first page (the bridge's own) has loaded: an address held
    // until then is opened.
    void firstPageLoaded();
    void reportState();
    void refreshHistory();
    int historyStep(const QJsonArray& entries, int current, int direction) const;
    void goThroughHistory(int direction);
    // Asks chromium for a navigation on the private session; the failures
    // told of until it answers are tied to the load it started.
    void navigate(const QString& method, const QJsonObject& params);
    void refreshInfo();
    void applyZoom();
    void applyFetch();
    void requestPaused(const QJsonObject& params);
    void fileChooserOpened(const QJsonObject& params);
    void forgetOpener() { m_openerURL.clear(); }
    void finish();
    bool eventFilter(QObject* watched, QEvent* event) override;

    ChromiumJar* m_jar;
    QPointer<QWidget> m_parent;
    QString m_startURL;
    void* m_stateCtx;
    orlo_cef_state_fn m_onState;
    std::optional<QString> m_pinnedOrigin;
    QString m_token;
    QString m_contextId;
    QString m_targetId;
    QString m_privateSession;
    QList<uint32_t> m_skipWindows;
    bool m_adopted = false;
    bool m_windowFound = false;
    QTimer m_windowSearch;
    int m_windowSearchTicks = 0;
    QTimer m_infoPoll;
    QTimer m_placeCheck;
    int m_placeChecksLeft = 0;
    int m_misplaced = 0;
    QPointer<QWindow> m_foreign;
    QPointer<QWidget> m_container;
    QPointer<QWidget> m_coverWatched;
    bool m_covered = false;
    int m_chromeTop = 0;
    uint32_t m_guardedWindow = 0;
    bool m_live = false;
    bool m_startNavigated = false;
    bool m_firstPageLoaded = false;
    bool m_firstPageSettling = false;
    QString m_heldLoad;
    bool m_fetchPending = false;
    bool m_closing = false;
    bool m_finished = false;
    bool m_storageRefused = false;
    // The page's process ended and it was reloaded; no load finished since.
    bool m_reloadedAfterCrash = false;
    // Asks the jar for the page's window (again, after its storage was refused).
    void openWindow();
    QString m_url;
    QString m_title;
    bool m_loading = false;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    QString m_openerURL;
    double m_zoom = 1;
    // The view's size the zoom was laid out for.
    QSize m_zoomedSize;
    // The magnification a zoom above 1 gave the page.
    double m_pageScale = 1;
    void* m_filterCtx = nullptr;
    orlo_cef_navigation_filter_fn m_filter = nullptr;
    void* m_closeCtx = nullptr;
    orlo_cef_close_fn m_onClose = nullptr;
    void* m_closedCtx = nullptr;
    orlo_cef_closed_fn m_onClosed = nullptr;
    void* m_popupCtx = nullptr;
    orlo_cef_popup_fn m_onPopup = nullptr;
    orlo_cef_popup_ready_fn m_onPopupReady = nullptr;
    QSet<QString> m_pendingPopups;
    // The new windows the page asked for, with when it asked.
    QList<QPair<QString, qint64>> m_windowsAsked;
    bool m_fetchEnabled = false;
    BridgeClientSessions m_clients{this};
    BridgeFailureReports m_failures{this};
};

} // namespace orlo
