#pragma once

#include <QString>

namespace orlo {

struct RealPathLoad {
    int busyLoops = 8;
    // The main thread works in slices of this many milliseconds, taking its
    // events between them.
    int mainSliceMs = 5;
};

// Prints the time a browser panel's debug channel adds to a DevTools round
// trip over chromium's own debugging port of the same process and page:
// raw Runtime.evaluate and Playwright's page.evaluate, interleaved, under the
// given load. Needs an X display (xvfb-run), Debian's chromium, node and the
// pinned playwright-core.
void benchRealPath(const QString& modulePath, int rounds, RealPathLoad load);

} // namespace orlo
