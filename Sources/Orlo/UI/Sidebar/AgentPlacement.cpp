/*
 * Decides whether a new agent may open straight in the project's own folder, and writes the texts
 * a forked session starts with. The decision hangs on a path test: both paths are brought to one
 * canonical form and compared by containment, and an explicit placement skips that test. The fork
 * half builds its strings from its arguments alone and shares nothing with the placement half. No
 * state is kept between calls, though the path test reads the file system.
 */
#include "Orlo/UI/Sidebar/AgentPlacement.h"

#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Foundation/Text.h"

#include <QFileInfo>

namespace orlo::AgentPlacement {

namespace {

// The path with links resolved when it exists, else as written; without
// trailing slashes either way.
QString canonical(const QString& path)
{
    // canonicalFilePath is empty for a path that does not exist, so a deleted folder is still
    // compared, as plain text.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return PathComponents::withoutTrailingSlashes(resolved.isEmpty() ? path : resolved);
}

} // namespace

bool worksInCheckout(const QString& cwd, const QString& projectPath)
{
    if (cwd.isEmpty() || projectPath.isEmpty())
        return false;
    const QString folder = canonical(cwd);
    const QString project = canonical(projectPath);
    // With project "/p", the folders "/p" and "/p/src" count as the checkout, while
    // "/p/.claude/worktrees/fix" lies inside the project and yet fails the second test.
    return PathComponents::isSameOrBelow(folder, project) &&
           !PathComponents::isSameOrBelow(folder, project + QStringLiteral("/.claude/worktrees"));
}

Decision decide(WorktreeOffer::Placement placement, const QString& projectPath, const QStringList& busyAgentFolders)
{
    using Purpose = WorktreeOffer::SheetPurpose;
    switch (placement) {
    case WorktreeOffer::Placement::mainCheckout:
        return {true, Purpose::avoidCollision};
    case WorktreeOffer::Placement::worktree:
        return {false, Purpose::nameRequestedWorktree};
    case WorktreeOffer::Placement::ask:
        break;
    }
    // Only ask gets this far; an explicit placement has returned without a look at the busy
    // folders. One agent in the checkout is enough to ask for the sheet, and an empty list opens
    // directly.
    for (const QString& folder : busyAgentFolders)
        if (worksInCheckout(folder, projectPath))
            return {false, Purpose::avoidCollision};
    return {true, Purpose::avoidCollision};
}

} // namespace orlo::AgentPlacement

namespace orlo::ForkLaunch {

QString prompt(const QString& brief, const std::optional<QString>& transcriptPointer, const QString& parentSessionId,
               const QString& agentRawValue)
{
    QStringList paragraphs{
        QStringLiteral("You are picking up a tangent another session handed over. The brief below is that session's "
                       "own words, unverified \u2014 trust the repository over the brief."),
        brief,
    };
    if (transcriptPointer)
        paragraphs << QStringLiteral("If the brief turns out thin, the parent session's full conversation is on disk "
                                     "at %1 (session %2, %3). Read it rather than guessing.")
                          .arg(*transcriptPointer, parentSessionId, agentRawValue);
    paragraphs << QStringLiteral("Before acting: restate your understanding of this tangent in one short paragraph and "
                                 "ask the user to confirm it. Wait for their answer.");
    return paragraphs.join(QStringLiteral("\n\n"));
}

QString parentTitle(const std::optional<Panel>& parent)
{
    if (!parent)
        return QStringLiteral("An agent");
    if (parent->customTitle) {
        const QString custom = text::trimmedWhitespace(*parent->customTitle); // line breaks count as text
        if (!custom.isEmpty())
            return custom;
    }
    return parent->title;
}

} // namespace orlo::ForkLaunch
