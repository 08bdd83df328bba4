/*
 * Routes a model query to the discovery of the agent in question and can run it off the calling
 * thread. The blocking form does the work with the Services it is given; the asynchronous form
 * wraps that same call in a background job on a private thread pool. Machine access such as
 * locating the program and reading files goes through Services, so a test can swap it without
 * touching the routing.
 */
#include "OrloShell/Accounts/AgentModelDiscovery.h"

#include "OrloCore/Agents/AgentRegistry.h"
#include "OrloCore/Foundation/BackgroundWork.h"
#include "OrloCore/Foundation/Files.h"
#include "OrloCore/Foundation/Json.h"
#include "OrloCore/Foundation/SupportDirectory.h"
#include "OrloShell/Accounts/ClaudeCodeModelDiscovery.h"
#include "OrloShell/Accounts/CodexModelDiscovery.h"
#include "OrloShell/Launch/AgentAvailability.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QThreadPool>

namespace orlo::AgentModelDiscovery {

namespace {

// Created on first use and kept until the process exits. At most four queries run at once; further
// ones queue here.
QThreadPool* discoveryPool()
{
    // A Codex query mostly waits on its program; it gets threads of its own so
    // it never holds up the shared pool.
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool();
        created->setMaxThreadCount(4);
        return created;
    }();
    return pool;
}

} // namespace

Services defaultServices()
{
    Services services;
    services.locateCodex = [] { return AgentAvailability::locate(AgentRegistry::codex()); };
    // A snapshot taken at this call: later changes to the process environment don't reach these
    // services.
    services.processEnvironment = SupportDirectory::environmentMap(QProcessEnvironment::systemEnvironment());
    services.read = [](const QString& path) -> std::optional<QByteArray> {
        // The agents' own files: regular (through a link), never waited on, bounded.
        Result<QByteArray> data = files::readRegularFile(path, json::maxFileBytes, files::Links::follow);
        if (!data)
            return std::nullopt;
        return std::move(*data);
    };
    return services;
}

AgentModelDiscoveryOutcome listBlocking(AgentID agent, const std::optional<QString>& configDir,
                                        const Services& services)
{
    switch (agent) {
    case AgentID::claudeCode:
        return ClaudeCodeModelDiscovery::list(configDir, services.processEnvironment, services.read);
    case AgentID::codex: {
        const AgentDescriptor& descriptor = AgentRegistry::codex();
        // An unset locator counts as "not installed" instead of being called, which would throw.
        const std::optional<QString> executable = services.locateCodex ? services.locateCodex() : std::nullopt;
        if (!executable)
            return AgentModelDiscoveryError::agentNotInstalled(descriptor.displayName);
        // Works on a copy, so the caller's services stay unchanged. Without a configDir the
        // variable is removed, since an inherited value would point Codex at another directory
        // than its home configuration.
        QMap<QString, QString> environment = services.processEnvironment;
        if (descriptor.configDirEnvVar) {
            if (configDir)
                environment.insert(*descriptor.configDirEnvVar, *configDir);
            else
                environment.remove(*descriptor.configDirEnvVar);
        }
        return CodexModelDiscovery::list(*executable, environment, services.codexTimeoutSeconds);
    }
    }
    // Not reached for the enumerators handled above; it gives the function a result for other
    // values.
    return AgentModelDiscoveryError::malformedResponse();
}

void list(AgentID agent, const std::optional<QString>& configDir, QObject* owner,
          std::function<void(AgentModelDiscoveryOutcome)> done, Services services)
{
    // The job owns its copies of the directory and services, so the caller's arguments may go away
    // while it runs.
    runInBackground(
        owner, [agent, configDir, services = std::move(services)] { return listBlocking(agent, configDir, services); },
        [done = std::move(done)](AgentModelDiscoveryOutcome outcome) { done(std::move(outcome)); }, discoveryPool());
}

} // namespace orlo::AgentModelDiscovery
