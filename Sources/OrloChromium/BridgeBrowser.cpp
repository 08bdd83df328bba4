#include "BridgeBrowser.h"

#include "CDPMessage.h"
#include "ChromiumJar.h"
#include "X11WindowFinder.h"

#include "OrloCore/Browser/NavigatorFailure.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QUrl>

#include <cmath>

namespace orlo {

namespace {

QString oneTimeToken()
{
    return BridgeBrowser::tokenPrefix() + QStringLiteral("%1%2")
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// The page a window opens on first: blank, titled with the token that finds
// its window and its target.
QString tokenPage(const QString& token)
{
    return QStringLiteral("data:text/html,<title>") + token + QStringLiteral("</title>");
}

bool isBlankOrEmpty(const QString& url)
{
    return url.isEmpty() || url.startsWith(QLatin1String("about:blank"));
}

// One of chromium's own pages, such as its DevTools frontend.
bool isEnginePage(const QString& url)
{
    return url.startsWith(QLatin1String("devtools:"), Qt::CaseInsensitive)
        || url.startsWith(QLatin1String("chrome:"), Qt::CaseInsensitive);
}

} // namespace

QString BridgeBrowser::tokenPrefix()
{
    return QStringLiteral("orlo-page-");
}

BridgeBrowser::BridgeBrowser(ChromiumJar* jar, QWidget* parent, QString url, void* ctx, orlo_cef_state_fn onState,
                             std::optional<QString> pinnedOrigin)
    : m_jar(jar)
    , m_parent(parent)
    , m_startURL(std::move(url))
    , m_stateCtx(ctx)
    , m_onState(onState)
    , m_pinnedOrigin(std::move(pinnedOrigin))
    , m_token(oneTimeToken())
{
    m_jar->addBrowser(this);
    awaitWindow();
    m_windowSearch.setInterval(25);
    connect(&m_windowSearch, &QTimer::timeout, this, &BridgeBrowser::lookForWindow);
    // A title a script sets later, which chromium does not always tell of,
    // is read every few seconds.
    m_infoPoll.setInterval(3000);
    connect(&m_infoPoll, &QTimer::timeout, this, &BridgeBrowser::refreshInfo);
    connectParts();
    if (m_parent)
        m_parent->installEventFilter(this);
    openWindow();
}

void BridgeBrowser::connectParts()
{
    // A client's session gone, its size overrides ended for the whole page:
    // the bridge's own zoom is laid again.
    m_clients.onOverridesEnded = [this](bool shownAgain) {
        m_pageScale = 0;
        applyZoom();
        // A page frozen by a client was hidden with it, and stays hidden
        // once active again until chromium sees its window uncovered.
        if (shownAgain && m_guardedWindow)
            X11WindowFinder::coverBriefly(m_guardedWindow, 300);
    };
    m_failures.stopLoading = [this] {
        if (!m_live || m_privateSession.isEmpty() || !m_jar)
            return false;
        m_jar->call(QStringLiteral("Page.stopLoading"), {}, m_privateSession);
        return true;
    };
}

void BridgeBrowser::openWindow()
{
    m_storageRefused = false;
    if (m_pinnedOrigin) {
        QPointer<BridgeBrowser> self(this);
        m_jar->openWindowInNewContext(tokenPage(m_token), [self](const QString& contextId) {
            if (!self)
                return;
            self->m_contextId = contextId;
            if (contextId.isEmpty() && !self->m_storageRefused)
                self->finish();
        });
    } else {
        m_jar->openWindow(tokenPage(m_token));
    }
}

void BridgeBrowser::storageRefused()
{
    if (m_finished || m_storageRefused)
        return;
    m_storageRefused = true;
    m_failures.report(ORLO_CEF_FAILURE_STORAGE, m_startURL, {});
}

BridgeBrowser* BridgeBrowser::adopt(ChromiumJar* jar, QWidget* parent, const QString& targetId, void* ctx,
                                    orlo_cef_state_fn onState, const QList<uint32_t>& knownWindows)
{
    auto* browser = new BridgeBrowser(jar, parent, QString(), ctx, onState, std::nullopt, Adopted{});
    browser->m_skipWindows = knownWindows;
    browser->bind(targetId);
    return browser;
}

BridgeBrowser::BridgeBrowser(ChromiumJar* jar, QWidget* parent, QString url, void* ctx, orlo_cef_state_fn onState,
                             std::optional<QString> pinnedOrigin, Adopted)
    : m_jar(jar)
    , m_parent(parent)
    , m_startURL(std::move(url))
    , m_stateCtx(ctx)
    , m_onState(onState)
    , m_pinnedOrigin(std::move(pinnedOrigin))
    , m_adopted(true)
    , m_firstPageLoaded(true)
{
    m_jar->addBrowser(this);
    awaitWindow();
    m_windowSearch.setInterval(25);
    connect(&m_windowSearch, &QTimer::timeout, this, &BridgeBrowser::lookForWindow);
    m_infoPoll.setInterval(3000);
    connect(&m_infoPoll, &QTimer::timeout, this, &BridgeBrowser::refreshInfo);
    connectParts();
    if (m_parent)
        m_parent->installEventFilter(this);
}

BridgeBrowser::~BridgeBrowser()
{
    X11WindowFinder::stopAwaiting(this);
    if (m_jar)
        m_jar->removeBrowser(this);
    if (m_guardedWindow)
        X11WindowFinder::unguardFocus(m_guardedWindow);
    if (m_foreign)
        m_foreign->removeEventFilter(this);
    if (m_container)
        delete m_container;
}

QString BridgeBrowser::origin(const QString& url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || parsed.host().isEmpty())
        return {};
    const int port = parsed.port(scheme == QLatin1String("https") ? 443 : 80);
    QString host = parsed.host(QUrl::FullyEncoded);
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return scheme + QStringLiteral("://") + host + QLatin1Char(':') + QString::number(port);
}

bool BridgeBrowser::admits(const QString& url) const
{
    if (url == QLatin1String("about:blank") || url == QLatin1String("about:srcdoc"))
        return true;
    if (!m_pinnedOrigin)
        return true;
    return !m_pinnedOrigin->isEmpty() && origin(url) == *m_pinnedOrigin;
}

bool BridgeBrowser::claims(const QJsonObject& targetInfo) const
{
    return m_targetId.isEmpty() && !m_token.isEmpty() && targetInfo.value(QStringLiteral("url")).toString().contains(m_token);
}

bool BridgeBrowser::isOpenerOf(const QString& targetId) const
{
    return !m_targetId.isEmpty() && m_targetId == targetId;
}

void BridgeBrowser::bind(const QString& targetId)
{
    m_targetId = targetId;
    if (m_closing) {
        m_jar->call(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), m_targetId}});
        return;
    }
    attachSessions();
    m_windowSearchTicks = 0;
    m_windowSearch.start();
    lookForWindow();
}

