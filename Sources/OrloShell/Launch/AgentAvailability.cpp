#include "AgentAvailability.h"

#include "OrloCore/Agents/LoginCommand.h"
#include "OrloCore/Foundation/ProcessRunner.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Launch/LoginShellPath.h"

#include <QFileInfo>

namespace orlo::AgentAvailability {

QString defaultShellPath()
{
    return LoginShellPath::userShell();
}

std::optional<QString> locate(const AgentDescriptor& agent, const QString& shellPath)
{
    if (auto found = shellLocation(agent.binaryName, shellPath))
        return found;
    return fallbackLocation(agent);
}

std::optional<QString> shellLocation(const QString& command, const QString& shellPath)
{
    ProcessRequest request;
    request.program = shellPath;
    request.arguments = {QStringLiteral("-lc"), QStringLiteral("command -v ") + LoginCommand::shellWord(command)};
    request.timeout = shellTimeout;
    const ProcessResult result = ProcessRunner::runBlocking(request);
    if (!result.succeeded())
        return std::nullopt;
    const QString output = text::trimmedWhitespaceAndNewlines(QString::fromUtf8(result.standardOutput));
    if (output.isEmpty())
        return std::nullopt;
    return output;
}

std::optional<QString> fallbackLocation(const AgentDescriptor& agent)
{
    for (const QString& path : agent.fallbackInstallPaths) {
        const QFileInfo info(path);
        if (info.isFile() && info.isExecutable())
            return path;
    }
    return std::nullopt;
}

} // namespace orlo::AgentAvailability
