#pragma once

#include <QString>

namespace orlo {

// One of the program's own libraries that the program does not link but loads
// once its first window is painted (loadSoon), or at once when what it
// provides is asked for sooner (load), so the libraries it pulls in stay out
// of the start. The library installs its makers as it loads; a program that
// links it has them from the start. A loaded library stays loaded for the
// life of the process. Main thread.
//
// Holds plain values and is initialised as a constant: a linked library may
// install itself before any constructor of the program has run.
class LateLibrary {
public:
    // fileName is looked for beside the program and in <prefix>/lib/orlo/;
    // installed tells whether the library has installed itself. A library
    // that cannot be loaded is logged once, in category, as
    // "<operation> failed: <reason>".
    constexpr LateLibrary(const char* fileName, const char* category, const char* operation, bool (*installed)())
        : m_fileName(fileName)
        , m_category(category)
        , m_operation(operation)
        , m_installed(installed)
    {
    }

    bool isLoaded() const { return m_installed(); }
    // Loads the library now, unless it is loaded or was tried already;
    // whether it is loaded.
    bool load();
    // Loads the library from the event loop, unless it is loaded or tried by
    // then.
    void loadSoon();
    // Loads the library from the path; false with the reason when it cannot
    // be loaded or installs nothing.
    bool loadFrom(const QString& path, QString* error);

private:
    const char* m_fileName;
    const char* m_category;
    const char* m_operation;
    bool (*m_installed)();
    bool m_attempted = false;
};

} // namespace orlo
