#include "OrloWebEngine/DocumentWebView.h"

#include "OrloWebEngine/LocalPage.h"
#include "OrloWebEngine/PageRelay.h"
#include "OrloWebEngine/WebViewHost.h"

#include "OrloCore/Review/EditorLink.h"
#include "OrloSessionUI/Pages/MermaidAsset.h"
#include "OrloSessionUI/Pages/PageStyles.h"
#include "OrloSessionUI/WebView/PageAddress.h"

#include <QEvent>
#include <QFile>
#include <QVBoxLayout>
#include <QJsonValue>
#include <QMenu>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace orlo {

namespace {

// Gives page scripts window.orlo.postMessage(message); messages posted before
// the channel is connected are sent once it is, in order.
constexpr QStringView bridgeShim = uR"JS(
(function () {
  if (window.orlo) return;
  var pending = [];
  var relay = null;
  window.orlo = {
    postMessage: function (message) {
      if (relay) relay.postMessage(message);
      else pending.push(message);
    }
  };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    relay = channel.objects.orlo;
    pending.forEach(function (message) { relay.postMessage(message); });
    pending = [];
  });
})();
)JS";

// Keeps the page's body out of layout until the document has been parsed.
// A page served under the application's scheme arrives in 64 KiB pieces, and
// the engine lays out and paints everything parsed so far after each one: a
// 2 MB document was laid out forty times over, growing each time. Parsed
// whole, it is laid out once.
constexpr QStringView streamingScript = uR"JS(
(function () {
  if (!document.adoptedStyleSheets) return;
  var sheet = new CSSStyleSheet();
  sheet.replaceSync('body { content-visibility: hidden; }');
  document.adoptedStyleSheets = document.adoptedStyleSheets.concat([sheet]);
  document.addEventListener('DOMContentLoaded', function () {
    document.adoptedStyleSheets = document.adoptedStyleSheets.filter(function (each) { return each !== sheet; });
  }, { once: true });
})();
)JS";

std::optional<QString> bridgeScriptSource()
{
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channel.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(channel.readAll()).append(bridgeShim);
}

} // namespace

DocumentWebView::DocumentWebView(Callbacks callbacks, bool rendersDiagrams, QWidget* parent)
    : DocumentView(parent), m_view(new QWebEngineView()), m_host(new WebViewHost(m_view, this)), m_page(new LocalPage(this)),
      m_callbacks(std::move(callbacks))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_host);
    setFocusProxy(m_host);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this, &DocumentWebView::showContextMenu);
    // Opaque, in the theme's colour: the engine shows no frame at all of a
    // page with a see-through background until the view is resized.
    m_dark = paletteIsDark();
    m_shownDark = m_dark;
    m_page->setBackgroundColor(PageStyles::canvas(m_dark));
    m_schemeQuery.setName(QStringLiteral("orlo-scheme"));
    m_schemeQuery.setSourceCode(PageStyles::schemeQueryScript(m_dark));
    m_schemeQuery.setInjectionPoint(QWebEngineScript::DocumentCreation);
    m_schemeQuery.setWorldId(QWebEngineScript::ApplicationWorld);
    m_schemeQuery.setRunsOnSubFrames(false);
    m_page->scripts().insert(m_schemeQuery);
    if (m_callbacks.onEvent) {
        if (const auto source = bridgeScriptSource()) {
            m_relay = new PageRelay([self = QPointer<DocumentWebView>(this)](const QJsonValue& body) {
                if (self)
                    self->deliver(body);
            }, this);
            auto* channel = new QWebChannel(m_page);
            channel->registerObject(QLatin1String(ReviewBridge::handlerName), m_relay);
            m_page->setWebChannel(channel, QWebEngineScript::MainWorld);
            QWebEngineScript bridge;
            bridge.setName(QStringLiteral("orlo-bridge"));
            bridge.setSourceCode(*source);
            bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
            bridge.setWorldId(QWebEngineScript::MainWorld);
            bridge.setRunsOnSubFrames(false);
            m_page->scripts().insert(bridge);
        }
    }
    QWebEngineScript streaming;
    streaming.setName(QStringLiteral("orlo-parse-whole"));
    streaming.setSourceCode(streamingScript.toString());
    streaming.setInjectionPoint(QWebEngineScript::DocumentCreation);
    streaming.setWorldId(QWebEngineScript::ApplicationWorld);
    streaming.setRunsOnSubFrames(false);
    m_page->scripts().insert(streaming);
    if (rendersDiagrams) {
        if (const auto source = MermaidAsset::userScriptSource()) {
            // Apart from the page's own scripts, once the document is parsed.
            m_diagrams.setName(QStringLiteral("orlo-diagrams"));
            m_diagrams.setSourceCode(*source);
            m_diagrams.setInjectionPoint(QWebEngineScript::DocumentReady);
            m_diagrams.setWorldId(QWebEngineScript::ApplicationWorld);
            m_diagrams.setRunsOnSubFrames(false);
        }
    }
    m_page->onLinkActivated = [this](const QUrl& clicked) { return linkActivated(clicked); };
    connect(m_page, &LocalPage::shown, this, &DocumentWebView::pageFinished);
    m_view->setPage(m_page);
}

