#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>

namespace orlo::test {

// A path below the shared recorded fixtures (transcripts, agent config files).
QString fixturePath(const QString& relative);
// A path below Tests/Data.
QString dataPath(const QString& relative);

// Writes (replaces) a file, creating its folder; a failure fails the running test.
void writeFile(const QString& path, const QByteArray& data);
// A file's contents; empty when it cannot be read.
QByteArray readFile(const QString& path);
// Whether this process has a library whose file name contains the text
// mapped (its /proc/self/maps).
bool isMapped(const QByteArray& library);

// Runs work over and over in a forked child and kills it with SIGKILL after
// the given time, as a crash would: whatever it was writing is cut short.
// False when the child stopped by itself (work returned false) instead.
bool killMidWay(const std::function<bool()>& work, std::chrono::microseconds after);

// Runs the event loop until count() has held still for quiet (what a start
// left to land has landed, however loaded the machine); false when it still
// moved after timeout.
bool holdsStill(const std::function<int()>& count, std::chrono::milliseconds quiet = std::chrono::milliseconds(300),
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

} // namespace orlo::test
