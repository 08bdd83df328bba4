/*
 * Turns a LaunchJob into a LaunchOutcome by settling the shell path, the tool files, the arguments
 * and the program in that order, then building the spec from them. A failed step returns early
 * with its reason in `failure` and no spec. Probe results gathered before the failure stay in the
 * outcome, so the caller can still cache them.
 */
#include "OrloShell/Controller/LaunchPreparation.h"

#include "OrloShell/Workspace/WhiteboardFile.h"

#include <QFileInfo>

namespace orlo::LaunchPreparation {

LaunchOutcome run(const LaunchJob& job)
{
    LaunchOutcome outcome;
    PanelLaunchSpec::Inputs inputs = job.inputs;

    // The outer optional says whether a lookup was cached, the inner one whether it found a path,
    // so a cached "none" also skips the blocking probe.
    if (job.cachedLoginShellPath) {
        inputs.loginShellPath = *job.cachedLoginShellPath;
    } else if (job.loginShellPath) {
        inputs.loginShellPath = job.loginShellPath();
        outcome.probedLoginShellPath = inputs.loginShellPath;
    }

    const QString script = job.browserServerScript ? job.browserServerScript() : QString();
    if (job.toolFiles) {
        const Status written = PrivateMCPFiles::writeAgentFiles(job.outputDirectory, *job.toolFiles, script);
        if (!written) {
            outcome.toolFilesFailed = true;
            outcome.failure = QStringLiteral("Could not write the agent's tool files: ") + written.reason();
            return outcome;
        }
    }

    if (job.arguments) {
        const auto arguments = job.arguments(script);
        if (!arguments) {
            outcome.failure = arguments.error().description();
            return outcome;
        }
        if (*arguments) {
            std::optional<QString> executable = job.cachedBinary;
            // A program removed or moved since it was cached is looked for again.
            if (executable && !QFileInfo(*executable).isExecutable())
                executable.reset();
            if (!executable && job.binaryLocator) {
                executable = job.binaryLocator(inputs.agent);
                outcome.locatedBinary = executable;
                // Set even when the locator found nothing, which tells a failed lookup apart from
                // none at all.
                outcome.lookedUpBinary = true;
            }
            if (!executable) {
                outcome.failure = PanelLaunchError::agentNotFound(inputs.agent.displayName).description();
                return outcome;
            }
            inputs.program = AgentProgram{*executable, **arguments};
        }
    }

    const auto spec = PanelLaunchSpec::make(inputs);
    if (!spec) {
        outcome.failure = spec.error().description();
        return outcome;
    }
    outcome.spec = *spec;

    // Comes last because the working folder is known only once the spec is made.
    if (job.whiteboard)
        (void)WhiteboardFile::write(*job.whiteboard, spec->currentDirectory);
    return outcome;
}

} // namespace orlo::LaunchPreparation