void BridgeBrowser::attachSessions()
{
    QPointer<BridgeBrowser> self(this);
    const auto attach = [this, self](bool isPrivate) {
        m_jar->call(QStringLiteral("Target.attachToTarget"),
                    {{QStringLiteral("targetId"), m_targetId}, {QStringLiteral("flatten"), true}}, {},
                    [self, isPrivate](const QJsonObject& result, const QJsonObject&) {
                        if (!self)
                            return;
                        const QString session = result.value(QStringLiteral("sessionId")).toString();
                        if (session.isEmpty())
                            return;
                        self->m_jar->bindSession(session, self);
                        if (isPrivate) {
                            self->m_privateSession = session;
                            // A session runs its commands in order: the page's
                            // events are on before its first navigation starts,
                            // without waiting for the token page's renderer to
                            // answer (some 40 ms of a panel's first paint).
                            self->m_jar->call(QStringLiteral("Page.enable"), {}, session);
                            // The page's requests, to tell a failed or stalled
                            // load (no bodies kept for this session).
                            self->m_jar->call(QStringLiteral("Network.enable"),
                                              {{QStringLiteral("maxTotalBufferSize"), 1}, {QStringLiteral("maxResourceBufferSize"), 1}},
                                              session);
                            self->m_jar->call(QStringLiteral("Page.setInterceptFileChooserDialog"),
                                              {{QStringLiteral("enabled"), true}}, session);
                            self->applyFetch();
                            self->measureChrome();
                        } else {
                            self->m_clients.setPublicSession(session);
                        }
                        self->becomeLive();
                    });
    };
    attach(true);
    attach(false);
}

