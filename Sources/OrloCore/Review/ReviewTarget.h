#pragma once

#include <QString>

#include <optional>

namespace orlo {

// The branch under review: a repository's main checkout, the branch and, when
// the branch is checked out in a worktree, that worktree.
struct ReviewTarget {
    QString repoPath{};
    QString branch{};
    std::optional<QString> worktreePath{};

    bool operator==(const ReviewTarget&) const = default;
};

} // namespace orlo
