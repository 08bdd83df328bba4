/*
 * Finds where an agent's command-line program is installed. locate() asks the user's shell first
 * and tries the agent's list of known paths only when the shell gives no answer.
 */
#include "AgentAvailability.h"

#include "OrloCore/Foundation/ProcessRunner.h"
#include "OrloCore/Foundation/Text.h"

#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

namespace orlo::AgentAvailability {

namespace {

// A single-quoted shell word: the text is never read as shell syntax.
QString shellQuoted(const QString& text)
{
    // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

QString defaultShellPath()
{
    const QString shell = qEnvironmentVariable("SHELL");
    // A SHELL that is set but empty counts as unset, and the user's password entry is asked next.
    if (!shell.isEmpty())
        return shell;
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_shell && *entry->pw_shell)
        return QString::fromLocal8Bit(entry->pw_shell);
    return QStringLiteral("/bin/sh");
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
    // With -l the shell starts as a login shell, so PATH additions from the user's profile count
    // in the lookup.
    request.arguments = {QStringLiteral("-lc"), QStringLiteral("command -v ") + shellQuoted(command)};
    request.timeout = shellTimeout;
    // Blocks the caller until the shell ends or shellTimeout runs out. A failed run and empty
    // output both give no result, which sends locate() on to the fallback paths.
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
        // The isFile() check rules out directories, which can carry the execute bit too. The first
        // match wins, so the order of the list sets the preference.
        if (info.isFile() && info.isExecutable())
            return path;
    }
    return std::nullopt;
}

} // namespace orlo::AgentAvailability
