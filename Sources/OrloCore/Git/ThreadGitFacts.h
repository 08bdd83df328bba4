#pragma once

#include "OrloCore/Git/BranchDiffStat.h"

#include <QChar>
#include <QString>

#include <optional>

namespace orlo {

// How big a thread's branch is, which commit its tip is at and whether its
// worktree holds uncommitted changes.
struct ThreadGitFacts {
    // Against the merge base with the base branch; none without a merge base
    // or when the diff failed.
    std::optional<BranchDiffStat> size;
    // The worktree's HEAD, or the branch's commit without a worktree.
    std::optional<QString> tipSha;
    bool isDirty = false;
    bool operator==(const ThreadGitFacts&) const = default;

    // The key facts are filed and looked up under: the repository path,
    // U+0001, the branch.
    static QString branchKey(const QString& repoPath, const QString& branch)
    {
        return repoPath + QChar(0x1) + branch;
    }
};

} // namespace orlo
