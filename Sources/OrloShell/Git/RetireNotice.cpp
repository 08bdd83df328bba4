/*
 * Chooses the title and message for each outcome of retiring a worktree, with no side effects. The
 * branch name appears only in the two messages that speak of the branch, and git's own words only
 * in the failure message.
 */
#include "OrloShell/Git/RetireNotice.h"

namespace orlo::RetireNotice {

std::optional<Content> notice(const RetireOutcome& outcome, const QString& branch)
{
    const QString couldNot = QStringLiteral("Couldn't retire this worktree");
    switch (outcome.kind) {
    case RetireOutcome::Kind::removed:
        return std::nullopt;
    case RetireOutcome::Kind::removedKeptBranch:
        return Content{QStringLiteral("Kept the branch"),
                       QStringLiteral("Removed the worktree. git kept `") + branch
                           + QStringLiteral("` \u2014 it has commits your main checkout doesn't.")};
    case RetireOutcome::Kind::keptDirty:
        return Content{couldNot, QStringLiteral("That worktree still has uncommitted changes, so git kept it.")};
    case RetireOutcome::Kind::noWorktree:
        return Content{QStringLiteral("Nothing to retire"),
                       QStringLiteral("No worktree has `") + branch
                           + QStringLiteral("` checked out, so there was nothing to remove.")};
    case RetireOutcome::Kind::failed: {
        // A message of nothing but whitespace, such as a lone newline, counts as silence;
        // otherwise the text would end after "git said:".
        const QString said = outcome.message.trimmed();
        if (said.isEmpty())
            return Content{couldNot, QStringLiteral("Orlo couldn't remove that worktree, and git said nothing about why.")};
        return Content{couldNot, QStringLiteral("Orlo couldn't remove that worktree. git said:\n\n") + said};
    }
    }
    // Reached only by a value that matches no case. Without a default label, compilers can warn
    // when a new kind is not handled above.
    return std::nullopt;
}

} // namespace orlo::RetireNotice
