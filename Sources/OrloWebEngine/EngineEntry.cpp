// The library's makers, installed for the program as the library loads.

#include "OrloWebEngine/DocumentWebView.h"
#include "OrloWebEngine/WebDataStores.h"
#include "OrloWebEngine/WebEngineNavigatorView.h"

#include "OrloSessionUI/WebView/WebEngineModule.h"

#include <QWebEngineProfile>

namespace orlo {

namespace {

DocumentView* makeDocumentView(DocumentView::Callbacks callbacks, bool rendersDiagrams, QWidget* parent)
{
    return new DocumentWebView(std::move(callbacks), rendersDiagrams, parent);
}

std::unique_ptr<NavigatorWebView> makeNavigatorView(QObject* store, bool contained)
{
    // The store arrives as the plain QObject that store() or breakStore() hands out; the cast
    // turns it back into the engine's profile.
    auto view = std::make_unique<WebEngineNavigatorView>(qobject_cast<QWebEngineProfile*>(store));
    view->setContained(contained);
    return view;
}

WebStores* makeStores(const QString& root, QObject* parent)
{
    return new WebDataStores(root, parent);
}

const WebEngineModule::Engine engine{&makeDocumentView, &makeNavigatorView, &makeStores};

// Its constructor runs as the library loads and installs a pointer to the table above. That table
// is a static object, so the pointer holds while the library stays loaded.
struct Installation {
    Installation() { WebEngineModule::install(&engine); }
} installation;

} // namespace

} // namespace orlo
