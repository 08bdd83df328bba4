#pragma once

#include "OrloCore/Browser/BrowserArming.h"
#include "OrloCore/Browser/BrowserDriveGrant.h"
#include "OrloCore/Browser/NavigatorDevice.h"
#include "OrloCore/Browser/NavigatorDialogGovernor.h"
#include "OrloCore/Browser/NavigatorFailure.h"
#include "OrloCore/Foundation/Result.h"
#include "OrloCore/Models/Identity.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace orlo {

class NavigatorController;

// The web page under a browser panel as its controller drives it: the web
// engine's view in the application, a scripted page in tests. Every call is
// made on the main thread; the page reports back through the controller's
// page entry points.
class NavigatorWebView {
public:
    virtual ~NavigatorWebView() = default;

    // Called once, by the controller's constructor, before anything else.
    virtual void bind(NavigatorController* controller) = 0;
    // The widget that shows the page; none where nothing is drawn.
    virtual QWidget* widget() = 0;

    virtual void load(const QUrl& url) = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    // What the page shows now; none while it has no address.
    virtual std::optional<QUrl> url() const = 0;
    virtual std::optional<QString> title() const = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    // The page's own zoom (1 = normal size).
    virtual void setPageZoom(double factor) = 0;
    // Searches the page, wrapping, ignoring case; done says whether a match
    // was found (later, on the main thread, never after the view is gone).
    virtual void find(const QString& text, bool backward, std::function<void(bool found)> done) = 0;
    virtual void clearSelection() = 0;
    // The user agent the page sees; none: the engine's own.
    virtual void setUserAgent(const std::optional<QString>& userAgent) = 0;
    // Stops the page's timers and media while paused.
    virtual void setPaused(bool paused) = 0;
    virtual void exitFullScreen() = 0;
    virtual void dismissPopup() = 0;
    // How much the host shrinks the page (a device frame, a small player);
    // a view that draws nothing ignores it.
    virtual void setScale(double scale) { (void)scale; }
};

// The callbacks through which a controller drives an alternate engine that
// took its page over. The last four may be left empty.
struct NavigatorEngineCommands {
    std::function<void(const QUrl& url)> load;
    std::function<void()> goBack;
    std::function<void()> goForward;
    std::function<void()> reload;
    std::function<void()> showDevTools;
    std::function<void(double factor)> setZoom;
    std::function<void(const std::optional<NavigatorDeviceEmulation>& emulation)> setDeviceEmulation;
    // Searches the engine's page; done says whether a match was found.
    std::function<void(const QString& text, bool backward, std::function<void(bool found)> done)> find;
};

// The model of one browser panel: it owns the panel's web page, publishes its
// address, title, history, loading state, failure, zoom, find state, device
// and tint, and takes the commands of the panel's view, the menus, the break
// overlay and the agents' tools. An alternate engine may take the page over
// for good; the commands then go to it. Main thread only; every change of the
// published state emits changed().
class NavigatorController : public QObject {
    Q_OBJECT

public:
    NavigatorController(std::unique_ptr<NavigatorWebView> webView, QString identityId,
                        std::optional<QUrl> initialURL, QObject* parent = nullptr);
    ~NavigatorController() override;

    NavigatorWebView& webView() const { return *m_webView; }
    // The address of the web page right now, which may run ahead of url().
    std::optional<QUrl> webViewURL() const { return m_webView->url(); }

    // The identity whose website data the page uses.
    const QString& identityId() const { return m_identityId; }
    // The browser panel it belongs to; none for the break overlay's browsers.
    std::optional<QString> panelId;
    // The loopback scope the panel is confined to; read by the navigation rule.
    std::optional<PanelPin> pin;
    // Keeps an engine's navigation filter alive while the panel is pinned.
    std::shared_ptr<void> pinFilter;
    // Told of every completed navigation to an address that is not blank.
    std::function<void(const QUrl& url, const std::optional<QString>& title)> onNavigated;
    // Hands a link the user clicked to the desktop (mailto only).
    std::function<void(const QUrl& url)> openExternally;

    // Published state.
    const std::optional<QUrl>& url() const { return m_url; }
    const std::optional<QString>& title() const { return m_title; }
    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<NavigatorFailure>& failure() const { return m_failure; }
    double zoom() const { return m_zoom; }
    bool findBarShowing() const { return m_findBarShowing; }
    const QString& findText() const { return m_findText; }
    bool findNotFound() const { return m_findNotFound; }
    int addressFocusRequest() const { return m_addressFocusRequest; }
    const std::optional<NavigatorDevice>& device() const { return m_device; }
    bool isDeviceRotated() const { return m_isDeviceRotated; }
    double deviceFitScale() const { return m_deviceFitScale; }
    const std::optional<NavigatorPageTint>& pageTint() const { return m_pageTint; }
    QWidget* alternateBrowserView() const { return m_alternateBrowserView; }
    QWidget* alternateDeveloperToolsView() const { return m_alternateDeveloperToolsView; }
    // The address of the DevTools channel open for the page.
    const std::optional<QString>& debugChannelPageURL() const { return m_debugChannelPageURL; }
    void setDebugChannelPageURL(std::optional<QString> url);
    // Only a page on an alternate engine can be driven by an agent.
    bool canBeDriven() const { return m_alternateBrowserView != nullptr; }
    bool hasDeveloperTools() const { return m_engine && bool(m_engine->showDevTools); }
    bool hasDockedDeveloperTools() const { return m_alternateDeveloperToolsView != nullptr; }

