#pragma once

#include "OrloShell/Launch/PanelLaunchSpec.h"

#include <QDir>
#include <QString>

namespace orlo::test {

// A terminal panel running /bin/sh (with a script, `sh -c script`) in the
// temporary folder, with a small fixed environment.
inline PanelLaunchSpec shellPanelSpec(const QString& script = QString())
{
    PanelLaunchSpec spec;
    spec.executable = QStringLiteral("/bin/sh");
    if (!script.isEmpty())
        spec.args = {QStringLiteral("-c"), script};
    spec.environment = {QStringLiteral("HOME=") + QDir::homePath(), QStringLiteral("LANG=C.UTF-8"),
                        QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color")};
    spec.currentDirectory = QDir::tempPath();
    return spec;
}

} // namespace orlo::test
