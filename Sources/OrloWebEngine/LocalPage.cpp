#include "OrloWebEngine/LocalPage.h"

#include "OrloSessionUI/WebView/EngineGraphicsContext.h"
#include "OrloSessionUI/WebView/PageAddress.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace orlo {

namespace {

// When a page whose load's end the engine may not report is asked again what
// it shows: soon while its document loads, later after it was loaded again
// (its end is most often reported, and a loaded machine is slow to start it).
constexpr int loadingCheckDelay = 200;
constexpr int reloadCheckDelay = 3000;
// How often a load of the page that the engine cancelled is made again.
constexpr int maxReloads = 3;

// Pages by host. Scheme requests arrive on the main thread.
QHash<QString, QPointer<LocalPage>>& pages()
{
    static QHash<QString, QPointer<LocalPage>> registry;
    return registry;
}

class PageServer : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QPointer<LocalPage> page = pages().value(job->requestUrl().host());
        if (!page || job->requestMethod() != "GET") {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* body = new QBuffer(job);
        body->setData(page->content());
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), body);
    }
};

// Local pages load nothing from the network or from files: only their own
// scheme and inline data.
class LocalOnly : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String(PageAddress::scheme) && scheme != u"data" && scheme != u"blob" && scheme != u"about")
            info.block(true);
    }
};

QWebEngineProfile* sharedProfile()
{
    static QPointer<QWebEngineProfile> shared;
    if (!shared) {
        EngineGraphicsContext::ensureCreated();
        // Without a storage name the profile is off the record: nothing of
        // these pages is written to disk.
        shared = new QWebEngineProfile(QCoreApplication::instance());
        shared->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        shared->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        shared->installUrlSchemeHandler(PageAddress::scheme, new PageServer(shared));
        shared->setUrlRequestInterceptor(new LocalOnly(shared));
        QWebEngineSettings* settings = shared->settings();
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
        // Addresses of schemes the engine does not know (mailto, the
        // application's own links) reach acceptNavigationRequest only when
        // the user activated them; the page never hands them on itself.
        settings->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
    }
    return shared;
}

void registerOnStart()
{
    LocalPage::registerScheme();
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(registerOnStart)

void LocalPage::registerScheme()
{
    if (QWebEngineUrlScheme::schemeByName(PageAddress::scheme).name() == PageAddress::scheme)
        return;
    QWebEngineUrlScheme scheme(PageAddress::scheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // A local scheme: only pages of local schemes may link to or load it.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

LocalPage::LocalPage(QObject* parent) : QWebEnginePage(sharedProfile(), parent)
{
    static quint64 next = 0;
    m_host = QStringLiteral("page-%1").arg(++next);
    pages().insert(m_host, this);
    connect(this, &QWebEnginePage::loadingChanged, this, &LocalPage::loadingChanged);
    m_check.setSingleShot(true);
    connect(&m_check, &QTimer::timeout, this, &LocalPage::checkShown);
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
        // Never a window of its own: a link opened "in a new window" is
        // handled like any activated link.
        if (request.isUserInitiated() && onLinkActivated)
            onLinkActivated(request.requestedUrl());
    });
}

LocalPage::~LocalPage()
{
    pages().remove(m_host);
}

void LocalPage::show(const QString& html, const std::optional<QUrl>& baseUrl)
{
    m_content = html.toUtf8();
    m_baseUrl = baseUrl;
    m_reloads = 0;
    loadContent();
}

void LocalPage::loadContent()
{
    m_address = PageAddress::pageUrl(m_host, m_baseUrl, ++m_loads);
    m_loading = true;
    m_check.stop();
    load(m_address);
}

bool LocalPage::isOwnLoad(const QUrl& url) const
{
    // Each load has an address of its own: the load's number tells it apart.
    return url.scheme() == m_address.scheme() && url.host() == m_host && url.query() == m_address.query();
}

void LocalPage::loadingChanged(const QWebEngineLoadingInfo& load)
{
    if (!m_loading || load.status() == QWebEngineLoadingInfo::LoadStartedStatus)
        return;
    // The engine keeps one record of loading for the page, whatever number
    // of navigations overlap. A link the page hands on starts and stops a
    // navigation of its own, which most often cancels the page's load without
    // a word; its end can also come under the page's address, as a failure
    // or a stop, while the page's load goes on, and then the engine may not
    // report the end of that load. Only a success under the page's own
    // address is sure; after any other end the page is asked what it shows.
    if (load.status() == QWebEngineLoadingInfo::LoadSucceededStatus && isOwnLoad(load.url()))
        finish(true);
    else
        checkShown();
}

void LocalPage::checkShown()
{
    const QPointer<QObject> alive(&m_alive);
    const quint64 asked = m_loads;
    runJavaScript(QStringLiteral("[location.href, document.readyState]"), QWebEngineScript::ApplicationWorld,
                  [self = this, alive, asked](const QVariant& answer) {
                      // The page is going: its base's destructor answers.
                      if (!alive || !self->m_loading || self->m_loads != asked)
                          return;
                      const QVariantList state = answer.toList();
                      const bool own = state.size() == 2 && self->isOwnLoad(QUrl(state[0].toString()));
                      if (own && state[1].toString() == u"complete") {
                          self->finish(true); // loaded, its end not reported
                      } else if (own) {
                          self->m_check.start(loadingCheckDelay); // still loading
                      } else if (self->m_reloads < maxReloads) {
                          // The earlier page still shows, or no page answers
                          // (its renderer is gone): the load was cancelled,
                          // or is late. It is made again, and the page asked
                          // again should its end not be reported.
                          ++self->m_reloads;
                          self->loadContent();
                          self->m_check.start(reloadCheckDelay);
                      } else {
                          self->finish(false);
                      }
                  });
}

void LocalPage::finish(bool ok)
{
    m_loading = false;
    m_check.stop();
    emit shown(ok);
}

bool LocalPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (type != NavigationTypeLinkClicked) {
        // The page's own loads, reloads and history. Nothing else: the engine
        // would hand an address of an unknown scheme to the desktop.
        const QString scheme = url.scheme();
        return scheme == QLatin1String(PageAddress::scheme) || scheme == u"about" || scheme == u"data";
    }
    if (!isMainFrame)
        return false;
    return onLinkActivated && onLinkActivated(url);
}

void LocalPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&)
{
    // Page messages (for example a blocked image) are not the user's concern.
}

} // namespace orlo