    // Commands.
    void load(const QUrl& url);
    void goBack();
    void goForward();
    void reload();
    // Loads the failed address again (or the published one).
    void retry();
    // One step along the zoom ladder; false when the zoom stays.
    bool zoomPage(int steps);
    bool resetZoom();
    void showFindBar();
    void closeFindBar();
    void setFindText(const QString& text);
    void findNext(bool forward);
    void requestAddressFocus();
    void setDevice(const std::optional<NavigatorDevice>& device);
    void rotateDevice();
    void setDeviceFitScale(double scale);
    void setPageTint(const std::optional<NavigatorPageTint>& tint);
    void pauseMedia();
    void resumeMedia();
    void exitFullscreen();
    void showDeveloperTools();
    void dismissPopup();

    // Alternate engine.
    void installAlternateBrowser(QWidget* view, NavigatorEngineCommands commands);
    void updateAlternateBrowserState(const std::optional<QUrl>& url, const std::optional<QString>& title,
                                     std::optional<bool> canGoBack, std::optional<bool> canGoForward,
                                     std::optional<bool> isLoading);
    void reportAlternateBrowserFailure(const QString& message);
    // The engine's main-frame load failed.
    void reportAlternateBrowserLoadError(const NavigatorLoadError& error);
    // The engine's page process ended again before the reload that followed
    // its last end finished (the engine reloads it once by itself).
    void alternateBrowserProcessEnded();
    // The engine's page loaded a document of its own since it failed (the
    // engine reloads its error page by itself): the failure is over.
    void alternateBrowserLoaded();
    void installAlternateDeveloperTools(QWidget* view);
    void hideAlternateDeveloperTools();

    // The page's reports (the panel's own page; a pop-up's are not published).
    void pageNavigationStarted();
    void pageNavigationFinished();
    void pageNavigationFailed(const NavigatorLoadError& error);
    void pageProcessEnded();
    // A load that received nothing for a minute was stopped before its
    // document came whole (either engine).
    void pageLoadTimedOut(const std::optional<QUrl>& url);
    void pageDownloadFailed(const NavigatorLoadError& error);
    // Whether a navigation of the page or its pop-up may go ahead. A link the
    // user clicked in a main frame that the panel cannot show and that may
    // leave (mailto) goes to openExternally; everything else not shown here is
    // dropped.
    bool allowsNavigation(const QUrl& url, bool userClicked, bool isMainFrame);
    // The page's JavaScript dialogs, counted per web page.
    NavigatorDialogGovernor& dialogGovernor() { return m_dialogGovernor; }

signals:
    void changed();
    void urlChanged();
    void addressFocusRequested();
    void findBarShowingChanged(bool showing);
    void findNotFoundChanged();
    void zoomChanged(double zoom);
    void deviceChanged();

private:
    bool applyZoom(double factor);
    void emulate();
    void publishURL(const std::optional<QUrl>& url);

    std::unique_ptr<NavigatorWebView> m_webView;
    QString m_identityId;
    std::optional<QUrl> m_url;
    std::optional<QString> m_title;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_isLoading = false;
    std::optional<NavigatorFailure> m_failure;
    double m_zoom = NavigatorZoom::standard;
    bool m_findBarShowing = false;
    QString m_findText;
    bool m_findNotFound = false;
    quint64 m_findGeneration = 0;
    int m_addressFocusRequest = 0;
    std::optional<NavigatorDevice> m_device;
    bool m_isDeviceRotated = false;
    double m_deviceFitScale = 1;
    std::optional<NavigatorPageTint> m_pageTint;
    QPointer<QWidget> m_alternateBrowserView;
    QPointer<QWidget> m_alternateDeveloperToolsView;
    std::optional<NavigatorEngineCommands> m_engine;
    std::optional<QString> m_debugChannelPageURL;
    bool m_hasReloadedAfterCrash = false;
    NavigatorDialogGovernor m_dialogGovernor;
};

// An open DevTools-protocol channel of one browser panel; opaque to the
// controller.
using DebugChannel = std::shared_ptr<void>;

// What the workspace controller needs of the browser engine: browsers on
// each identity's website data, the break overlay's browsers, the removal of
// an identity's data, and the DevTools channels and pins of browser panels.
// Installed by the application; while a member is unset, browser panels get
// no browser (their panel says it isn't available) and channels are not made.
struct BrowserRuntime {
    // A browser on the identity's data store ("home" always exists; another id
    // must be among the identities, else unknownIdentity).
    using MakeNavigator = std::function<std::variant<std::shared_ptr<NavigatorController>, IdentityError>(
        const QString& identityId, const QList<Identity>& identities, const std::optional<QUrl>& initialURL)>;
    MakeNavigator makeNavigator;
    // A browser of the break overlay on its own data store.
    std::function<std::shared_ptr<NavigatorController>(const QUrl& initialURL)> makeBreakNavigator;
    // Forgets an identity's data store and deletes its data; calls done once
    // on the main thread with the outcome.
    std::function<void(const QString& identityId, std::function<void(Status)> done)> removeStore;

    struct Channel {
        DebugChannel channel;
        QString pageURL;
    };
    // Makes the DevTools channel of a browser panel bound to the grant's port
    // and token.
    std::function<Result<Channel>(const QString& browserPanelId, const BrowserDriveGrant& grant)> makeDebugChannel;
    std::function<void(const DebugChannel&)> closeDebugChannel;
    std::function<void(const DebugChannel&, const QUrl& url, const std::optional<QString>& title)> notifyDebugChannelNavigated;
    // Installs (or with none removes) a pin filter on the panel's browser.
    std::function<void(const QString& browserPanelId, const std::optional<PanelPin>& pin)> applyPin;
};

} // namespace orlo
