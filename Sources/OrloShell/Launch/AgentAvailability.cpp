/*
 * Finds an agent's executable by asking three sources in turn: the login shell, this process's own
 * search path, then the descriptor's install locations. locate() drives the order and stops at the
 * first hit. Each source's answer must pass the same test for an executable file, so a stale or
 * odd answer from one leads on to the next.
 */
#include "AgentAvailability.h"

#include "OrloCore/Agents/LoginCommand.h"
#include "OrloCore/Foundation/ProcessRunner.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Launch/LoginShellPath.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace orlo::AgentAvailability {

namespace {

// A folder usually has its execute bit set too, hence the isFile() test; a symbolic link is judged
// by its target.
bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

} // namespace

QString defaultShellPath()
{
    return LoginShellPath::userShell();
}

std::optional<QString> locate(const AgentDescriptor& agent, const QString& shellPath, std::chrono::milliseconds timeout)
{
    // Two steps, because the shell can succeed and still print something other than a path; the
    // search then goes on.
    if (const std::optional<QString> printed = shellLocation(agent.binaryName, shellPath, timeout)) {
        if (std::optional<QString> found = executablePath(*printed))
            return found;
    }
    if (std::optional<QString> found = processPathLocation(agent.binaryName))
        return found;
    return fallbackLocation(agent);
}

std::optional<QString> shellLocation(const QString& command, const QString& shellPath, std::chrono::milliseconds timeout)
{
    ProcessRequest request;
    request.program = shellPath;
    request.arguments = {QStringLiteral("-lc"), QStringLiteral("command -v ") + LoginCommand::shellWord(command)};
    request.timeout = timeout;
    const ProcessResult result = ProcessRunner::runBlocking(request);
    if (!result.succeeded())
        return std::nullopt;
    const QString output = text::trimmedWhitespaceAndNewlines(QString::fromUtf8(result.standardOutput));
    if (output.isEmpty())
        return std::nullopt;
    return output;
}

std::optional<QString> executablePath(const QString& output)
{
    // Profile scripts may print before the command does, so only the last line counts: "Welcome",
    // then "/usr/bin/tool", yields "/usr/bin/tool".
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return std::nullopt;
    const QString last = text::trimmedWhitespaceAndNewlines(lines.constLast());
    if (!QDir::isAbsolutePath(last) || !isExecutableFile(last))
        return std::nullopt;
    return last;
}

std::optional<QString> processPathLocation(const QString& command)
{
    // Only bare names are looked up here; a command with a slash already states a location.
    if (command.isEmpty() || command.contains(QLatin1Char('/')))
        return std::nullopt;
    const QString found = QStandardPaths::findExecutable(command);
    if (found.isEmpty() || !isExecutableFile(found))
        return std::nullopt;
    return found;
}

std::optional<QString> fallbackLocation(const AgentDescriptor& agent)
{
    for (const QString& path : agent.fallbackInstallPaths) {
        if (isExecutableFile(path))
            return path;
    }
    return std::nullopt;
}

} // namespace orlo::AgentAvailability
