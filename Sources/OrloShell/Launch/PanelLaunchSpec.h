#pragma once

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloCore/Agents/BackendDescriptor.h"
#include "OrloShell/Launch/AgentProgram.h"
#include "OrloShell/Launch/PanelLaunchError.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace orlo {

// The complete description of the one process a terminal panel runs: the
// terminal panel controller starts it exactly as given.
struct PanelLaunchSpec {
    QString executable; // absolute path of the program
    QStringList args; // arguments after the program name
    QStringList environment; // "NAME=value" entries, sorted; nothing else is inherited
    QString currentDirectory;

    bool operator==(const PanelLaunchSpec&) const = default;

    // What the workspace controller knows about a panel to be started.
    struct Inputs {
        QString cwd; // the panel's working directory
        QMap<QString, QString> spaceEnv; // the space's own variables
        AgentDescriptor agent; // shell panels pass Claude Code with the identity's directory
        std::optional<BackendDescriptor> backend;
        std::optional<QString> configDir; // absent: the agent's home configuration
        QMap<QString, QString> inheritedEnv; // the application's environment now
        std::optional<QString> shellPath; // the user's shell; absent: see LoginShellPath::userShell
        std::optional<QString> loginShellPath; // the login shell's search path, when known
        std::optional<AgentProgram> program; // absent for a shell panel
        std::optional<QString> launchOverride; // the space's override for this agent
    };

    // The one way to build a spec: the environment rules and the choice
    // between the agent program itself, the login shell, or the space's
    // override run by the login shell. Refused when the working folder or the
    // configuration folder is missing, or when the command line is longer than
    // the system can execute.
    static LaunchResult<PanelLaunchSpec> make(const Inputs& inputs);

    // The login shell's search path first, then the inherited entries it lacks;
    // no value when the login path has no entries.
    static std::optional<QString> seededPath(const std::optional<QString>& loginShellPath, const std::optional<QString>& inherited);
    // The entries of a search path: split at ":", blanks and tabs trimmed, empty
    // pieces dropped, order kept.
    static QStringList pathEntries(const QString& path);
    // "NAME=value" for every entry, sorted in ascending byte order.
    static QStringList renderEnvironment(const QMap<QString, QString>& environment);
};

} // namespace orlo
