/*
 * Picks the widget that draws pages and hands addresses to the desktop. create() asks
 * WebEngineModule for the engine, which may load its library first, and otherwise returns a blank
 * view that still answers its callers. openExternally starts out as openWithDesktop, which sends
 * local files and other addresses to different openers.
 */
#include "OrloSessionUI/WebView/DocumentView.h"

#include "OrloSessionUI/WebView/WebEngineModule.h"

#include "OrloShell/Git/EditorHandoff.h"
#include "OrloShell/Terminal/TerminalLinkOpener.h"

namespace orlo {

namespace {

// Stands in for the engine's view when the engine's library could not be
// loaded: it shows nothing and reports every load as failed.
class BlankDocumentView : public DocumentView {
public:
    using DocumentView::DocumentView;

    void setCallbacks(Callbacks) override {}
    void render(const Content&) override { emit pageLoaded(false); }
    bool isLoading() const override { return false; }
    // Calls done at once with an empty value, so an owner that continues from the callback, as the
    // session view's append does, is not left waiting.
    void runScript(const QString&, std::function<void(const QVariant&)> done) override
    {
        if (done)
            done(QVariant());
    }
    void changedInPlace() override {}
};

} // namespace

DocumentView* DocumentView::create(Callbacks callbacks, bool rendersDiagrams, QWidget* parent)
{
    if (const WebEngineModule::Engine* engine = WebEngineModule::engine())
        return engine->makeDocumentView(std::move(callbacks), rendersDiagrams, parent);
    return new BlankDocumentView(parent);
}

DocumentView::DocumentView(QWidget* parent) : QWidget(parent), openExternally(&openWithDesktop)
{
}

DocumentView::~DocumentView() = default;

void DocumentView::openWithDesktop(const QUrl& url)
{
    if (url.isLocalFile())
        EditorHandoff::openWithDefaultApplication(url.toLocalFile());
    else
        TerminalLinkOpener::openWithDesktop(url.toString(QUrl::FullyEncoded));
}

} // namespace orlo
