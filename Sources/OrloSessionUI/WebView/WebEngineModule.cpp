/*
 * Holds the engine pointer that install() registers and loads the library behind it on demand.
 * engine() loads before it reads the pointer, so its result is null when nothing was installed.
 */
#include "OrloSessionUI/WebView/WebEngineModule.h"

#include "OrloCore/Foundation/LateLibrary.h"

namespace orlo::WebEngineModule {

namespace {

const Engine* installed = nullptr;
constinit LateLibrary library("libOrloWebEngine.so", "webengine", "loading the web engine",
                              [] { return installed != nullptr; });

} // namespace

void install(const Engine* engine)
{
    installed = engine;
}

const Engine* engine()
{
    library.load();
    return installed;
}

bool isLoaded()
{
    return library.isLoaded();
}

void loadSoon()
{
    library.loadSoon();
}

bool loadLibrary(const QString& path, QString* error)
{
    return library.loadFrom(path, error);
}

} // namespace orlo::WebEngineModule