void BridgeBrowser::becomeLive()
{
    if (m_live || m_privateSession.isEmpty() || m_fetchPending || m_clients.publicSession().isEmpty()
        || (!m_windowFound && m_windowSearch.isActive()))
        return;
    m_live = true;
    m_infoPoll.start();
    // The first report: the page exists, nothing loaded yet.
    if (m_onState)
        m_onState(m_stateCtx, "", "", false, false, false);
    m_startNavigated = true;
    if (!isBlankOrEmpty(m_startURL))
        load(m_startURL);
}

void BridgeBrowser::firstPageLoaded()
{
    if (m_firstPageLoaded || m_firstPageSettling)
        return;
    m_firstPageSettling = true;
    // Even a window whose first page had just loaded ended its process now
    // and then (about one run in twenty-five on two loaded cores) as it was
    // taken to one of chromium's own pages: they wait a moment more.
    QPointer<BridgeBrowser> self(this);
    QTimer::singleShot(1000, this, [self] {
        if (!self)
            return;
        self->m_firstPageLoaded = true;
        if (!self->m_heldLoad.isEmpty())
            self->load(std::exchange(self->m_heldLoad, QString()));
    });
}

void BridgeBrowser::reportState()
{
    if (!m_live || !m_startNavigated || !m_onState)
        return;
    const QByteArray url = m_url.toUtf8();
    const QByteArray title = m_title.toUtf8();
    m_onState(m_stateCtx, url.constData(), title.constData(), m_canGoBack, m_canGoForward, m_loading);
}

void BridgeBrowser::targetInfoChanged(const QJsonObject& targetInfo)
{
    const QString url = targetInfo.value(QStringLiteral("url")).toString();
    // The token page is the bridge's own; nothing of it is reported (its
    // title stays a moment into the next page's load).
    if (!m_token.isEmpty() && url.contains(m_token))
        return;
    QString title = targetInfo.value(QStringLiteral("title")).toString();
    if (title == url || (!m_token.isEmpty() && title.contains(m_token)))
        title.clear();
    if (url == m_url && title == m_title)
        return;
    m_url = url;
    m_title = title;
    reportState();
}

void BridgeBrowser::refreshInfo()
{
    if (!m_live || !m_jar)
        return;
    QPointer<BridgeBrowser> self(this);
    m_jar->call(QStringLiteral("Target.getTargetInfo"), {{QStringLiteral("targetId"), m_targetId}}, {},
                [self](const QJsonObject& result, const QJsonObject&) {
                    if (self && result.contains(QStringLiteral("targetInfo")))
                        self->targetInfoChanged(result.value(QStringLiteral("targetInfo")).toObject());
                });
}

void BridgeBrowser::refreshHistory()
{
    if (m_privateSession.isEmpty())
        return;
    QPointer<BridgeBrowser> self(this);
    m_jar->call(QStringLiteral("Page.getNavigationHistory"), {}, m_privateSession,
                [self](const QJsonObject& result, const QJsonObject&) {
                    if (!self)
                        return;
                    const QJsonArray entries = result.value(QStringLiteral("entries")).toArray();
                    const int current = result.value(QStringLiteral("currentIndex")).toInt();
                    const bool back = self->historyStep(entries, current, -1) >= 0;
                    const bool forward = self->historyStep(entries, current, +1) >= 0;
                    if (back == self->m_canGoBack && forward == self->m_canGoForward)
                        return;
                    self->m_canGoBack = back;
                    self->m_canGoForward = forward;
                    self->reportState();
                });
}

