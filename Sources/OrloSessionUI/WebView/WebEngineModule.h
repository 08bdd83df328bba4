#pragma once

#include "OrloSessionUI/WebView/DocumentView.h"

#include <QString>

#include <memory>

class QObject;
class QWidget;

namespace orlo {

class NavigatorWebView;
class WebStores;

// The web engine's views and stores live in a library of their own
// (libOrloWebEngine.so), which the program does not link: loading the
// engine's hundred-odd libraries would hold up the first window. The program
// loads it once its first window is painted (loadSoon), or at once when a
// web view is asked for sooner. The library installs its makers as it loads;
// a program that links it has them from the start.
namespace WebEngineModule {

struct Engine {
    DocumentView* (*makeDocumentView)(DocumentView::Callbacks callbacks, bool rendersDiagrams, QWidget* parent);
    // A browser panel's page on a store of WebStores; contained: a page of an
    // outside site shown for itself (the break's feed).
    std::unique_ptr<NavigatorWebView> (*makeNavigatorView)(QObject* store, bool contained);
    // root: the folder that holds every store's folder.
    WebStores* (*makeStores)(const QString& root, QObject* parent);
};

// Called by the library as it loads.
void install(const Engine* engine);

// The engine, loading the library now when it is not loaded yet; null when
// it cannot be loaded (the failure is logged once).
const Engine* engine();
bool isLoaded();
// Loads the library from the event loop, unless it is loaded by then.
void loadSoon();
// Loads the library from the path; false with the reason when it cannot be
// loaded or installs nothing. engine() tries beside the program and in
// <prefix>/lib/orlo/.
bool loadLibrary(const QString& path, QString* error);

} // namespace WebEngineModule

} // namespace orlo
