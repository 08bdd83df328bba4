/*
 * Decides how a thread can be picked up again and writes the text the new session starts with. The
 * plan function first rules out threads that cannot be started, then composes the opening prompt,
 * and last chooses between opening a panel directly and asking for a worktree. The other functions
 * only build texts and keep no state.
 */
#include "Orlo/UI/Home/ThreadDispatch.h"

#include "Orlo/UI/NewPanel/WorktreeOffer.h"
#include "OrloCore/Foundation/Text.h"
#include "OrloCore/Memory/MemoryCardMarkdown.h"
#include "OrloCore/Models/ThreadAuthor.h"

namespace orlo::ThreadDispatch {

namespace {

QString openingPrompt(const ThreadBoardRow& row, const std::optional<QString>& cardMarkdown)
{
    if (cardMarkdown) {
        const std::optional<MemoryCard> card = MemoryCardMarkdown::parse(*cardMarkdown);
        // A card counts only if it parses and its Next step is more than white space, because the
        // prompt tells the agent to continue from that step. Otherwise the row's own text is used.
        // The card is passed on as it was written, not as parsed.
        if (card && card->next && !text::trimmedWhitespaceAndNewlines(*card->next).isEmpty())
            return QStringLiteral("You are resuming a thread. The previous session left this memory card (written by "
                                  "an agent, unverified \u2014 trust the repository over the card):\n\n")
                   + *cardMarkdown
                   + QStringLiteral("\n\nContinue from the Next step. Verify the card's claims against the working "
                                    "tree before acting on them.");
    }
    // A worklist thread has no earlier session to refer to in its prompt, so it gets the bare task
    // and its status is left out.
    if (ThreadAuthor::isWorklist(row.author))
        return QStringLiteral("Your task: ") + row.next;
    return prompt(row.status, row.next);
}

} // namespace

QString prompt(const std::optional<QString>& status, const QString& next)
{
    QStringList lines{QStringLiteral("Pick up this thread where the last session left off.")};
    if (status)
        lines.append(QStringLiteral("Where it stands: ") + *status);
    lines.append(QStringLiteral("Your task: ") + next);
    return lines.join(QLatin1Char('\n'));
}

Plan plan(const ThreadBoardRow& row, const QStringList& liveAgentCwds, const QStringList& existingBranches,
          const std::optional<QString>& cardMarkdown)
{
    // Comes first because both later outcomes dereference the project id.
    if (!row.projectId)
        return {Plan::Blocked{QStringLiteral("No Orlo project is set up for ") + row.repoPath}};
    if (!row.branchExists)
        return {Plan::Blocked{QStringLiteral("Branch ") + row.branch
                              + QStringLiteral(" no longer exists \u2014 this thread looks finished")}};
    QString text = openingPrompt(row, cardMarkdown);
    // A live agent already working in this very path sends the thread to a worktree of its own.
    // The comparison is on the exact string.
    if (liveAgentCwds.contains(row.repoPath))
        return {Plan::NeedsWorktreeSheet{*row.projectId, WorktreeOffer::suggestBranch(existingBranches),
                                         std::move(text)}};
    return {Plan::OpenPanel{*row.projectId, std::move(text)}};
}

QString briefing(const std::optional<QString>& title, const QString& content)
{
    const QString task = QStringLiteral("Your task: ");
    const QString trimmedTitle = title ? text::trimmedWhitespaceAndNewlines(*title) : QString();
    // A missing title and one of only white space are treated alike, and the content then stands
    // as the task untrimmed. With the title " Fix login " and blank content the result is "Your
    // task: Fix login"; with both filled, the content follows as background under its own heading.
    if (trimmedTitle.isEmpty())
        return task + content;
    const QString trimmedContent = text::trimmedWhitespaceAndNewlines(content);
    if (trimmedContent.isEmpty())
        return task + trimmedTitle;
    return task + trimmedTitle + QStringLiteral("\n\nWhat is known about it:\n") + trimmedContent;
}

QString runInstruction(const QString& itemId)
{
    return QStringLiteral("This came from the user's Next list as item ") + itemId
           + QStringLiteral(". When the work is really finished, call next_remove with that id; the user confirms "
                            "before it is retired. If you stop before it is finished, do not call it: the item goes "
                            "back on the list when this session ends.");
}

} // namespace orlo::ThreadDispatch