void BridgeBrowser::privateEvent(const QString& method, const QJsonObject& params)
{
    const QString frameId = params.value(QStringLiteral("frameId")).toString();
    // Chromium tells of a new title only now and then: it is read at each
    // step of a load.
    // So is the history: chromium may tell of a navigation before it enters
    // the history.
    // A new document starts unmagnified.
    if (method == QLatin1String("Page.domContentEventFired") && m_pageScale != 1) {
        m_pageScale = 1;
        applyZoom();
    }
    if (method == QLatin1String("Page.loadEventFired")
        || (method == QLatin1String("Page.frameStoppedLoading") && frameId == m_targetId))
        firstPageLoaded();
    // A load that finished grants the next crash its reload.
    if (method == QLatin1String("Page.loadEventFired"))
        m_reloadedAfterCrash = false;
    if (method == QLatin1String("Page.domContentEventFired") || method == QLatin1String("Page.loadEventFired")
        || method == QLatin1String("Page.frameStoppedLoading")) {
        refreshInfo();
        refreshHistory();
    }
    if (method.startsWith(QLatin1String("Network."))) {
        m_failures.networkEvent(method, params);
        return;
    }
    if (method == QLatin1String("Page.frameStartedLoading") && frameId == m_targetId)
        m_failures.loadStarted();
    else if (method == QLatin1String("Page.frameStoppedLoading") && frameId == m_targetId)
        m_failures.mainFrameStoppedLoading();
    if (method == QLatin1String("Page.frameStartedLoading") && frameId == m_targetId) {
        if (!m_loading) {
            m_loading = true;
            reportState();
        }
    } else if (method == QLatin1String("Page.frameStoppedLoading") && frameId == m_targetId) {
        if (m_loading) {
            m_loading = false;
            reportState();
        }
    } else if (method == QLatin1String("Page.frameNavigated")) {
        const QJsonObject frame = params.value(QStringLiteral("frame")).toObject();
        if (frame.contains(QStringLiteral("parentId")))
            return;
        // A failed load shows the engine's error page; the panel shows the
        // address that failed, and its own overlay.
        const QString unreachable = frame.value(QStringLiteral("unreachableUrl")).toString();
        const QString url = unreachable.isEmpty() ? frame.value(QStringLiteral("url")).toString() : unreachable;
        if (!m_token.isEmpty() && url.contains(m_token))
            return;
        m_failures.mainFrameNavigated(unreachable, frame.value(QStringLiteral("loaderId")).toString());
        if (url != m_url) {
            m_url = url;
            reportState();
        }
        refreshHistory();
    } else if (method == QLatin1String("Page.navigatedWithinDocument")) {
        if (frameId == m_targetId) {
            m_url = params.value(QStringLiteral("url")).toString();
            reportState();
            refreshHistory();
        }
    } else if (method == QLatin1String("Page.frameRequestedNavigation") || method == QLatin1String("Page.windowOpen")) {
        const QString disposition = params.value(QStringLiteral("disposition")).toString();
        if (method == QLatin1String("Page.windowOpen") || disposition == QLatin1String("newTab") || disposition == QLatin1String("newWindow"))
            m_windowsAsked.append({params.value(QStringLiteral("url")).toString(), QDateTime::currentMSecsSinceEpoch()});
    } else if (method == QLatin1String("Fetch.requestPaused")) {
        requestPaused(params);
    } else if (method == QLatin1String("Page.fileChooserOpened")) {
        fileChooserOpened(params);
    }
}

