#pragma once

#include "OrloSessionUI/Pages/ReviewBridge.h"

#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

namespace orlo {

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
// Every activated link is decided by the view: in-page anchors scroll, the
// application's open-file links go to onEditorLink, local files to
// onFileLink, and everything else to the desktop (web and mail addresses, and
// files in their default application, never a program). Messages that pages
// post reach onEvent.
//
// The pages are drawn by the web engine, which lives in a library of its own
// (see WebEngineModule); create() makes the engine's view, loading the
// library first when it is not loaded yet.
class DocumentView : public QWidget {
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

    // rendersDiagrams: every page gets the diagram script. Never null: without
    // the engine the view stays blank.
    static DocumentView* create(Callbacks callbacks = {}, bool rendersDiagrams = false, QWidget* parent = nullptr);

    explicit DocumentView(QWidget* parent = nullptr);
    ~DocumentView() override;

    // Replaces the callbacks; a message handler is never added or removed.
    virtual void setCallbacks(Callbacks callbacks) = 0;
    // Brings the page in step with the content.
    virtual void render(const Content& content) = 0;
    virtual bool isLoading() const = 0;
    // Runs a script in the page's own world; done gets its result.
    virtual void runScript(const QString& script, std::function<void(const QVariant&)> done = {}) = 0;
    // The page shown is no longer the one last loaded (an owner's script
    // changed it in place): the next render loads its page even when it is
    // the same as the one loaded last.
    virtual void changedInPlace() = 0;

    // Hands an address to the desktop; replaceable for tests.
    std::function<void(const QUrl&)> openExternally;
    // Web and mail addresses to the desktop's opener, file URLs to the
    // default application for the file's type (never an executable or a
    // desktop entry); anything else is refused.
    static void openWithDesktop(const QUrl& url);

signals:
    // A page load finished (after the scroll restore and the reveal).
    void pageLoaded(bool ok);
};

} // namespace orlo
