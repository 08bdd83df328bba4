/*
 * Keeps the one pointer through which the program reaches the media makers; install() sets it, and
 * media() loads the library first if needed.
 */
#include "Orlo/Media/MediaModule.h"

#include "OrloCore/Foundation/LateLibrary.h"

namespace orlo::MediaModule {

namespace {

const Media* installed = nullptr;
constinit LateLibrary library("libOrloMedia.so", "media", "loading the media library",
                              [] { return installed != nullptr; });

} // namespace

void install(const Media* media)
{
    // Setting this is also what makes the loader's check above count as fulfilled.
    installed = media;
}

const Media* media()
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

} // namespace orlo::MediaModule