void BridgeBrowser::sessionMessage(const QString& sessionId, const QByteArray& message)
{
    if (sessionId == m_privateSession) {
        const std::optional<QJsonObject> object = CDPMessage::parse(message);
        if (!object)
            return;
        // Replies to the private session are the jar's; events are the bridge's.
        if (object->contains(QStringLiteral("id")))
            m_jar->answer(*object);
        else
            privateEvent(object->value(QStringLiteral("method")).toString(), object->value(QStringLiteral("params")).toObject());
        return;
    }
    m_clients.sessionMessage(sessionId, message);
}

void BridgeBrowser::load(const QString& url)
{
    forgetOpener();
    // An address asked for before the page is live (typed while chromium
    // still starts, which takes seconds on a loaded machine) is its first
    // page once it is.
    if (!m_live) {
        if (!m_finished)
            m_startURL = url;
        if (m_storageRefused && m_jar)
            openWindow();
        return;
    }
    if (m_privateSession.isEmpty())
        return;
    m_startNavigated = true;
    // Chromium's own pages wait for the window's first page to have loaded:
    // the DevTools frontend navigated to while that page still loaded ended
    // the whole process (every page of the jar) in about three runs of four.
    m_heldLoad.clear();
    if (!m_firstPageLoaded && isEnginePage(url)) {
        m_heldLoad = url;
        // The first page may have loaded before the page's events were on:
        // it says so itself once it has.
        QPointer<BridgeBrowser> self(this);
        m_jar->call(QStringLiteral("Runtime.evaluate"),
                    {{QStringLiteral("expression"),
                      QStringLiteral("new Promise(done => document.readyState == 'complete' ? done(location.href)"
                                     " : addEventListener('load', () => done(location.href)))")},
                     {QStringLiteral("awaitPromise"), true},
                     {QStringLiteral("returnByValue"), true}},
                    m_privateSession, [self](const QJsonObject& result, const QJsonObject&) {
                        const QString loaded = result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value")).toString();
                        if (self && !self->m_token.isEmpty() && loaded.contains(self->m_token))
                            self->firstPageLoaded();
                    });
        return;
    }
    navigate(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}});
}

void BridgeBrowser::navigate(const QString& method, const QJsonObject& params)
{
    const quint64 asked = m_failures.navigationAsked();
    QPointer<BridgeBrowser> self(this);
    m_jar->call(method, params, m_privateSession, [self, asked](const QJsonObject& result, const QJsonObject&) {
        if (self)
            self->m_failures.navigationAnswered(asked, result.value(QStringLiteral("loaderId")).toString());
    });
}

void BridgeBrowser::goBack()
{
    goThroughHistory(-1);
}

void BridgeBrowser::goForward()
{
    goThroughHistory(+1);
}

int BridgeBrowser::historyStep(const QJsonArray& entries, int current, int direction) const
{
    // The bridge's own first page is no step back.
    for (int index = current + direction; index >= 0 && index < entries.size(); index += direction) {
        if (!entries.at(index).toObject().value(QStringLiteral("url")).toString().contains(m_token))
            return index;
    }
    return -1;
}

void BridgeBrowser::goThroughHistory(int direction)
{
    forgetOpener();
    if (!m_live || m_privateSession.isEmpty())
        return;
    QPointer<BridgeBrowser> self(this);
    m_jar->call(QStringLiteral("Page.getNavigationHistory"), {}, m_privateSession,
                [self, direction](const QJsonObject& result, const QJsonObject&) {
                    if (!self || !self->m_jar)
                        return;
                    const QJsonArray entries = result.value(QStringLiteral("entries")).toArray();
                    const int step = self->historyStep(entries, result.value(QStringLiteral("currentIndex")).toInt(), direction);
                    if (step < 0)
                        return;
                    self->navigate(QStringLiteral("Page.navigateToHistoryEntry"),
                                   {{QStringLiteral("entryId"), entries.at(step).toObject().value(QStringLiteral("id"))}});
                });
}

