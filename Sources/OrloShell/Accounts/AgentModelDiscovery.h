#pragma once

#include "OrloCore/Agents/AgentID.h"
#include "OrloShell/Accounts/AgentModelOption.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class QObject;

// Which models an agent offers under a configuration directory: Claude Code's
// from its aliases and settings, Codex's by asking its program.
namespace orlo::AgentModelDiscovery {

// What discovery uses of the machine, replaceable in tests.
struct Services {
    // Where Codex's program is; none when it is not installed.
    std::function<std::optional<QString>()> locateCodex;
    // The application's process environment.
    QMap<QString, QString> processEnvironment;
    // A file's bytes, or none.
    std::function<std::optional<QByteArray>(const QString& path)> read;
    double codexTimeoutSeconds = 12;
};

// The login-shell lookup of Codex, this process's environment, plain reads.
Services defaultServices();

// Blocks for up to the Codex time-out: never on the main thread.
AgentModelDiscoveryOutcome listBlocking(AgentID agent, const std::optional<QString>& configDir,
                                        const Services& services);

// Runs the discovery in the background and hands the outcome to done on
// owner's thread (dropped when owner is gone by then).
void list(AgentID agent, const std::optional<QString>& configDir, QObject* owner,
          std::function<void(AgentModelDiscoveryOutcome)> done, Services services = defaultServices());

} // namespace orlo::AgentModelDiscovery
