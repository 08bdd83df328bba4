#pragma once

#include <QStringList>

// What the home page's views cost on screen: a new Next item painted, typing
// into a capture line while the page is rebuilt every second, and the CPU the
// breathing dots of working agents take. Prints its figures; 0 on success.
int runHomeViewMeasures(const QStringList& arguments);
