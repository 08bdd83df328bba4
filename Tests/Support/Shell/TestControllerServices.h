#pragma once

// A workspace controller's services for tests: its folders under a temporary
// root, the given agent program, /bin/sh for shells and no browser server.

#include "OrloCore/Agents/AgentDescriptor.h"
#include "OrloShell/Controller/WorkspaceController.h"
#include "Support/AgentHome.h"

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

namespace orlo::test {

using AgentLocator = std::function<std::optional<QString>(const AgentDescriptor&)>;

// Every agent runs the same program (a small script standing in for one).
inline AgentLocator fixedAgent(const QString& program)
{
    return [program](const AgentDescriptor&) { return std::optional(program); };
}

// Each agent runs its real program from the repository's node_modules.
inline AgentLocator realAgents()
{
    return [](const AgentDescriptor& agent) { return std::optional(AgentHome::program(agent.id)); };
}

inline WorkspaceController::Services controllerServices(const QString& root, AgentLocator agent,
                                                        std::function<QMap<QString, QString>()> environment,
                                                        double graceSeconds)
{
    WorkspaceController::Services s = WorkspaceController::Services::defaults();
    s.binaryLocator = std::move(agent);
    s.loginShellPath = [] { return std::optional<QString>(QStringLiteral("/usr/bin:/bin")); };
    s.identitiesRoot = root + QStringLiteral("/identities");
    s.briefRoot = root + QStringLiteral("/briefs");
    s.environment = std::move(environment);
    s.browserServerScript = [] { return QString(); };
    s.shellVariable = QStringLiteral("/bin/sh");
    s.graceSeconds = graceSeconds;
    return s;
}

} // namespace orlo::test
