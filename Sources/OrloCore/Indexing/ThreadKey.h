#pragma once

#include <QString>

namespace orlo::ThreadKey {

// The repository a working directory belongs to: a path inside an agent
// worktree ("<repo>/.claude/worktrees/<name>/...") counts as "<repo>".
QString repoPath(const QString& cwd);

} // namespace orlo::ThreadKey
