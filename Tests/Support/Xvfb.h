#pragma once

#include <QByteArray>
#include <QString>

namespace orlo::test {

// Runs one test function of the running test program again, in a child
// process on a private Xvfb display with the xcb platform, for tests that need
// a real X server. Returns whether it passed; `output` receives what it printed.
bool runOnXvfb(const QString& testFunction, QByteArray* output);

} // namespace orlo::test
