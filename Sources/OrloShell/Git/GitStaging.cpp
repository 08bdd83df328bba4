#include "OrloShell/Git/GitStaging.h"

#include "OrloCore/Foundation/Text.h"
#include "OrloShell/Git/GitRunner.h"

namespace orlo::GitStaging {

namespace {

std::optional<QString> errorMessage(const Git::RunResult& result)
{
    if (result.status == 0)
        return std::nullopt;
    const QString trimmed = text::trimmedWhitespaceAndNewlines(result.output);
    return trimmed.isEmpty() ? QStringLiteral("git command failed") : trimmed;
}

} // namespace

std::optional<QString> stage(const QStringList& paths, const QString& repo)
{
    if (paths.isEmpty())
        return std::nullopt;
    return errorMessage(Git::run(repo, QStringList{QStringLiteral("add"), QStringLiteral("--")} + paths));
}

std::optional<QString> unstage(const QStringList& paths, const QString& repo)
{
    if (paths.isEmpty())
        return std::nullopt;
    return errorMessage(
        Git::run(repo, QStringList{QStringLiteral("restore"), QStringLiteral("--staged"), QStringLiteral("--")} + paths));
}

std::optional<QString> commit(const QString& message, const QString& repo)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(message);
    if (trimmed.isEmpty())
        return QStringLiteral("Enter a commit message.");
    return errorMessage(Git::run(repo, {QStringLiteral("commit"), QStringLiteral("-m"), trimmed}));
}

} // namespace orlo::GitStaging
