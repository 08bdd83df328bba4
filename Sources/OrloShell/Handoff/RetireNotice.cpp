/*
 * Composes the titles and messages shown around retiring a worktree; it builds text only and runs
 * no git command. The notice function turns the outcome of a removal into a Content, or into none
 * when there is nothing to tell, and leaves worktrees kept for named files to keptChanged and
 * keptIgnored. A Content with offersRemoval set carries the question that has to be asked before
 * the removal, and question() words it. The functions share no state, so each result depends on
 * its arguments alone.
 */
#include "OrloShell/Handoff/RetireNotice.h"

namespace orlo {

namespace {

// One file a line, the first few, then how many more.
QString fileLines(const QStringList& files)
{
    QString lines;
    // Each name is put after a newline, so a caller's text ending in ":\n" leaves a blank line
    // before the list.
    for (const QString& file : files.mid(0, RetireNotice::namedIgnoredFiles))
        lines += QStringLiteral("\n") + file;
    // With 14 files the list shows 12 names and "and 2 more"; with exactly 12 the count line is
    // left out.
    if (files.size() > RetireNotice::namedIgnoredFiles)
        lines += QStringLiteral("\nand %1 more").arg(files.size() - RetireNotice::namedIgnoredFiles);
    return lines;
}

// "The worktree of `<branch>` at <path>", the path when known.
QString theWorktree(const QString& branch, const QString& worktreePath)
{
    // An empty path drops the " at " part as well, so a caller that knows only the branch still
    // gets a whole phrase.
    return QStringLiteral("The worktree of `") + branch + u'`'
        + (worktreePath.isEmpty() ? QString() : QStringLiteral(" at ") + worktreePath);
}

} // namespace

RetireNotice::Content RetireNotice::keptChanged(const QString& branch, const QString& worktreePath, const QStringList& files)
{
    return Content{QStringLiteral("Kept the worktree"),
                   theWorktree(branch, worktreePath) + QStringLiteral(" holds files no commit has, so Orlo kept it:\n") + fileLines(files),
                   std::nullopt};
}

// The question is passed on whole as the offer, so the files named here are the ones question()
// names again before anything is deleted.
RetireNotice::Content RetireNotice::keptIgnored(const RetireQuestion& removal)
{
    return Content{QStringLiteral("Kept the worktree"),
                   theWorktree(removal.branch, removal.worktreePath) + QStringLiteral(" holds files git ignores, which removing it would delete, so Orlo kept it:\n")
                       + fileLines(removal.ignoredFiles),
                   removal};
}

RetireNotice::Content RetireNotice::keptUnread(const QString& branch, const QString& worktreePath, const QString& reason)
{
    return Content{QStringLiteral("Kept the worktree"),
                   QStringLiteral("Orlo couldn't read what the folder holds, so it kept it. ")
                       + theWorktree(branch, worktreePath) + QStringLiteral(": ") + reason,
                   std::nullopt};
}

std::optional<RetireNotice::Content> RetireNotice::notice(const RetireOutcome& outcome, const QString& branch,
                                                          const std::optional<RetireQuestion>& removal)
{
    // Title shared by the outcomes that have no more exact one: a dirty worktree without a file
    // list, and a failure.
    const QString couldNot = QStringLiteral("Couldn't retire this worktree");
    switch (outcome.kind) {
    case RetireOutcome::Kind::removed:
        return std::nullopt;
    case RetireOutcome::Kind::removedKeptBranch:
        return Content{QStringLiteral("Kept the branch"),
                       QStringLiteral("Removed the worktree. git kept `") + branch + QStringLiteral("` \u2014 ")
                           + QStringLiteral("it has commits your main checkout doesn't."),
                       std::nullopt};
    // The files are named when the outcome lists them. Their folder comes from the removal
    // question, and without one the text names the branch only.
    case RetireOutcome::Kind::keptDirty:
        if (!outcome.files.isEmpty())
            return keptChanged(branch, removal ? removal->worktreePath : QString(), outcome.files);
        return Content{couldNot, QStringLiteral("That worktree still has uncommitted changes, so git kept it."), std::nullopt};
    case RetireOutcome::Kind::keptIgnored:
        if (removal) {
            RetireQuestion again = *removal;
            // A fresh id makes this a new question: equality of RetireQuestion compares the id
            // too, so the repeated offer never equals the one it was copied from.
            again.id = QUuid::createUuid();
            // The outcome's files replace those of the earlier question, so the next question
            // lists what this attempt found.
            again.ignoredFiles = outcome.files;
            return keptIgnored(again);
        }
        // Without a question the repository and folder are not known here, so the files are still
        // named but no removal is offered.
        return Content{QStringLiteral("Kept the worktree"),
                       theWorktree(branch, QString()) + QStringLiteral(" holds files git ignores, which removing it would delete, so Orlo kept it:\n")
                           + fileLines(outcome.files),
                       std::nullopt};
    case RetireOutcome::Kind::noWorktree:
        return Content{QStringLiteral("Nothing to retire"),
                       QStringLiteral("No worktree has `") + branch
                           + QStringLiteral("` checked out, so there was nothing to remove."),
                       std::nullopt};
    // The other cases return by themselves; only a failure goes on to the text below the switch.
    case RetireOutcome::Kind::failed:
        break;
    }
    // Trimming first makes a message of mere white space count as silence, so the notice never
    // ends in an empty quotation of git.
    const QString said = outcome.message.trimmed();
    if (said.isEmpty())
        return Content{couldNot, QStringLiteral("Orlo couldn't remove that worktree, and git said nothing about why."),
                       std::nullopt};
    return Content{couldNot, QStringLiteral("Orlo couldn't remove that worktree. git said:\n\n") + said, std::nullopt};
}

RetireNotice::Content RetireNotice::keptForPanels(const QString& branch, const QStringList& panels)
{
    // The separator closes one quotation and opens the next, and the outer marks complete the
    // ends: a and b become “a”, “b”. The list must hold at least one name, since an empty one
    // would still give a pair of quotes.
    const QString names = QStringLiteral("\u201c") + panels.join(QStringLiteral("\u201d, \u201c")) + QStringLiteral("\u201d");
    return Content{QStringLiteral("Kept the worktree"),
                   (panels.size() == 1 ? names + QStringLiteral(" still works") : names + QStringLiteral(" still work"))
                       + QStringLiteral(" in the worktree of `") + branch
                       + QStringLiteral("`, so Orlo kept it. Close ")
                       + (panels.size() == 1 ? QStringLiteral("that panel") : QStringLiteral("those panels"))
                       + QStringLiteral(" to retire it."),
                   std::nullopt};
}

RetireNotice::Content RetireNotice::question(const RetireQuestion& asked)
{
    const QStringList& ignoredFiles = asked.ignoredFiles;
    QString message = (asked.afterReview ? QStringLiteral("The review is recorded. ") : QString())
        + QStringLiteral("Removing the worktree deletes its folder ") + asked.worktreePath + u'.';
    // An empty list is stated to the user as a fact, so the caller must have filled ignoredFiles
    // before asking.
    if (ignoredFiles.isEmpty()) {
        message += QStringLiteral(" git ignores no file there.");
    } else {
        message += QStringLiteral(" These files git ignores go with it:\n") + fileLines(ignoredFiles);
    }
    // offersRemoval stays empty because this Content is itself the question; only a notice leads
    // to another one.
    return Content{QStringLiteral("Remove the worktree of `") + asked.branch + QStringLiteral("`?"), message, std::nullopt};
}

} // namespace orlo
