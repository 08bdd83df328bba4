/*
 * Cuts a path at its first worktree marker; others pass unchanged.
 */
#include "ThreadKey.h"

namespace orlo::ThreadKey {

QString repoPath(const QString& cwd)
{
    const qsizetype at = cwd.indexOf(QStringLiteral("/.claude/worktrees/"));
    return at < 0 ? cwd : cwd.left(at);
}

} // namespace orlo::ThreadKey
