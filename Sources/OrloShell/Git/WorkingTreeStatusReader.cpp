#include "OrloShell/Git/WorkingTreeStatusReader.h"

#include "OrloCore/Git/WorkingTreeStatusParser.h"
#include "OrloShell/Git/GitRunner.h"

namespace orlo::WorkingTreeStatusReader {

// Without optional locks: a plain status writes the index back when it
// refreshed it, and holds the index's lock meanwhile, and git refuses a
// staging or commit of the user's outright while another process holds it.
WorkingTreeStatus read(const QString& repoPath)
{
    const Git::RunResult result = Git::run(repoPath, {QStringLiteral("--no-optional-locks"), QStringLiteral("status"),
                                                      QStringLiteral("--porcelain=v2"), QStringLiteral("--untracked-files=all"),
                                                      QStringLiteral("-z")});
    if (result.status != 0)
        return WorkingTreeStatus::empty();
    return WorkingTreeStatusParser::parseNul(result.output);
}

} // namespace orlo::WorkingTreeStatusReader