void BridgeBrowser::reload()
{
    if (!m_live && m_storageRefused && m_jar && !m_finished)
        openWindow();
    if (m_live && !m_privateSession.isEmpty())
        navigate(QStringLiteral("Page.reload"), {});
}

void BridgeBrowser::setZoom(double factor)
{
    if (!(factor > 0) || !std::isfinite(factor) || !m_live || m_privateSession.isEmpty())
        return;
    m_zoom = factor;
    applyZoom();
}

void BridgeBrowser::applyZoom()
{
    if (!m_parent || !m_live || m_privateSession.isEmpty())
        return;
    // Chromium draws an emulated page no bigger than its view: zoomed in,
    // the page is magnified as a pinch would (it keeps its layout and pans).
    const double magnified = m_zoom > 1 + 1e-6 ? m_zoom : 1.0;
    if (magnified != m_pageScale) {
        m_pageScale = magnified;
        m_jar->call(QStringLiteral("Emulation.setPageScaleFactor"), {{QStringLiteral("pageScaleFactor"), magnified}},
                    m_privateSession);
    }
    // Zoomed out, as with the browser's own zoom, the page lays out in the
    // view's size over the zoom and is drawn that much smaller.
    const double zoom = std::min(m_zoom, 1.0);
    if (zoom > 1 - 1e-6) {
        if (!m_zoomedSize.isEmpty())
            m_jar->call(QStringLiteral("Emulation.clearDeviceMetricsOverride"), {}, m_privateSession);
        m_zoomedSize = {};
        return;
    }
    m_zoomedSize = m_parent->size();
    m_jar->call(QStringLiteral("Emulation.setDeviceMetricsOverride"),
                {{QStringLiteral("width"), qMax(1, qRound(m_zoomedSize.width() / zoom))},
                 {QStringLiteral("height"), qMax(1, qRound(m_zoomedSize.height() / zoom))},
                 {QStringLiteral("deviceScaleFactor"), zoom * m_parent->devicePixelRatioF()},
                 {QStringLiteral("mobile"), false},
                 {QStringLiteral("scale"), zoom}},
                m_privateSession);
}

void BridgeBrowser::close()
{
    if (m_closing || m_finished || !m_jar)
        return;
    m_closing = true;
    // A page still coming is closed as soon as it is known.
    if (!m_targetId.isEmpty())
        m_jar->call(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), m_targetId}});
}

void BridgeBrowser::setNavigationFilter(void* ctx, orlo_cef_navigation_filter_fn filter)
{
    m_filterCtx = filter ? ctx : nullptr;
    m_filter = filter;
    applyFetch();
}

void BridgeBrowser::setCloseHandler(void* ctx, orlo_cef_close_fn onClose)
{
    m_closeCtx = ctx;
    m_onClose = onClose;
}

void BridgeBrowser::setClosedHandler(void* ctx, orlo_cef_closed_fn onClosed)
{
    m_closedCtx = ctx;
    m_onClosed = onClosed;
}

void BridgeBrowser::setFailureHandler(void* ctx, orlo_cef_failure_fn onFailure)
{
    m_failures.setHandler(ctx, onFailure);
    // Refused while the page was being made, before anyone could be told.
    if (m_storageRefused)
        m_failures.report(ORLO_CEF_FAILURE_STORAGE, m_startURL, {});
}

void BridgeBrowser::setPopupHandler(void* ctx, orlo_cef_popup_fn onPopup, orlo_cef_popup_ready_fn onReady)
{
    m_popupCtx = ctx;
    m_onPopup = onPopup;
    m_onPopupReady = onReady;
}

