#pragma once

#include "OrloCore/Models/ListeningPort.h"

#include <QString>
#include <QStringList>

namespace orlo::ListeningPorts {

// Debian's lsof.
inline constexpr const char* defaultLsofPath = "/usr/bin/lsof";

// Finds the machine's listening TCP ports and the working directory of each
// listening process, split into the project's ports and the others; this
// program's own ports are in neither. Blocks for
// up to about 8 seconds: never call it on the main thread. Empty groups when
// nothing is found or lsof fails.
PortGroups detect(const QString& projectPath);
// The same with another lsof program (tests).
PortGroups detect(const QString& projectPath, const QString& lsofPath);

// Runs a tool and returns its standard output decoded as UTF-8 (invalid
// sequences replaced); "" when it cannot start or outlives timeoutSeconds, in
// which case its process group is asked to end and killed after as long again.
QString spawnWithTimeout(const QString& executable, const QStringList& args, double timeoutSeconds);

} // namespace orlo::ListeningPorts
