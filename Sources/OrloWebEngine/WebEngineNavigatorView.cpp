/*
 * Runs a browser panel on a web engine view and translates between the engine and a
 * NavigatorController. Commands such as loading, zooming and pausing go down to the page; starts,
 * ends and failures of loads go up to the controller once one is bound. The page class asks that
 * controller about navigations and script dialogs, and opens at most one pop-up window, on the
 * same profile and user agent. A load without progress for a set time is stopped. A contained view
 * refuses pop-ups, permission requests and downloads.
 */
#include "OrloWebEngine/WebEngineNavigatorView.h"
#include "OrloWebEngine/WebViewHost.h"

#include "OrloCore/Browser/NavigatorDownloadDestination.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFindTextResult>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>

namespace orlo {

namespace {

// setUserAgent finds the earlier script by this name to take it out before a new one goes in.
const QString agentScriptName = QStringLiteral("orlo-device-agent");

QString jsString(const QString& text)
{
    // A JSON document holds an array or an object, not a bare string, so the text is wrapped in an
    // array and the two brackets are cut off again. The text a"b becomes ["a\"b"] and then "a\"b",
    // quotes included, ready to stand in a script.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// What the engine's error codes mean to the user; the engine's own name for
// any other.
QString describeError(const QWebEngineLoadingInfo& info)
{
    // The codes listed are negative and HTTP statuses are positive, so a status such as 404
    // matches no case and is left to the domain checks below.
    switch (info.errorCode()) {
    case -102:
        return QStringLiteral("Could not connect to the server.");
    case -105:
    case -137:
        return QStringLiteral("A server with the specified hostname could not be found.");
    case -106:
        return QStringLiteral("The Internet connection appears to be offline.");
    case -7:
    case -118:
        return QStringLiteral("The request timed out.");
    case -101:
    case -100:
        return QStringLiteral("The network connection was lost.");
    default:
        break;
    }
    if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain)
        return QStringLiteral("The certificate for this server is invalid.");
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
        return QStringLiteral("The server answered with status %1.").arg(info.errorCode());
    return info.errorString().isEmpty() ? QStringLiteral("The page could not be loaded.") : info.errorString();
}

// Blocks until the user has answered, because the engine's dialog handlers must return the answer
// to the waiting page script.
NavigatorDialogAnswer showDialog(QWidget* over, const NavigatorDialogRequest& request)
{
    const std::unique_ptr<QMessageBox> box = WebEngineNavigatorView::dialogBox(request, over ? over->window() : nullptr);
    // A window that is not visible cannot usefully hold a window-modal box, so the box then blocks
    // the whole application.
    box->setWindowModality(over && over->window()->isVisible() ? Qt::WindowModal : Qt::ApplicationModal);
    box->exec();
    // dialogBox gives the field this name, and the two must stay alike. Alerts and confirms have
    // no field, and their answer carries an empty text.
    auto* field = box->findChild<QLineEdit*>(QStringLiteral("promptField"));
    return NavigatorDialogAnswer{box->buttonRole(box->clickedButton()) == QMessageBox::AcceptRole, field ? field->text() : QString()};
}

} // namespace

// Gives an emulated device's user agent to every request of a page.
class DeviceAgentInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    QByteArray agent;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        // With an empty agent the header is left alone and the engine sends its own.
        if (!agent.isEmpty())
            info.setHttpHeader("User-Agent", agent);
    }
};

