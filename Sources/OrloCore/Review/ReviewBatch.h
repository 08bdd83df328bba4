#pragma once

#include "OrloCore/Git/PRStatus.h"
#include "OrloCore/Review/ReviewTarget.h"

#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace orlo {

// One range of changes a review shows: read in `readPath` from `base` to
// `tip` (none: the working tree, so uncommitted and untracked files belong
// to it), and why that range was chosen.
struct ReviewBatch {
    struct Provenance {
        // The open pull request the target is looking at.
        struct PullRequest {
            qint64 number;
            QString title;
            bool operator==(const PullRequest&) const = default;
        };
        // The branch against the main checkout's current branch.
        struct Branch {
            QString name;
            bool operator==(const Branch&) const = default;
        };
        // The newest commit of a revision ("HEAD" on a detached main checkout).
        struct Mainline {
            QString revision;
            bool operator==(const Mainline&) const = default;
        };
        // Only what changed since the user last read or accepted the branch,
        // inside the range the inner provenance names.
        struct Increment {
            std::shared_ptr<const Provenance> of;
            QString sinceSha;
            bool operator==(const Increment& other) const
            {
                return sinceSha == other.sinceSha && (of == other.of || (of && other.of && *of == *other.of));
            }
        };

        std::variant<PullRequest, Branch, Mainline, Increment> value;

        static Provenance increment(const Provenance& of, const QString& sinceSha)
        {
            return {Increment{std::make_shared<const Provenance>(of), sinceSha}};
        }
        bool isIncrement() const { return std::holds_alternative<Increment>(value); }
        // The innermost provenance; never an increment.
        const Provenance& root() const;

        bool operator==(const Provenance&) const = default;
    };

    QString readPath;
    QString repoPath;
    // As chosen: a branch name, a revision ending in "~", a pull request's
    // base branch, or a commit id for an increment.
    QString base;
    std::optional<QString> tip;
    Provenance provenance;

    // What names the batch in the page's header: "#12 Title", the branch or
    // revision, and " · since you last looked" after an increment's inner label.
    QString label() const;

    bool operator==(const ReviewBatch&) const = default;
};

namespace ReviewBatchResolver {

struct Range {
    QString base;
    std::optional<QString> tip;
    ReviewBatch::Provenance provenance;
    bool operator==(const Range&) const = default;
};

// The whole range of a branch: an open pull request with both branch names
// gives its base and head; else the branch against the main checkout's
// branch; else (no main branch, or the tip is the main branch) the newest
// commit of the tip ("HEAD" without one).
Range wholeRange(const QString& branch, const std::optional<QString>& mainBranch, const std::optional<QString>& tip,
                 const std::optional<PRStatus>& pullRequest);

struct Choice {
    ReviewBatch batch;
    // The whole range, only when the batch is an increment.
    std::optional<ReviewBatch> whole;
    bool operator==(const Choice&) const = default;
};

// The batch a load of the target shows: a worktree reviews its working tree,
// a branch without one its tip; with a non-empty watermark and without the
// whole batch asked for, only the increment since the watermark.
Choice choose(const ReviewTarget& target, const std::optional<QString>& mainBranch,
              const std::optional<PRStatus>& pullRequest, const std::optional<QString>& watermark, bool wholeBatch);

} // namespace ReviewBatchResolver

} // namespace orlo
