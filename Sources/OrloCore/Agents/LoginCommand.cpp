/*
 * Builds the sign-in command line as text; only the directory passes through shellWord(), so that
 * its blanks or quotes stay inside one word.
 */
#include "LoginCommand.h"

#include <QStringList>

namespace orlo::LoginCommand {

namespace {

bool isSafe(char32_t c)
{
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'_' || c == U'.'
        || c == U'/' || c == U'~' || c == U'-';
}

} // namespace

QString compose(const AgentDescriptor& descriptor, const std::optional<QString>& configDir)
{
    const QString command = (QStringList{descriptor.binaryName} + descriptor.loginArguments).join(QLatin1Char(' '));
    if (!configDir || !descriptor.configDirEnvVar)
        return command;
    return *descriptor.configDirEnvVar + QLatin1Char('=') + shellWord(*configDir) + QLatin1Char(' ') + command;
}

QString shellWord(const QString& text)
{
    // Empty text must be quoted too: only as '' does it remain a word.
    bool safe = !text.isEmpty();
    for (char32_t c : text.toUcs4()) {
        if (!isSafe(c)) {
            safe = false;
            break;
        }
    }
    if (safe)
        return text;
    QString quoted = text;
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace orlo::LoginCommand
