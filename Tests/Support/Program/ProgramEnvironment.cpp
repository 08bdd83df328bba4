// Linked into every test program: what a test program needs of its
// environment is set before main() runs, so running one directly behaves as
// it does under ctest.

#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>

namespace {

void setUnlessSet(const char* name, const QByteArray& value)
{
    if (!qEnvironmentVariableIsSet(name))
        qputenv(name, value);
}

const bool prepared = [] {
    // Without a display the windows are drawn offscreen.
    if (!qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        setUnlessSet("QT_QPA_PLATFORM", "offscreen");
    // Chromium refuses to start its sandbox as root, and web views abort.
    if (::geteuid() == 0)
        setUnlessSet("QTWEBENGINE_DISABLE_SANDBOX", "1");
    setUnlessSet("QT_LOGGING_RULES", "com.tovin.orlo.*.debug=false");
    return true;
}();

} // namespace
