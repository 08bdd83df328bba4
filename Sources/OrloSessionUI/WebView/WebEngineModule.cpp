#include "OrloSessionUI/WebView/WebEngineModule.h"

#include "OrloCore/Foundation/Log.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QStringList>
#include <QTimer>

namespace orlo::WebEngineModule {

namespace {

// Plain pointers: the library may install itself before any constructor of
// the program has run.
const Engine* installed = nullptr;
bool attempted = false;

void load()
{
    attempted = true;
    const QString dir = QCoreApplication::applicationDirPath();
    const QStringList candidates{dir + QStringLiteral("/libOrloWebEngine.so"),
                                 dir + QStringLiteral("/../lib/orlo/libOrloWebEngine.so")};
    QStringList reasons;
    for (const QString& candidate : candidates) {
        QString reason;
        if (loadLibrary(candidate, &reason))
            return;
        reasons << reason;
    }
    log::failure(log::category("webengine"), QStringLiteral("loading the web engine"), reasons.join(QStringLiteral("; ")));
}

} // namespace

void install(const Engine* engine)
{
    installed = engine;
}

const Engine* engine()
{
    if (!installed && !attempted)
        load();
    return installed;
}

bool isLoaded()
{
    return installed;
}

bool loadLibrary(const QString& path, QString* error)
{
    // Kept loaded for the life of the process.
    auto* library = new QLibrary(path);
    // Every symbol now: a library that does not fit the program fails here
    // rather than at its first call.
    library->setLoadHints(QLibrary::ResolveAllSymbolsHint);
    if (library->load() && installed)
        return true;
    if (error)
        *error = library->isLoaded() ? path + QStringLiteral(": installs no engine") : library->errorString();
    delete library;
    return false;
}

void loadSoon()
{
    if (installed || attempted)
        return;
    QTimer::singleShot(0, QCoreApplication::instance(), [] { engine(); });
}

} // namespace orlo::WebEngineModule