DocumentWebView::~DocumentWebView()
{
    // The view goes before its page, as when it was made first.
    delete m_host;
}

void DocumentWebView::setCallbacks(Callbacks callbacks)
{
    m_callbacks = std::move(callbacks);
}

bool DocumentWebView::isLoading() const
{
    return m_page->isLoading();
}

QWebEnginePage* DocumentWebView::page() const
{
    return m_page;
}

void DocumentWebView::runScript(const QString& script, std::function<void(const QVariant&)> done)
{
    if (done)
        m_page->runJavaScript(script, QWebEngineScript::MainWorld, std::move(done));
    else
        m_page->runJavaScript(script, QWebEngineScript::MainWorld);
}

void DocumentWebView::render(const Content& content)
{
    if (m_rendered && !m_changedInPlace && *m_rendered == content.html && m_renderedBaseUrl == content.baseUrl) {
        m_documentUrl = content.documentUrl;
        if (content.focus && m_revealed != content.focus->generation) {
            m_revealed = content.focus->generation;
            reveal(content.focus->anchorId);
        }
        return;
    }
    const bool keepsScroll = m_rendered && content.documentUrl && m_documentUrl
        && PageAddress::sameFile(*content.documentUrl, *m_documentUrl);
    m_rendered = content.html;
    m_changedInPlace = false;
    m_renderedBaseUrl = content.baseUrl;
    m_documentUrl = content.documentUrl;
    m_pendingFocus = content.focus;
    m_revealed = content.focus ? std::optional(content.focus->generation) : std::nullopt;
    const qint64 generation = ++m_loadGeneration;
    m_pendingScrollY.reset();
    if (!keepsScroll) {
        loadPage(content.html, content.baseUrl);
        return;
    }
    const QPointer<QObject> alive(&m_alive);
    m_page->runJavaScript(ReviewBridge::readScrollCall(), QWebEngineScript::ApplicationWorld,
                          [this, alive, generation, html = content.html, base = content.baseUrl](const QVariant& answer) {
                              // The view is going, or a newer render has
                              // started its own load.
                              if (!alive || m_loadGeneration != generation)
                                  return;
                              bool isNumber = false;
                              const double y = answer.toDouble(&isNumber);
                              if (isNumber && answer.isValid())
                                  m_pendingScrollY = y;
                              loadPage(html, base);
                          });
}

void DocumentWebView::loadPage(const QString& html, const std::optional<QUrl>& baseUrl)
{
    // The diagram library is large: a page without a diagram does without it.
    if (!m_diagrams.sourceCode().isEmpty()) {
        const bool wanted = html.contains(u"<code class=\"language-mermaid\">");
        const bool present = m_page->scripts().contains(m_diagrams);
        if (wanted && !present)
            m_page->scripts().insert(m_diagrams);
        else if (!wanted && present)
            m_page->scripts().remove(m_diagrams);
    }
    // A palette changed since: the page comes in the theme now.
    followScheme();
    m_shownDark = m_dark;
    m_page->show(PageStyles::inScheme(html, m_dark), baseUrl);
}

bool DocumentWebView::paletteIsDark() const
{
    return palette().color(QPalette::Window).lightnessF() < 0.5f;
}

void DocumentWebView::changeEvent(QEvent* event)
{
    // Once every widget has taken the new palette: a parent may hear of the
    // change after its children.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        QMetaObject::invokeMethod(this, &DocumentWebView::followScheme, Qt::QueuedConnection);
    DocumentView::changeEvent(event);
}

