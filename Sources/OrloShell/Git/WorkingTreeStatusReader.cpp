#include "OrloShell/Git/WorkingTreeStatusReader.h"

#include "OrloCore/Git/WorkingTreeStatusParser.h"
#include "OrloShell/Git/GitRunner.h"

namespace orlo::WorkingTreeStatusReader {

WorkingTreeStatus read(const QString& repoPath)
{
    const Git::RunResult result = Git::run(
        repoPath, {QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("--untracked-files=all"),
                   QStringLiteral("-z")});
    if (result.status != 0)
        return WorkingTreeStatus::empty();
    return WorkingTreeStatusParser::parseNul(result.output);
}

} // namespace orlo::WorkingTreeStatusReader