// A page of the panel or its pop-up: navigations, windows and dialogs go to
// the owning view.
class NavigatorWebPage : public QWebEnginePage {
public:
    NavigatorWebPage(QWebEngineProfile* profile, WebEngineNavigatorView* owner, bool popup)
        : QWebEnginePage(profile), m_owner(owner), m_popup(popup)
    {
    }
    bool isPopup() const { return m_popup; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        NavigatorController* controller = m_owner ? m_owner->m_controller.data() : nullptr;
        // Without an owner or a bound controller the navigation is refused, so bind() has to come
        // before the first load.
        return controller && controller->allowsNavigation(url, type == NavigationTypeLinkClicked, isMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType) override
    {
        // The engine loads the requested address into the page returned; null means that no window
        // opens. The check stands beside the script setting made in setContained, and also covers
        // windows asked for by a link.
        return m_owner && !m_owner->m_contained ? m_owner->openPopup() : nullptr;
    }
    void javaScriptAlert(const QUrl& origin, const QString& message) override
    {
        (void)dialog(NavigatorDialogRequest::Kind::alert, origin, message, {});
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override
    {
        // A suppressed dialog has no answer and counts as Cancel.
        const auto answer = dialog(NavigatorDialogRequest::Kind::confirm, origin, message, {});
        return answer && answer->accepted;
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue, QString* result) override
    {
        // On Cancel, or when the dialog is suppressed, the result is left untouched and the page's
        // script gets no text.
        const auto answer = dialog(NavigatorDialogRequest::Kind::prompt, origin, message, defaultValue);
        if (!answer || !answer->accepted)
            return false;
        *result = answer->text;
        return true;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    std::optional<NavigatorDialogAnswer> dialog(NavigatorDialogRequest::Kind kind, const QUrl& origin, const QString& message,
                                                const QString& defaultText)
    {
        QPointer<WebEngineNavigatorView> owner = m_owner;
        NavigatorController* controller = owner ? owner->m_controller.data() : nullptr;
        // The governor knows a page by its address in memory. The navigationStarted calls pass the
        // same key, so the panel and its pop-up are kept apart.
        if (!controller || controller->dialogGovernor().shouldSuppressDialog(quintptr(this)))
            return std::nullopt;
        const NavigatorDialogRequest request{
            kind, NavigatorDialogPresentation::originLabel(origin.scheme(), origin.host(), std::max(origin.port(), 0)),
            NavigatorDialogPresentation::message(message), defaultText};
        // A presentDialog set from outside takes the place of the message box.
        if (owner->presentDialog)
            return owner->presentDialog(request);
        QWidget* over = m_popup ? owner->popupView() : owner->widget();
        return showDialog(over, request);
    }

    QPointer<WebEngineNavigatorView> m_owner;
    bool m_popup;
};

// Builds the box without showing it; the caller owns it and runs it. An alert has OK alone, a
// confirm adds Cancel, and a prompt adds a text field as well.
std::unique_ptr<QMessageBox> WebEngineNavigatorView::dialogBox(const NavigatorDialogRequest& request, QWidget* parent)
{
    auto box = std::make_unique<QMessageBox>(parent);
    // A page's text is never markup (a label would load an <img> of rich
    // text): the heading is plain, and the message is shown escaped.
    box->setTextFormat(Qt::PlainText);
    box->setText(request.heading);
    // The pre-wrap style keeps the message's own line breaks and runs of spaces, which rich text
    // would fold into single spaces.
    box->setInformativeText(QStringLiteral("<p style=\"white-space: pre-wrap\">") + request.message.toHtmlEscaped()
                            + QStringLiteral("</p>"));
    box->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    if (request.kind != NavigatorDialogRequest::Kind::alert)
        box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    if (request.kind == NavigatorDialogRequest::Kind::prompt) {
        auto* field = new QLineEdit(request.defaultText, box.get());
        field->setObjectName(QStringLiteral("promptField"));
        field->setFixedSize(280, 24);
        box->layout()->addWidget(field);
        field->setFocus();
    }
    return box;
}

// Runs when the load watch has gone a whole interval without progress. The page is asked how far
// its document is: one already interactive or complete is stopped without an error and keeps what
// it shows, while any other answer, an empty one included, is reported as a timeout.
void WebEngineNavigatorView::loadTimedOut()
{
    if (!m_page)
        return;
    // Read before the question is asked, because the answer comes later and the page may have
    // another address by then.
    const QUrl requested = m_page->requestedUrl();
    QPointer<WebEngineNavigatorView> self(this);
    m_page->runJavaScript(QStringLiteral("document.readyState"), [self, requested](const QVariant& state) {
        if (!self || !self->m_page)
            return;
        const bool whole = state.toString() == QLatin1String("complete") || state.toString() == QLatin1String("interactive");
        // Reported before the Stop below, so that the controller hears of the timeout ahead of any
        // cancelled load the stop itself brings.
        if (!whole && self->m_controller)
            self->m_controller->pageLoadTimedOut(requested.isValid() && !requested.isEmpty() ? std::optional(requested) : std::nullopt);
        self->m_page->triggerAction(QWebEnginePage::Stop);
    });
}

WebEngineNavigatorView::WebEngineNavigatorView(QWebEngineProfile* profile, QObject* parent)
    : QObject(parent), m_profile(profile), m_interceptor(std::make_unique<DeviceAgentInterceptor>())
{
    m_view = new QWebEngineView();
    m_view->setObjectName(QStringLiteral("navigatorWebView"));
    m_page = new NavigatorWebPage(profile, this, false);
    // The page's constructor gives it no parent. As the view's child it is deleted along with the
    // view.
    m_page->setParent(m_view);
    m_view->setPage(m_page);
    m_host = new WebViewHost(m_view);
    m_host->setObjectName(QStringLiteral("navigatorWebHost"));
    wirePage(m_page);
    m_loadWatch.setSingleShot(true);
    m_loadWatch.setInterval(NavigatorLoadTimeout::milliseconds());
    connect(&m_loadWatch, &QTimer::timeout, this, &WebEngineNavigatorView::loadTimedOut);
    // What the page receives moves its progress on.
    connect(m_page, &QWebEnginePage::loadProgress, this, [this] {
        // Restarting the timer makes it measure silence and not the length of the load: a slow
        // page that keeps progressing is not cut off. The check keeps progress reported after the
        // end from starting the watch again.
        if (m_loadWatch.isActive())
            m_loadWatch.start();
    });
    connect(m_page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // The engine's error page leaves the watch as it is. For other loads a start arms it, and
        // success, stop or failure ends it.
        if (!info.isErrorPage()) {
            if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
                m_loadWatch.start();
            else
                m_loadWatch.stop();
        }
        // The engine's own error page loads after a failure; it is no page
        // of the panel's.
        if (!m_controller || (info.isErrorPage() && info.status() != QWebEngineLoadingInfo::LoadFailedStatus))
            return;
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            // The governor hears of the new navigation before the controller does, under the key
            // that dialog() asks with.
            m_controller->dialogGovernor().navigationStarted(quintptr(m_page.data()));
            m_controller->pageNavigationStarted();
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            // A zoom set earlier may not have survived the navigation, so it is applied again;
            // nothing is set when the factor still holds.
            applyZoomFactor();
            m_controller->pageNavigationFinished();
            break;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            m_controller->pageNavigationFailed(NavigatorLoadError::cancelled());
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus: {
            // A page the server answered with an error status still shows.
            if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
                applyZoomFactor();
                m_controller->pageNavigationFinished();
                break;
            }
            // A load replaced by another one is no failure.
            if (info.errorCode() == -3) {
                m_controller->pageNavigationFailed(NavigatorLoadError::cancelled());
                break;
            }
            // Code -105, for example, is passed on with the text about the hostname that was not
            // found. The address is added only if the engine names a usable one.
            NavigatorLoadError error{QStringLiteral("engine"), info.errorCode(), describeError(info), std::nullopt};
            if (info.url().isValid() && !info.url().isEmpty())
                error.failingURL = info.url();
            m_controller->pageNavigationFailed(error);
            break;
        }
        }
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                // A renderer that ends normally is no fault and is not reported.
                if (m_controller && status != QWebEnginePage::NormalTerminationStatus)
                    m_controller->pageProcessEnded();
            });
    // A paused page that leaves the screen stops altogether: its scripts'
    // timers would otherwise keep its renderer busy.
    connect(m_page, &QWebEnginePage::visibleChanged, this, [this](bool visible) {
        // Completes a pause made while the page was on screen, when setPaused could stop its media
        // but not freeze it. Only an active page is changed, so one already frozen or discarded
        // stays as it is.
        if (!visible && m_paused && m_page->lifecycleState() == QWebEnginePage::LifecycleState::Active)
            m_page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
    });
    // A page cannot close its panel.
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, [] {});
    // The profile announces the downloads of every page that uses it, so each view on the same
    // profile hears them and has to pick out its own.
    connect(profile, &QWebEngineProfile::downloadRequested, this, &WebEngineNavigatorView::downloadRequested);
}