// A theme switch: the page shown takes the new scheme in place, keeping its
// scroll offset and what was appended to it; pages loaded later come in it.
void DocumentWebView::followScheme()
{
    const bool dark = paletteIsDark();
    if (dark == m_dark)
        return;
    m_dark = dark;
    m_page->setBackgroundColor(PageStyles::canvas(dark));
    m_page->scripts().remove(m_schemeQuery);
    m_schemeQuery.setSourceCode(PageStyles::schemeQueryScript(dark));
    m_page->scripts().insert(m_schemeQuery);
    // A page still loading is switched once it has loaded.
    if (m_rendered && !m_page->isLoading()) {
        m_shownDark = dark;
        m_page->runJavaScript(PageStyles::schemeSwitchScript(dark), QWebEngineScript::ApplicationWorld);
    }
}

void DocumentWebView::pageFinished(bool ok)
{
    if (ok) {
        if (m_shownDark != m_dark) {
            m_shownDark = m_dark;
            m_page->runJavaScript(PageStyles::schemeSwitchScript(m_dark), QWebEngineScript::ApplicationWorld);
        }
        if (m_pendingScrollY) {
            const double y = *m_pendingScrollY;
            m_pendingScrollY.reset();
            m_page->runJavaScript(ReviewBridge::restoreScrollCall(y), QWebEngineScript::ApplicationWorld);
        }
        if (m_pendingFocus) {
            const QString anchor = m_pendingFocus->anchorId;
            m_pendingFocus.reset();
            reveal(anchor);
        }
    }
    emit pageLoaded(ok);
}

void DocumentWebView::reveal(const QString& anchorId)
{
    // orloReveal is the page's own function, in the page's world.
    m_page->runJavaScript(ReviewBridge::revealCall(anchorId), QWebEngineScript::MainWorld);
}

void DocumentWebView::scrollToAnchor(const QString& elementId)
{
    m_page->runJavaScript(ReviewBridge::scrollToAnchorCall(elementId), QWebEngineScript::ApplicationWorld);
}

void DocumentWebView::deliver(const QJsonValue& body)
{
    if (const auto event = ReviewBridge::event(body); event && m_callbacks.onEvent)
        m_callbacks.onEvent(*event);
}

bool DocumentWebView::linkActivated(const QUrl& clicked)
{
    if (clicked.isEmpty())
        return true;
    const std::optional<QUrl> target = PageAddress::linkTarget(clicked, m_page->address(), m_page->baseUrl());
    if (!target)
        return false;
    const QUrl& url = *target;
    // An anchor of a page without a base: the page scrolls by itself.
    if (url.toString(QUrl::FullyEncoded).startsWith(u"about:blank#"))
        return true;
    if (PageAddress::isOwnAnchor(url, m_documentUrl)) {
        scrollToAnchor(url.fragment(QUrl::FullyDecoded));
        return false;
    }
    // A fragment of the page's own address (its contents column, a bare
    // "#section" on a page whose base is the document's folder) scrolls the
    // page, whether or not the owner takes file links.
    if (url.isLocalFile() && PageAddress::isInPage(url, m_renderedBaseUrl))
        return true;
    if (m_callbacks.onFileLink && url.isLocalFile() && m_callbacks.onFileLink(url))
        return false;
    if (url.scheme() == QLatin1String(EditorLink::scheme)) {
        if (const auto link = EditorLink::parse(url); link && m_callbacks.onEditorLink)
            m_callbacks.onEditorLink(*link);
        return false;
    }
    if (openExternally)
        openExternally(url);
    return false;
}

void DocumentWebView::showContextMenu(const QPoint& position)
{
    // Reading actions only: no navigation, reload or page source.
    QMenu menu(this);
    const QWebEngineContextMenuRequest* request = m_view->lastContextMenuRequest();
    if (m_page->hasSelection())
        menu.addAction(m_page->action(QWebEnginePage::Copy));
    if (request && request->linkUrl().isValid())
        menu.addAction(m_page->action(QWebEnginePage::CopyLinkToClipboard));
    menu.addAction(m_page->action(QWebEnginePage::SelectAll));
    menu.exec(m_view->mapToGlobal(position));
}

} // namespace orlo
