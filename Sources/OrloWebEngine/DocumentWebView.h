#pragma once

#include "OrloSessionUI/WebView/DocumentView.h"

#include <QWebEngineScript>

#include <functional>
#include <optional>

class QWebEnginePage;
class QWebEngineView;

namespace orlo {

class LocalPage;
class PageRelay;
class WebViewHost;

// A document view on the web engine: one view on a LocalPage.
class DocumentWebView : public DocumentView {
    Q_OBJECT

public:
    explicit DocumentWebView(Callbacks callbacks = {}, bool rendersDiagrams = false, QWidget* parent = nullptr);
    ~DocumentWebView() override;

    // The engine's view of a document view made by create().
    static DocumentWebView* of(DocumentView* view) { return qobject_cast<DocumentWebView*>(view); }

    void setCallbacks(Callbacks callbacks) override;
    void render(const Content& content) override;
    bool isLoading() const override;
    void runScript(const QString& script, std::function<void(const QVariant&)> done = {}) override;
    void changedInPlace() override { m_changedInPlace = true; }

    QWebEngineView* engineView() const { return m_view; }
    QWebEnginePage* page() const;
    LocalPage* localPage() const { return m_page; }

protected:
    void changeEvent(QEvent* event) override;

private:
    // Whether the view's palette, the application's theme, is dark.
    bool paletteIsDark() const;
    void followScheme();
    void loadPage(const QString& html, const std::optional<QUrl>& baseUrl);
    bool linkActivated(const QUrl& clicked);
    void pageFinished(bool ok);
    void reveal(const QString& anchorId);
    void scrollToAnchor(const QString& elementId);
    void deliver(const QJsonValue& body);
    void showContextMenu(const QPoint& position);

    QWebEngineView* m_view = nullptr;
    WebViewHost* m_host = nullptr;
    LocalPage* m_page = nullptr;
    PageRelay* m_relay = nullptr;
    // The diagram script; without source when the view draws no diagrams.
    QWebEngineScript m_diagrams;
    // Page scripts asking for the colour scheme get the theme's.
    QWebEngineScript m_schemeQuery;
    bool m_dark = false;
    // The scheme the page last loaded was shown in.
    bool m_shownDark = false;
    Callbacks m_callbacks;

    // The page last loaded; the page shown unless m_changedInPlace.
    std::optional<QString> m_rendered;
    bool m_changedInPlace = false;
    std::optional<QUrl> m_renderedBaseUrl;
    std::optional<QUrl> m_documentUrl;
    std::optional<double> m_pendingScrollY;
    qint64 m_loadGeneration = 0;
    std::optional<DocumentFocus> m_pendingFocus;
    std::optional<qint64> m_revealed;
    // Goes with the view's own members, before its page (a child): the
    // engine answers the page's open questions as the page goes, with
    // nothing, and those answers must not load it again.
    QObject m_alive;
};

} // namespace orlo
