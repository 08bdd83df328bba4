#include "OrloShell/Handoff/RetireNotice.h"

namespace orlo {

std::optional<RetireNotice::Content> RetireNotice::notice(const RetireOutcome& outcome, const QString& branch)
{
    const QString couldNot = QStringLiteral("Couldn't retire this worktree");
    switch (outcome.kind) {
    case RetireOutcome::Kind::removed:
        return std::nullopt;
    case RetireOutcome::Kind::removedKeptBranch:
        return Content{QStringLiteral("Kept the branch"),
                       QStringLiteral("Removed the worktree. git kept `") + branch + QStringLiteral("` \u2014 ")
                           + QStringLiteral("it has commits your main checkout doesn't.")};
    case RetireOutcome::Kind::keptDirty:
        return Content{couldNot, QStringLiteral("That worktree still has uncommitted changes, so git kept it.")};
    case RetireOutcome::Kind::noWorktree:
        return Content{QStringLiteral("Nothing to retire"),
                       QStringLiteral("No worktree has `") + branch
                           + QStringLiteral("` checked out, so there was nothing to remove.")};
    case RetireOutcome::Kind::failed:
        break;
    }
    const QString said = outcome.message.trimmed();
    if (said.isEmpty())
        return Content{couldNot, QStringLiteral("Orlo couldn't remove that worktree, and git said nothing about why.")};
    return Content{couldNot, QStringLiteral("Orlo couldn't remove that worktree. git said:\n\n") + said};
}

RetireNotice::Content RetireNotice::keptForPanels(const QString& branch, const QStringList& panels)
{
    const QString names = QStringLiteral("\u201c") + panels.join(QStringLiteral("\u201d, \u201c")) + QStringLiteral("\u201d");
    return Content{QStringLiteral("Kept the worktree"),
                   (panels.size() == 1 ? names + QStringLiteral(" still works") : names + QStringLiteral(" still work"))
                       + QStringLiteral(" in the worktree of `") + branch
                       + QStringLiteral("`, so Orlo kept it. Close ")
                       + (panels.size() == 1 ? QStringLiteral("that panel") : QStringLiteral("those panels"))
                       + QStringLiteral(" to retire it.")};
}

RetireNotice::Content RetireNotice::question(const RetireQuestion& asked)
{
    const QStringList& ignoredFiles = asked.ignoredFiles;
    QString message = QStringLiteral("The review is recorded. Removing the worktree deletes its folder ") + asked.worktreePath + u'.';
    if (ignoredFiles.isEmpty()) {
        message += QStringLiteral(" git ignores no file there.");
    } else {
        message += QStringLiteral(" These files git ignores go with it:\n");
        for (const QString& file : ignoredFiles.mid(0, namedIgnoredFiles))
            message += QStringLiteral("\n") + file;
        if (ignoredFiles.size() > namedIgnoredFiles)
            message += QStringLiteral("\nand %1 more").arg(ignoredFiles.size() - namedIgnoredFiles);
    }
    return Content{QStringLiteral("Remove the worktree of `") + asked.branch + QStringLiteral("`?"), message};
}

} // namespace orlo
