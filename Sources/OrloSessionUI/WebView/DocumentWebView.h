#pragma once

#include "OrloSessionUI/Pages/ReviewBridge.h"

#include <QUrl>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <functional>
#include <optional>

namespace orlo {

class LocalPage;
class PageRelay;
struct EditorLink;

// A request to reveal one element of the page; a new generation repeats it.
struct DocumentFocus {
    QString anchorId;
    qint64 generation = 0;
    bool operator==(const DocumentFocus&) const = default;
};

// Shows one generated page and keeps it in step with its inputs: the same
// page and base load nothing, a new page of the same document keeps the
// reader's scroll offset, a focus reveals its anchor once per generation.
// Every activated link is decided here: in-page anchors scroll, the
// application's open-file links go to onEditorLink, local files to onFileLink,
// and everything else to the desktop (web and mail addresses, and files in
// their default application, never a program). Messages that pages post reach
// onEvent.
class DocumentWebView : public QWebEngineView {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const EditorLink&)> onEditorLink;
        // Set when the view is created, pages can post messages.
        std::function<void(const ReviewBridgeEvent&)> onEvent;
        // A clicked local file; true when handled.
        std::function<bool(const QUrl&)> onFileLink;
    };

    struct Content {
        QString html;
        // Relative links and images resolve against it.
        std::optional<QUrl> baseUrl;
        std::optional<DocumentFocus> focus;
        // The file the page shows.
        std::optional<QUrl> documentUrl;
    };

    // rendersDiagrams: every page gets the diagram script.
    explicit DocumentWebView(Callbacks callbacks = {}, bool rendersDiagrams = false, QWidget* parent = nullptr);
    ~DocumentWebView() override;

    // Replaces the callbacks; a message handler is never added or removed.
    void setCallbacks(Callbacks callbacks);
    // Brings the page in step with the content.
    void render(const Content& content);

    // Hands an address to the desktop; replaceable for tests.
    std::function<void(const QUrl&)> openExternally;
    // Web and mail addresses to the desktop's opener, file URLs to the
    // default application for the file's type (never an executable or a
    // desktop entry); anything else is refused.
    static void openWithDesktop(const QUrl& url);

    LocalPage* localPage() const { return m_page; }
    bool isLoading() const;

signals:
    // A page load finished (after the scroll restore and the reveal).
    void pageLoaded(bool ok);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void loadPage(const QString& html, const std::optional<QUrl>& baseUrl);
    bool linkActivated(const QUrl& clicked);
    void pageFinished(bool ok);
    void reveal(const QString& anchorId);
    void scrollToAnchor(const QString& elementId);
    void deliver(const QJsonValue& body);

    LocalPage* m_page = nullptr;
    PageRelay* m_relay = nullptr;
    // The diagram script; without source when the view draws no diagrams.
    QWebEngineScript m_diagrams;
    Callbacks m_callbacks;

    std::optional<QString> m_rendered;
    std::optional<QUrl> m_renderedBaseUrl;
    std::optional<QUrl> m_documentUrl;
    std::optional<double> m_pendingScrollY;
    qint64 m_loadGeneration = 0;
    std::optional<DocumentFocus> m_pendingFocus;
    std::optional<qint64> m_revealed;
};

} // namespace orlo
