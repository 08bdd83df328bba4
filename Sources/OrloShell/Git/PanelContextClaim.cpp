/*
 * Turns what an agent says about its panel into values that can be stored, and words the replies.
 * canonicalize() settles only that the claimed directory exists and what its real path is; whether
 * it belongs to the project is judged by isAttributable(), from a location worked out in between.
 * title() shortens the wanted title, and confirmation() reports the outcome. The functions keep no
 * state.
 */
#include "OrloShell/Git/PanelContextClaim.h"

#include "OrloCore/Foundation/PathComponents.h"
#include "OrloCore/Foundation/Text.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace orlo::PanelContextClaim {

namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    // A carriage return followed by a line feed counts as two breaks; the empty line between them
    // is skipped by firstNonEmptyLine().
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0085:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

QString firstNonEmptyLine(const QString& text)
{
    qsizetype start = 0;
    // Runs one step past the last character so that a final line without a break is closed too:
    // "\n\nab" moves start to 2 and returns "ab" at i = 4. Spaces count as content here.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isLineBreak(text.at(i))) {
            if (i > start)
                return text.mid(start, i - start);
            start = i + 1;
        }
    }
    return {};
}

} // namespace

QString refusal()
{
    return QStringLiteral(
        "That directory is not inside this panel's project (or does not exist), so Orlo will not attribute the panel "
        "to it. Send the absolute path of a directory inside the project or one of its worktrees.");
}

std::variant<QString, Rejection> canonicalize(const QString& claimed)
{
    const QString trimmed = text::trimmedWhitespaceAndNewlines(claimed);
    if (trimmed.isEmpty())
        return Rejection{QStringLiteral("`cwd` is empty \u2014 send the absolute path of the directory you are working in.")};
    // Must come before the file system is asked, since QFileInfo would resolve a relative path
    // against this process's working directory, not the agent's.
    if (!trimmed.startsWith(QLatin1Char('/')))
        return Rejection{QStringLiteral("`cwd` must be an absolute path, and `") + trimmed + QStringLiteral("` is not one.")};

    const QString standardized = QDir::cleanPath(trimmed);
    const QFileInfo info(standardized);
    const QString canonical = info.canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so a missing directory and a
    // plain file get the same answer.
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir())
        return Rejection{refusal()};
    return PathComponents::withoutTrailingSlashes(canonical);
}

bool isAttributable(const PanelLocation& location)
{
    if (std::holds_alternative<PanelLocation::Main>(location.value)
        || std::holds_alternative<PanelLocation::Worktree>(location.value))
        return true;
    // A detached checkout is still a known, listed folder that merely lacks a branch; the other
    // gaps name no checkout to record.
    if (const auto* unknown = std::get_if<PanelLocation::Unknown>(&location.value))
        return unknown->gap == PanelLocationGap::detachedHead;
    return false;
}

std::optional<QString> title(const std::optional<QString>& claimed)
{
    if (!claimed)
        return std::nullopt;
    const QString line = text::trimmedWhitespace(firstNonEmptyLine(*claimed));
    if (line.isEmpty())
        return std::nullopt;
    if (text::graphemeCount(line) <= titleLimit)
        return line;
    // One character is left for the ellipsis: a line of 100 becomes 79 plus "…", 80 in all.
    // Trimming after the cut drops a space left before the ellipsis, so the result can be shorter.
    return text::trimmedWhitespace(text::graphemePrefix(line, titleLimit - 1)) + QStringLiteral("\u2026");
}

QString confirmation(const PanelLocation& location, const QString& cwd, const std::optional<QString>& title)
{
    // Stays the plain directory for locations that none of the branches below describe.
    QString where = cwd;
    if (const auto* main = std::get_if<PanelLocation::Main>(&location.value)) {
        where = QStringLiteral("the main checkout at ") + main->repoPath;
    } else if (const auto* worktree = std::get_if<PanelLocation::Worktree>(&location.value)) {
        where = QStringLiteral("worktree `") + worktree->branch + QStringLiteral("` at ") + worktree->path;
    } else if (const auto* unknown = std::get_if<PanelLocation::Unknown>(&location.value)) {
        if (unknown->gap == PanelLocationGap::detachedHead)
            where = QStringLiteral("a detached checkout at ") + cwd;
    }
    QString reply = QStringLiteral("Recorded: this panel is working in ") + where
        + QStringLiteral(". Orlo read the branch and status itself.");
    if (title)
        reply += QStringLiteral(" The panel is titled \"") + *title + QStringLiteral("\" until the user renames it.");
    return reply;
}

} // namespace orlo::PanelContextClaim
