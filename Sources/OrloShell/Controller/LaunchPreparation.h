#pragma once

#include "OrloShell/Launch/AgentArgv.h"
#include "OrloShell/Launch/PanelLaunchSpec.h"
#include "OrloShell/Launch/PanelProcessRecord.h"
#include "OrloShell/PanelTools/PrivateMCPFiles.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orlo {

class SpawnedTerminal;

// The part of a panel's launch that may block: the login shell's search path,
// the agent's executable, the agent's private tool files, its command line
// (which reads the workstream brief), the whiteboard and the
// launch spec (which looks at the folders). Decided on the main thread,
// run on a worker thread.
struct LaunchJob {
    // The launch spec's inputs; `program` is filled in from `arguments`.
    PanelLaunchSpec::Inputs inputs;
    // Cached by the controller: the login path (maybe none), the executable.
    std::optional<std::optional<QString>> cachedLoginShellPath;
    std::optional<QString> cachedBinary;
    // The agent's arguments given the browser-driving server's script; none:
    // the panel runs its login shell (or the override) only, and no
    // executable is looked for. Unset: no arguments.
    std::function<LaunchResult<std::optional<QStringList>>(const QString& browserServerScript)> arguments;
    // The private tool files to write first, in this folder.
    std::optional<PrivateMCPFiles::AgentGrants> toolFiles;
    QString outputDirectory;
    // Whiteboard text to write into the working folder (a failure is ignored).
    std::optional<QString> whiteboard;

    std::function<std::optional<QString>()> loginShellPath;
    std::function<std::optional<QString>(const AgentDescriptor&)> binaryLocator;
    std::function<QString()> browserServerScript;
};

// What the job found: the launch spec or why there is none, and what the
// controller may cache.
struct LaunchOutcome {
    std::optional<PanelLaunchSpec> spec;
    QString failure; // when there is no spec
    bool toolFilesFailed = false;
    std::optional<std::optional<QString>> probedLoginShellPath;
    std::optional<QString> locatedBinary;
    // Whether the executable was looked for (none cached, or the cached one gone).
    bool lookedUpBinary = false;
};

// What the worker hands back: the outcome, the program it started for the
// spec (none without one) and that program's record, read off the main thread.
struct PreparedLaunch {
    LaunchOutcome outcome;
    std::shared_ptr<SpawnedTerminal> process;
    std::optional<PanelProcessRecord> record;
};

namespace LaunchPreparation {

// Runs the job (blocking).
LaunchOutcome run(const LaunchJob& job);

} // namespace LaunchPreparation

} // namespace orlo
