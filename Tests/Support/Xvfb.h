#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

class QProcess;

namespace orlo::test {

// Starts `server` as an Xvfb on the first display number free on this machine,
// which the server itself claims (with its lock file) and reports back, so
// tests and benchmarks run side by side never share a display. Returns the
// display's name (":N"), or an empty name if no server came up.
QString startXvfb(QProcess& server, QSize screen);

// Runs one test function of the running test program again, in a child
// process on a private Xvfb display with the xcb platform, for tests that need
// a real X server. Returns whether it passed; `output` receives what it printed.
// The screen is 1024 by 768 unless given; the child has `patience` ms, three
// minutes unless given: a run that passes in seconds alone has taken more
// than a minute on a loaded machine of two cores.
bool runOnXvfb(const QString& testFunction, QByteArray* output, int patience = 180000, QSize screen = QSize(1024, 768));

} // namespace orlo::test
