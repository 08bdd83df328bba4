#include "OrloShell/Git/WorkingTreeStatusReader.h"

#include "OrloCore/Git/WorkingTreeStatusParser.h"
#include "OrloShell/Git/GitRunner.h"

namespace orlo::WorkingTreeStatusReader {

// Without optional locks: a plain status writes the index back when it
// refreshed it, and holds the index's lock meanwhile, and git refuses a
// staging or commit of the user's outright while another process holds it.
// As every read, with renames found and copies not (a copy is a new file),
// whatever the user's configuration says, and only git's standard output
// parsed: a warning about a folder git cannot open is no record.
WorkingTreeStatus read(const QString& repoPath)
{
    const Git::RunResult result = Git::read(repoPath, {QStringLiteral("--no-optional-locks"), QStringLiteral("status"),
                                                      QStringLiteral("--porcelain=v2"), QStringLiteral("--untracked-files=all"),
                                                      QStringLiteral("--ignore-submodules=none"), QStringLiteral("-z")});
    if (result.status != 0)
        return WorkingTreeStatus::empty();
    return WorkingTreeStatusParser::parseNul(result.output);
}

} // namespace orlo::WorkingTreeStatusReader