WebEngineNavigatorView::~WebEngineNavigatorView()
{
    // The pop-up window has no parent that would delete it. Until it goes, its page finds no owner
    // and refuses navigations and dialogs.
    if (m_popupWindow)
        m_popupWindow->deleteLater();
    // The page is the view's child; the view goes with its host, wherever
    // that is laid out.
    delete m_host.data();
}

void WebEngineNavigatorView::setContained(bool contained)
{
    // Without this return a repeated call with true would connect the refusals below a second
    // time.
    if (contained == m_contained)
        return;
    m_contained = contained;
    m_page->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, !contained);
    // The feed plays when the user opens it, without a click in the page.
    m_page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !contained);
    if (!contained)
        return;
    QWebEnginePage* page = m_page;
    // Each request is answered at once with a refusal, so the user is never asked. The page is the
    // receiver as well as the sender, so the connection ends with it.
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
            [page](const QUrl& origin, QWebEnginePage::Feature feature) {
                page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(page, &QWebEnginePage::fileSystemAccessRequested, page,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(page, &QWebEnginePage::registerProtocolHandlerRequested, page,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

void WebEngineNavigatorView::wirePage(NavigatorWebPage* page)
{
    // The panel and its pop-up share one interceptor, so a single change of its agent reaches the
    // requests of both.
    page->setUrlRequestInterceptor(m_interceptor.get());
    connect(page, &QWebEnginePage::fullScreenRequested, page, [](QWebEngineFullScreenRequest request) { request.accept(); });
    // The interceptor changes what servers are told; this script changes what the page's own
    // scripts read from navigator.
    if (m_userAgent) {
        QWebEngineScript script;
        script.setName(agentScriptName);
        // It has to run before the page's scripts, and in their world, or they would read the
        // engine's values. Documents that exist already keep what they have until they are loaded
        // again.
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        // appVersion is the agent without its leading "Mozilla/": "Mozilla/5.0 (X)" gives "5.0
        // (X)". jsString supplies the quotes around the inserted agent.
        script.setSourceCode(QStringLiteral("(function(){var ua=%1;['userAgent','appVersion'].forEach(function(k){"
                                            "Object.defineProperty(Navigator.prototype,k,{configurable:true,get:function()"
                                            "{return k==='userAgent'?ua:ua.replace(/^Mozilla\\//,'');}});});})()")
                                 .arg(jsString(*m_userAgent)));
        page->scripts().insert(script);
    }
}

void WebEngineNavigatorView::bind(NavigatorController* controller) { m_controller = controller; }

QWidget* WebEngineNavigatorView::widget() { return m_host; }

void WebEngineNavigatorView::load(const QUrl& url) { m_page->load(url); }

void WebEngineNavigatorView::reload() { m_page->triggerAction(QWebEnginePage::Reload); }

void WebEngineNavigatorView::stop() { m_page->triggerAction(QWebEnginePage::Stop); }

void WebEngineNavigatorView::goBack() { m_page->triggerAction(QWebEnginePage::Back); }

void WebEngineNavigatorView::goForward() { m_page->triggerAction(QWebEnginePage::Forward); }

std::optional<QUrl> WebEngineNavigatorView::url() const
{
    const QUrl address = m_page->url();
    return address.isEmpty() ? std::nullopt : std::optional(address);
}

std::optional<QString> WebEngineNavigatorView::title() const
{
    const QString text = m_page->title();
    // The engine titles an untitled page with its address.
    if (text.isEmpty() || text == m_page->url().toString() || text == m_page->url().toString(QUrl::RemoveScheme).mid(2))
        return std::nullopt;
    return text;
}

bool WebEngineNavigatorView::canGoBack() const { return m_page->action(QWebEnginePage::Back)->isEnabled(); }

bool WebEngineNavigatorView::canGoForward() const { return m_page->action(QWebEnginePage::Forward)->isEnabled(); }

void WebEngineNavigatorView::setPageZoom(double factor)
{
    // The factor is stored as given and only the product is clamped. A page zoom of 1.5 at a scale
    // of 0.5 gives 0.75, and the 1.5 applies in full once the scale is 1 again.
    m_pageZoom = factor;
    applyZoomFactor();
}

void WebEngineNavigatorView::setScale(double scale)
{
    m_scale = scale;
    applyZoomFactor();
}

double WebEngineNavigatorView::zoomFactor() const { return m_page->zoomFactor(); }

void WebEngineNavigatorView::applyZoomFactor()
{
    // The one place the engine's zoom is set: page zoom times the host's
    // scale, within what the engine takes.
    const double factor = std::clamp(m_pageZoom * m_scale, minimumZoomFactor, maximumZoomFactor);
    // Leaves the engine alone when nothing changes, as this also runs after each load that ends
    // with a page.
    if (factor != m_page->zoomFactor())
        m_page->setZoomFactor(factor);
}

void WebEngineNavigatorView::find(const QString& text, bool backward, std::function<void(bool found)> done)
{
    // The result arrives later. If the view has gone by then, done is not called.
    QPointer<WebEngineNavigatorView> self(this);
    m_page->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
                     [self, done = std::move(done)](const QWebEngineFindTextResult& result) {
                         if (self)
                             done(result.numberOfMatches() > 0);
                     });
}

void WebEngineNavigatorView::clearSelection()
{
    // An empty search ends the find and its highlights; the script then drops the page's own
    // selection too. It runs in a world apart from the page's scripts.
    m_page->findText(QString());
    m_page->runJavaScript(QStringLiteral("window.getSelection().removeAllRanges()"), QWebEngineScript::ApplicationWorld);
}

void WebEngineNavigatorView::setUserAgent(const std::optional<QString>& userAgent)
{
    // The stored agent and the interceptor's are set before the loop, because wirePage builds the
    // new script from the stored one. Without an agent no script is added and the engine's own
    // values return.
    m_userAgent = userAgent;
    m_interceptor->agent = userAgent ? userAgent->toUtf8() : QByteArray();
    // The cast holds because openPopup puts nothing but a NavigatorWebPage into the pop-up's view.
    for (NavigatorWebPage* page : {m_page.data(), m_popupView ? static_cast<NavigatorWebPage*>(m_popupView->page()) : nullptr}) {
        if (!page)
            continue;
        // The old script must go first, or both would run in each new document.
        for (const QWebEngineScript& script : page->scripts().find(agentScriptName))
            page->scripts().remove(script);
        wirePage(page);
    }
}

void WebEngineNavigatorView::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    // The visibleChanged handler reads this flag, and freezes the page if it is hidden later while
    // still paused.
    m_paused = paused;
    // A hidden page stops altogether (timers and media); a page on screen
    // cannot be frozen, so its playing media pause and resume instead.
    const QString media = paused
        ? QStringLiteral("document.querySelectorAll('video,audio').forEach(function(m){if(!m.paused){m.dataset.orloPaused='1';m.pause();}})")
        : QStringLiteral("document.querySelectorAll('[data-orlo-paused]').forEach(function(m){delete m.dataset.orloPaused;m.play();})");
    // Pausing marks just the media that were playing, so what the user had stopped stays stopped
    // on resume. The script's dataset.orloPaused is the data-orlo-paused attribute that the resume
    // script looks for.
    if (paused) {
        // Asked for before the page is frozen, as a frozen page runs no scripts.
        m_page->runJavaScript(media, QWebEngineScript::ApplicationWorld);
        if (!m_page->isVisible())
            m_page->setLifecycleState(QWebEnginePage::LifecycleState::Frozen);
    } else {
        // The page has to be active again before the script that resumes its media can run.
        if (m_page->lifecycleState() != QWebEnginePage::LifecycleState::Active)
            m_page->setLifecycleState(QWebEnginePage::LifecycleState::Active);
        m_page->runJavaScript(media, QWebEngineScript::ApplicationWorld);
    }
}

void WebEngineNavigatorView::exitFullScreen() { m_page->triggerAction(QWebEnginePage::ExitFullScreen); }

void WebEngineNavigatorView::dismissPopup()
{
    // Closing also deletes the window, which openPopup marks to be deleted on close.
    if (m_popupWindow)
        m_popupWindow->close();
}

QWebEnginePage* WebEngineNavigatorView::page() const { return m_page; }

QWebEngineView* WebEngineNavigatorView::popupView() const { return m_popupView; }

QWidget* WebEngineNavigatorView::popupWindow() const { return m_popupWindow; }

// Builds a window with a page on the panel's profile, so both share cookies and storage, and
// returns the page for the engine to load into. The window owns the view, and the view owns the
// page.
NavigatorWebPage* WebEngineNavigatorView::openPopup()
{
    // One pop-up at a time: a second closes the first.
    if (m_popupWindow) {
        m_popupWindow->close();
        // close() leaves the deletion for a later turn of the event loop. Deleting here takes the
        // old view and page away before the new ones are made.
        delete m_popupWindow.data();
    }
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setObjectName(QStringLiteral("navigatorPopup"));
    window->resize(720, 800);
    window->setWindowTitle(NavigatorPopupTitle::title(std::nullopt));
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QWebEngineView(window);
    auto* page = new NavigatorWebPage(m_profile, this, true);
    page->setParent(view);
    view->setPage(page);
    layout->addWidget(view);
    wirePage(page);
    QPointer<QWidget> shown(window);
    const auto retitle = [shown, page] {
        if (shown)
            shown->setWindowTitle(NavigatorPopupTitle::title(page->url().isEmpty() ? std::nullopt : std::optional(page->url())));
    };
    // The pop-up tells the governor of its starts, but its loads do not reach the controller as
    // the panel's do. With the window as context, the connection ends when the window goes.
    connect(page, &QWebEnginePage::loadingChanged, window, [this, page, retitle](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus && m_controller)
            m_controller->dialogGovernor().navigationStarted(quintptr(page));
        retitle();
    });
    connect(page, &QWebEnginePage::urlChanged, window, retitle);
    // Unlike the panel, a pop-up may close itself from its own script.
    connect(page, &QWebEnginePage::windowCloseRequested, window, &QWidget::close);
    m_popupWindow = window;
    m_popupView = view;
    // Centres the window on the panel's screen, or on the primary one if the panel has none. For a
    // free area of 1920 by 1080 at the origin, 959,539 less the window's own centre 359,399 puts
    // it at 600,140.
    if (QScreen* screen = m_view && m_view->screen() ? m_view->screen() : QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    window->show();
    window->raise();
    window->activateWindow();
    return page;
}

void WebEngineNavigatorView::downloadRequested(QWebEngineDownloadRequest* download)
{
    QWebEnginePage* from = download->page();
    const bool panelPage = from == m_page;
    // Downloads of other pages on the profile are left for their own views: they are neither
    // accepted nor cancelled here.
    if (!panelPage && (!m_popupView || from != m_popupView->page()))
        return;
    if (m_contained) {
        download->cancel();
        // An empty path tells listeners that a download was asked for but not started.
        emit downloadStarted(QString());
        return;
    }
    const QString folder = downloadFolder ? downloadFolder() : QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    std::optional<QString> path;
    if (!folder.isEmpty())
        path = NavigatorDownloadDestination::uniquePath(download->suggestedFileName(), folder,
                                                         [](const QString& p) { return QFile::exists(p); });
    // There is no path if the folder is empty or no free name was found; the download is then
    // refused as in a contained view.
    if (!path) {
        download->cancel();
        emit downloadStarted(QString());
        return;
    }
    // The engine takes folder and name apart: /home/u/a.pdf becomes /home/u and a.pdf. Both have
    // to be set before accept().
    const QFileInfo target(*path);
    download->setDownloadDirectory(target.path());
    download->setDownloadFileName(target.fileName());
    QPointer<WebEngineNavigatorView> self(this);
    // Only an interrupted download of the panel's page is reported. A cancelled one has another
    // state, and a pop-up's interruptions are passed over.
    connect(download, &QWebEngineDownloadRequest::stateChanged, this, [self, download, panelPage](QWebEngineDownloadRequest::DownloadState state) {
        if (!self || !panelPage || state != QWebEngineDownloadRequest::DownloadInterrupted || !self->m_controller)
            return;
        self->m_controller->pageDownloadFailed(NavigatorLoadError{QStringLiteral("download"), int(download->interruptReason()),
                                                                  download->interruptReasonString(), download->url()});
    });
    // Called last, when the target and the failure report are in place. The signal after it
    // carries the full path chosen.
    download->accept();
    emit downloadStarted(*path);
}

} // namespace orlo