void BridgeBrowser::popupCreated(const QJsonObject& targetInfo)
{
    const QString targetId = targetInfo.value(QStringLiteral("targetId")).toString();
    // A confined or filtered page opens no popups.
    if (m_pinnedOrigin || m_filter) {
        m_jar->call(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), targetId}});
        return;
    }
    const QString url = targetInfo.value(QStringLiteral("url")).toString();
    m_pendingPopups.insert(targetId);
    if (isBlankOrEmpty(url)) {
        // Its address comes with its first navigation.
        QPointer<BridgeBrowser> self(this);
        QTimer::singleShot(5000, this, [self, targetInfo] {
            if (self && self->m_pendingPopups.contains(targetInfo.value(QStringLiteral("targetId")).toString()))
                self->popupInfoChanged(targetInfo, true);
        });
        return;
    }
    popupInfoChanged(targetInfo, true);
}

void BridgeBrowser::popupInfoChanged(const QJsonObject& targetInfo, bool final)
{
    const QString targetId = targetInfo.value(QStringLiteral("targetId")).toString();
    const QString url = targetInfo.value(QStringLiteral("url")).toString();
    if (isBlankOrEmpty(url) && !final)
        return;
    if (!m_pendingPopups.remove(targetId))
        return;
    if (m_onPopup) {
        void* popupCtx = nullptr;
        const QByteArray target = url.toUtf8();
        auto* view = static_cast<QWidget*>(m_onPopup(m_popupCtx, target.constData(), &popupCtx));
        if (view) {
            BridgeBrowser* popup = adopt(m_jar, view, targetId, popupCtx, m_onState, {});
            if (m_onPopupReady)
                m_onPopupReady(popupCtx, popup);
            return;
        }
    }
    m_jar->call(QStringLiteral("Target.closeTarget"), {{QStringLiteral("targetId"), targetId}});
    if (!isBlankOrEmpty(url) && m_live && !m_privateSession.isEmpty()) {
        // Shown in this page's place; a self-close later returns here.
        const QString opener = m_url;
        navigate(QStringLiteral("Page.navigate"), {{QStringLiteral("url"), url}});
        m_openerURL = opener;
    }
}

bool BridgeBrowser::asksForWindow(const QString& url)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_windowsAsked.removeIf([now](const QPair<QString, qint64>& asked) { return now - asked.second > 10000; });
    for (qsizetype i = 0; i < m_windowsAsked.size(); ++i) {
        if (!url.isEmpty() && m_windowsAsked.at(i).first == url) {
            m_windowsAsked.removeAt(i);
            return true;
        }
    }
    return false;
}

void BridgeBrowser::targetDestroyed()
{
    if (m_finished)
        return;
    if (m_foreign)
        m_foreign->removeEventFilter(this);
    if (m_container) {
        m_container->hide();
        m_container->deleteLater();
        m_container = nullptr;
    }
    if (m_onClose) {
        const QByteArray opener = m_openerURL.toUtf8();
        const QByteArray current = m_url.toUtf8();
        m_onClose(m_closeCtx, opener.constData(), current.constData());
    }
    finish();
}

void BridgeBrowser::targetCrashed()
{
    // The page's renderer ended: the application decides whether it comes
    // back.
    m_failures.loadStopped();
    // It comes back once by reloading; ended again before a load finished,
    // it stays down and the application is told.
    if (!m_reloadedAfterCrash) {
        m_reloadedAfterCrash = true;
        reload();
        return;
    }
    m_failures.report(ORLO_CEF_FAILURE_CRASH, m_url, {});
}

void BridgeBrowser::processEnded()
{
    m_jar = nullptr;
    targetDestroyed();
}

void BridgeBrowser::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    m_live = false;
    m_windowSearch.stop();
    X11WindowFinder::stopAwaiting(this);
    m_infoPoll.stop();
    m_failures.loadStopped();
    if (m_jar) {
        m_jar->removeBrowser(this);
        m_jar = nullptr;
    }
    if (m_onClosed)
        m_onClosed(m_closedCtx);
    deleteLater();
}

} // namespace orlo
